/*
 * Settles the platform list for Qt from the environment alone, asking about plugins through the
 * callback. With no list from the user it picks Wayland or X by the session; otherwise it filters
 * the user's list and reports what it dropped.
 */
#include "platform/ui/display_choice.h"

#include <sstream>
#include <vector>

namespace fx {

namespace {

const char* const InstallWayland = "qt6-wayland パッケージをインストールしてください。";

// A prefix match, so "wayland-egl" counts as well.
bool isWayland(const std::string& key) { return key.rfind("wayland", 0) == 0; }

std::vector<std::string> entriesOf(const std::string& list)
{
    std::vector<std::string> entries;
    std::istringstream in(list);
    for (std::string entry; std::getline(in, entry, ';');)
        if (!entry.empty())
            entries.push_back(entry);
    return entries;
}

}  // namespace

DisplayChoice chooseDisplaySystem(const DisplayEnvironment& env,
                                  const std::function<bool(const std::string&)>& hasPlugin)
{
    if (env.qtPlatform.empty()) {
        if (env.waylandDisplay.empty())
            return {true, "xcb", ""};
        // Qt tries the list from left to right, so xcb is the fallback if Wayland fails to start.
        if (hasPlugin("wayland"))
            return {true, "wayland;xcb", ""};
        if (env.display.empty())
            return {false, "", std::string("Wayland で動くには Qt の Wayland プラグインが必要です。") + InstallWayland};
        return {true, "xcb",
                std::string("Qt の Wayland プラグインがないため、XWayland で動きます。Wayland で直接動かすには、") +
                    InstallWayland};
    }
    // The user's list, without the Wayland plugins that are not there, which
    // Qt would name in English before it tries the next.
    std::string kept;
    std::string missing;
    for (const std::string& entry : entriesOf(env.qtPlatform)) {
        if (isWayland(entry) && !hasPlugin(entry)) {
            // Holds the last entry dropped, the one the message names. For "wayland;xcb" without
            // the plugin, this is "wayland" and kept ends as "xcb".
            missing = entry;
            continue;
        }
        kept += (kept.empty() ? "" : ";") + entry;
    }
    // Nothing was dropped, so the empty platform leaves the user's setting as it is.
    if (missing.empty())
        return {true, "", ""};
    const std::string why = "QT_QPA_PLATFORM の " + missing + " に使う Qt の Wayland プラグインがありません。";
    if (kept.empty())
        return {false, "", why + InstallWayland};
    return {true, kept, why + "次の " + kept + " で動きます。"};
}

}  // namespace fx
