/*
 * Settles at start-up how holes are shown and how the screen is read, then installs a backend
 * built that way. chooseDisplayWays is a pure function of the facts and overrides, so its rules
 * can be tested without a display. chooseDisplayBackend gathers those facts from Qt and the X
 * connection, prints the notes and hands the reader it makes to the backend.
 */
#include "platform/display/backend_choice.h"

#include <QGuiApplication>
#include <cstdio>
#include <memory>

#include "platform/display/display_backend.h"
#include "platform/display/portal_screen.h"
#include "platform/display/x11/x11_connection.h"
#include "platform/display/x11/x11_screen_read.h"

namespace fx {

const char* const NoScreenReader =
    "画面を読み取らない設定 (FENESTRIX_SCREEN_READER=none) で動いているため、穴から見えるものを取り込めません。";

namespace {

// `why` brings its own full stop; the line break keeps each note on a line of its own.
std::string notTaken(const std::string& variable, const std::string& value, const char* why)
{
    return "fenestrix: " + variable + "=" + value + " " + why + "自動で選びます。\n";
}

}  // namespace

DisplayWays chooseDisplayWays(const DisplayFacts& facts, const DisplayOverrides& overrides)
{
    DisplayWays ways;
    // The automatic ways are set first, so a refused override only has to add a note.
    ways.holes = facts.wayland ? HoleWay::Painted : HoleWay::FollowCompositor;
    ways.screen = facts.wayland || facts.xwayland ? ScreenWay::Portal : ScreenWay::SharedMemory;

    const std::string& holes = overrides.holes;
    // The order matters: "cut" on Wayland is refused before the plain "cut" branch can accept it.
    if (holes == "painted")
        ways.holes = HoleWay::Painted;
    else if (holes == "cut" && facts.wayland)
        ways.notes += notTaken("FENESTRIX_HOLES", holes, "は Wayland では使えません (穴は塗って開けます)。");
    else if (holes == "cut")
        ways.holes = HoleWay::Cut;
    else if (!holes.empty())
        ways.notes += notTaken("FENESTRIX_HOLES", holes, "は使えません (cut か painted)。");

    const std::string& reader = overrides.screenReader;
    // Both values read the X root window, so they are refused together on Wayland and XWayland.
    const bool fromX = reader == "shm" || reader == "getimage";
    if (reader == "portal")
        ways.screen = ScreenWay::Portal;
    else if (reader == "none")
        ways.screen = ScreenWay::None;
    // XWayland's root window shows nothing of the screen: MIT-SHM would read black.
    else if (fromX && (facts.wayland || facts.xwayland))
        ways.notes += notTaken("FENESTRIX_SCREEN_READER", reader,
                               facts.wayland ? "は Wayland では使えません。" : "は XWayland では使えません。");
    else if (fromX)
        ways.screen = reader == "shm" ? ScreenWay::SharedMemory : ScreenWay::GetImage;
    else if (!reader.empty())
        ways.notes +=
            notTaken("FENESTRIX_SCREEN_READER", reader, "は使えません (shm, getimage, portal, none のどれか)。");
    return ways;
}

void chooseDisplayBackend()
{
    // Qt knows its platform name only once the application object exists, so this has to run after
    // that.
    const bool wayland = QGuiApplication::platformName().startsWith("wayland");
    xcb_connection_t* c = wayland ? nullptr : connection();
    // With no X connection the question is not asked and xwayland stays false.
    const DisplayFacts facts{wayland, c && isXWayland(c)};
    const DisplayWays ways = chooseDisplayWays(facts, {qEnvironmentVariable("FENESTRIX_HOLES").toStdString(),
                                                       qEnvironmentVariable("FENESTRIX_SCREEN_READER").toStdString()});
    if (!ways.notes.empty())
        std::fputs(ways.notes.c_str(), stderr);
    std::unique_ptr<ScreenReader> reader;
    switch (ways.screen) {
    case ScreenWay::SharedMemory: reader = makeRootWindowScreen(true); break;
    case ScreenWay::GetImage: reader = makeRootWindowScreen(false); break;
    case ScreenWay::Portal: reader = std::make_unique<PortalScreen>(); break;
    case ScreenWay::None: reader = std::make_unique<NullScreen>(QString::fromUtf8(NoScreenReader)); break;
    }
    // The Wayland backend is given no hole way, since chooseDisplayWays leaves Painted there
    // whatever the override.
    useDisplayBackend(wayland ? makeWaylandBackend(std::move(reader)) : makeX11Backend(ways.holes, std::move(reader)));
}

}  // namespace fx
