#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/display_choice.h"

namespace fx {

// Chooses Qt's platform plugin from the environment and the plugins
// installed, and sets it for the application to come; made before it, so
// that a missing plugin is told in Japanese (see chooseDisplaySystem).
DisplayChoice ChooseDisplaySystem();

// The program's connection to the desktop, X11 or Wayland: one program pixel
// is one device pixel, the texts are Japanese.
class Application {
public:
    Application(int& argc, char** argv);
    ~Application();
    int exec();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Twips in one screen pixel: 1440 over the screen's logical DPI.
float TwipsPerPixelX();
float TwipsPerPixelY();

// The folder of the running program file.
std::string AppPath();
// Whether the user may create files in `folder`.
bool IsWritableFolder(const std::string& folder);
// The user's pictures folder, or the home folder where there is none.
std::string UserPicturesFolder();

// Closes every window of the program, which then ends.
void CloseAllWindows();

// Calls a handler; a run-time error it raises is shown to the user and the
// program goes on.
void runHandler(const std::function<void()>& handler);
// Runs a handler once the event loop has started, as if an event had come.
void runSoon(std::function<void()> handler);

}  // namespace fx
