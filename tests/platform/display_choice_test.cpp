/*
 * Checks which Qt platform is picked from the environment and the installed plugins, and what the
 * user is told. The plugin lookup is passed in as a function, so the table can pretend that the
 * Wayland plugin is there or not, and the test can see which plugins were asked for.
 */
#include "platform/ui/display_choice.h"

#include <gtest/gtest.h>

#include <set>

namespace fx {
namespace {

struct Row {
    const char* name;
    DisplayEnvironment env;
    bool waylandInstalled;
    bool canRun;
    // Empty both when the user's own choice is left as it stands and when the program cannot run;
    // canRun tells the two apart.
    std::string qtPlatform;
    const char* saying;  // a part of the message; empty for none
};

const Row rows[] = {
    {"an X display alone runs on X", {"", ":0", ""}, true, true, "xcb", ""},
    {"a Wayland session runs natively, with X to fall back on", {"wayland-0", ":0", ""}, true, true, "wayland;xcb", ""},
    {"without the plugin a Wayland session with XWayland runs on X and says why",
     {"wayland-0", ":0", ""},
     false,
     true,
     "xcb",
     "XWayland で動きます"},
    {"without the plugin nor an X display the program names the package",
     {"wayland-0", "", ""},
     false,
     false,
     "",
     "qt6-wayland"},
    {"the user's choice of X stands", {"wayland-0", ":0", "xcb"}, false, true, "", ""},
    {"the user's choice of Wayland stands where the plugin is there", {"wayland-0", "", "wayland"}, true, true, "", ""},
    {"Wayland chosen without the plugin is refused in Japanese",
     {"wayland-0", ":0", "wayland"},
     false,
     false,
     "",
     "QT_QPA_PLATFORM の wayland に使う Qt の Wayland プラグインがありません"},
    {"a list goes on to its next entry without naming the missing one to Qt",
     {"wayland-0", ":0", "wayland-egl;xcb"},
     false,
     true,
     "xcb",
     "次の xcb で動きます"},
};

TEST(DisplayChoice, EachEnvironmentGivesItsPlatformAndMessage)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::set<std::string> asked;
        // Records each key asked for and answers by prefix, so "wayland" and "wayland-egl" both
        // count as the Wayland plugin.
        const DisplayChoice choice = chooseDisplaySystem(row.env, [&](const std::string& key) {
            asked.insert(key);
            return row.waylandInstalled && key.rfind("wayland", 0) == 0;
        });
        EXPECT_EQ(choice.canRun, row.canRun);
        EXPECT_EQ(choice.qtPlatform, row.qtPlatform);
        if (*row.saying) {
            EXPECT_NE(choice.message.find(row.saying), std::string::npos) << choice.message;
        } else {
            EXPECT_EQ(choice.message, "");
        }
        if (!choice.canRun) {
            EXPECT_NE(choice.message.find("qt6-wayland"), std::string::npos) << choice.message;
        }
        // With no Wayland display, or with xcb chosen by the user, the answer cannot depend on the
        // plugin, so the lookup must not be called at all.
        if (row.env.waylandDisplay.empty() || row.env.qtPlatform == "xcb") {
            EXPECT_TRUE(asked.empty()) << "looked for plugins that were not wanted";
        }
    }
}

}  // namespace
}  // namespace fx
