/*
 * Starts the program: the command line is settled first, then the display, and only then are the
 * application and its windows made, wired and shown.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/wiring.h"
#include "fitting/open_redraw.h"
#include "frame/forms.h"
#include "platform/ui/application.h"

int main(int argc, char** argv)
{
    const fx::CommandLine line = fx::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (line.action) {
    case fx::CommandLine::Action::Help:
    case fx::CommandLine::Action::Version: std::fputs(line.text.c_str(), stdout); return 0;
    case fx::CommandLine::Action::Refuse: std::fputs(line.text.c_str(), stderr); return fx::CommandLineRefused;
    case fx::CommandLine::Action::Run: break;
    }
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        std::fputs("Fenestrix: 画面に接続できません (DISPLAY も WAYLAND_DISPLAY も設定されていません)。\n", stderr);
        return 1;
    }
    const fx::DisplayChoice display = fx::ChooseDisplaySystem();
    // The message is independent of canRun: it may be printed and the program still start.
    if (!display.message.empty())
        std::fprintf(stderr, "Fenestrix: %s\n", display.message.c_str());
    if (!display.canRun)
        return 1;
    // Only the program's name is passed on, because parseCommandLine has already dealt with the
    // rest.
    int qtArgc = 1;
    fx::Application app(qtArgc, argv);
    fx::Forms forms;
    fx::wire(forms);
    forms.Form1.Show();
    // As if the file had been chosen in the open dialog, which gives full paths.
    if (!line.file.empty()) {
        std::error_code ec;
        const std::filesystem::path full = std::filesystem::absolute(line.file, ec);
        // If no full path can be made, the name is used as typed.
        const std::string path = ec ? line.file : full.string();
        // `path` is captured by value because it ends with this block, while `forms` lives until
        // exec returns.
        fx::runSoon([&forms, path] { fx::OpenPicture(forms.Form1, path); });
    }
    return app.exec();
}
