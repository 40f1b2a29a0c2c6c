#pragma once
#include <string>
#include <vector>

// What the command line asks for. Needs no display.
namespace fx {

struct CommandLine {
    enum class Action { Run, Help, Version, Refuse };
    Action action = Action::Run;
    // The picture to open at start-up; empty for none.
    std::string file;
    // What to print: the help, the version or why the line is refused.
    std::string text;
};

// `args` without the program's own name. One file may follow `--` even when
// its name begins with a dash.
CommandLine parseCommandLine(const std::vector<std::string>& args);

// The exit code of a refused command line.
constexpr int CommandLineRefused = 2;

}  // namespace fx
