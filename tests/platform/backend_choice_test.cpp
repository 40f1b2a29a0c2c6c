/*
 * Checks how the facts about a display system and two optional overrides decide the way holes are
 * shown and the way the screen is read. A table pairs each input with both results and the
 * expected note, and one loop runs it through chooseDisplayWays. An override the display system
 * can carry out wins; any other leaves the automatic choice in place and adds a note. A separate
 * test covers two refused overrides in one call.
 */
#include "platform/display/backend_choice.h"

#include <gtest/gtest.h>

namespace fx {
namespace {

// The first flag stands for Wayland and the second for XWayland, so plain X is neither.
constexpr DisplayFacts OnX{false, false};
constexpr DisplayFacts OnXWayland{false, true};
constexpr DisplayFacts OnWayland{true, false};

// The overrides hold the way of holes first and the reader second; an empty string leaves that
// choice automatic. The two are judged separately: "cut" under XWayland changes the holes while
// the reader stays Portal.
struct Row {
    const char* name;
    DisplayFacts facts;
    DisplayOverrides overrides;
    HoleWay holes;
    ScreenWay screen;
    const char* noted;  // a part of what standard error hears; empty for nothing
};

// Override words are matched by case: "shm" is taken on X, while "SHM" is refused and noted.
const Row rows[] = {
    {"X follows the compositor and reads through shared memory",
     OnX,
     {},
     HoleWay::FollowCompositor,
     ScreenWay::SharedMemory,
     ""},
    {"XWayland's root window shows nothing: the portal reads",
     OnXWayland,
     {},
     HoleWay::FollowCompositor,
     ScreenWay::Portal,
     ""},
    {"Wayland paints and reads through the portal", OnWayland, {}, HoleWay::Painted, ScreenWay::Portal, ""},
    {"a test cuts on X", OnX, {"cut", ""}, HoleWay::Cut, ScreenWay::SharedMemory, ""},
    {"a test paints on X", OnX, {"painted", ""}, HoleWay::Painted, ScreenWay::SharedMemory, ""},
    {"a test cuts under XWayland", OnXWayland, {"cut", ""}, HoleWay::Cut, ScreenWay::Portal, ""},
    {"Wayland cannot cut",
     OnWayland,
     {"cut", ""},
     HoleWay::Painted,
     ScreenWay::Portal,
     "FENESTRIX_HOLES=cut は Wayland では使えません"},
    {"a test reads through the socket", OnX, {"", "getimage"}, HoleWay::FollowCompositor, ScreenWay::GetImage, ""},
    {"a test reads through shared memory", OnX, {"", "shm"}, HoleWay::FollowCompositor, ScreenWay::SharedMemory, ""},
    {"a test reads through the portal on X", OnX, {"", "portal"}, HoleWay::FollowCompositor, ScreenWay::Portal, ""},
    {"a test reads nothing on X", OnX, {"", "none"}, HoleWay::FollowCompositor, ScreenWay::None, ""},
    {"a test reads nothing on Wayland", OnWayland, {"", "none"}, HoleWay::Painted, ScreenWay::None, ""},
    {"XWayland's root window would read black through shared memory",
     OnXWayland,
     {"", "shm"},
     HoleWay::FollowCompositor,
     ScreenWay::Portal,
     "FENESTRIX_SCREEN_READER=shm は XWayland では使えません"},
    {"Wayland has no root window to read",
     OnWayland,
     {"", "getimage"},
     HoleWay::Painted,
     ScreenWay::Portal,
     "FENESTRIX_SCREEN_READER=getimage は Wayland では使えません"},
    {"an unknown way of showing holes is named with the ways there are",
     OnX,
     {"round", ""},
     HoleWay::FollowCompositor,
     ScreenWay::SharedMemory,
     "FENESTRIX_HOLES=round は使えません (cut か painted)"},
    {"an unknown reader is named with the readers there are",
     OnX,
     {"", "SHM"},
     HoleWay::FollowCompositor,
     ScreenWay::SharedMemory,
     "FENESTRIX_SCREEN_READER=SHM は使えません (shm, getimage, portal, none のどれか)"},
    {"both overrides at once", OnX, {"painted", "getimage"}, HoleWay::Painted, ScreenWay::GetImage, ""},
};

TEST(BackendChoice, EachDisplaySystemAndOverrideGivesItsWays)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const DisplayWays ways = chooseDisplayWays(row.facts, row.overrides);
        EXPECT_EQ(ways.holes, row.holes);
        EXPECT_EQ(ways.screen, row.screen);
        // An empty string is found in any text, so find() could not show that the notes are empty;
        // rows without a note need the exact comparison. A refused override must also be followed
        // by the statement that the choice is made automatically.
        if (*row.noted) {
            EXPECT_NE(ways.notes.find(row.noted), std::string::npos) << ways.notes;
            EXPECT_NE(ways.notes.find("自動で選びます"), std::string::npos) << ways.notes;
        } else {
            EXPECT_EQ(ways.notes, "");
        }
    }
}

TEST(BackendChoice, TwoOverridesNotTakenAreNotedALineEach)
{
    const DisplayWays ways = chooseDisplayWays(OnWayland, {"cut", "shm"});
    EXPECT_EQ(ways.holes, HoleWay::Painted);
    EXPECT_EQ(ways.screen, ScreenWay::Portal);
    // Each note ends with its own line break, so refusing both "cut" and "shm" on Wayland gives
    // two.
    EXPECT_EQ(std::count(ways.notes.begin(), ways.notes.end(), '\n'), 2) << ways.notes;
}

}  // namespace
}  // namespace fx
