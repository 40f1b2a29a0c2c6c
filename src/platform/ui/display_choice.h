#pragma once
// Which of Qt's platform plugins the program starts on, from the environment
// and the plugins installed. Needs no display.
#include <functional>
#include <string>

namespace fx {

struct DisplayEnvironment {
    std::string waylandDisplay;  // WAYLAND_DISPLAY
    std::string display;         // DISPLAY
    std::string qtPlatform;      // QT_QPA_PLATFORM: the user's own choice, possibly a list
};

struct DisplayChoice {
    bool canRun = true;
    // What QT_QPA_PLATFORM is to be; empty where the user's choice stands.
    std::string qtPlatform;
    // What the user must hear, in Japanese: a note, or why the program cannot start.
    std::string message;
};

// A Wayland session needs Qt's Wayland plugin, which the package only
// recommends. Without it the program runs through XWayland where there is
// an X display, and otherwise says what is missing: Qt itself would abort
// with an English message. `hasPlugin` tells whether some installed platform
// plugin offers a key ("wayland", "wayland-egl"); it is asked only when
// Wayland is wanted.
DisplayChoice chooseDisplaySystem(const DisplayEnvironment& env,
                                  const std::function<bool(const std::string&)>& hasPlugin);

}  // namespace fx
