#pragma once
// The display part's two ways of working, chosen once at start-up in one place: how a window's holes are shown,
// and how the screen is read. The choice itself needs no display.
#include <string>

namespace fx {

// Cut out of the window's bounding shape, or painted clear in a window with an
// alpha channel, only the input shape cut (a compositor shows what is behind).
// X's automatic way follows the compositor as it comes and goes: painted while
// one runs, cut otherwise. Wayland only paints.
enum class HoleWay { FollowCompositor, Cut, Painted };

// The X server's root window through memory shared with it (MIT-SHM; through
// the socket where the server cannot share memory with the program), through
// the socket alone (GetImage), the desktop's screenshot portal, or nothing: a
// reader that says why it cannot read.
enum class ScreenWay { SharedMemory, GetImage, Portal, None };

struct DisplayFacts {
    bool wayland = false;   // Qt runs on Wayland
    bool xwayland = false;  // Qt runs on X, and the X server is a Wayland desktop's
};

// For tests: FENESTRIX_HOLES (cut, painted) and FENESTRIX_SCREEN_READER (shm,
// getimage, portal, none), empty where unset.
struct DisplayOverrides {
    std::string holes;
    std::string screenReader;
};

struct DisplayWays {
    HoleWay holes = HoleWay::FollowCompositor;
    ScreenWay screen = ScreenWay::SharedMemory;
    // For standard error: each override not taken and why, a line each.
    std::string notes;
};

// The automatic ways, or the overrides where they name a way the display
// system has; an override that is not understood or cannot work there is
// noted, and the automatic way taken.
[[nodiscard]] DisplayWays chooseDisplayWays(const DisplayFacts& facts, const DisplayOverrides& overrides);

// What the screen reader chosen by FENESTRIX_SCREEN_READER=none says.
extern const char* const NoScreenReader;

// Makes the backend of the display system Qt runs on with the ways chosen from
// the environment; the notes go to standard error.
void chooseDisplayBackend();

}  // namespace fx
