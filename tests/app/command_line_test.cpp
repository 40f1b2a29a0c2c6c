/*
 * Checks what parseCommandLine makes of the arguments that follow the program's name. One test
 * walks a table and compares the action, the file and the printed text of each row; the other
 * searches the help text for the keys and what they do. Neither opens a window.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace fx {
namespace {

using Action = CommandLine::Action;

struct Row {
    const char* name;
    std::vector<std::string> args;
    Action action;
    std::string file;
    const char* saying;  // a part of what is printed
};

const Row rows[] = {
    {"nothing runs the program without a picture", {}, Action::Run, "", ""},
    {"one file runs the program with it", {"photo.jpg"}, Action::Run, "photo.jpg", ""},
    {"a file after -- may begin with a dash", {"--", "-odd.bmp"}, Action::Run, "-odd.bmp", ""},
    {"--help explains in Japanese", {"--help"}, Action::Help, "", "使い方: fenestrix [ファイル]"},
    {"-h is --help", {"-h"}, Action::Help, "", "--version"},
    {"--version names the version", {"--version"}, Action::Version, "", "Fenestrix " FENESTRIX_VERSION},
    {"--help wins over a file before it", {"a.bmp", "--help"}, Action::Help, "", "使い方"},
    {"an unknown option is refused", {"--open", "a.bmp"}, Action::Refuse, "", "認識できないオプションです: --open"},
    {"two files are refused", {"a.bmp", "b.bmp"}, Action::Refuse, "", "開けるファイルは一つだけです。"},
    {"an empty name is refused", {""}, Action::Refuse, "", "ファイル名が空です。"},
};

TEST(CommandLine, EachLineGivesItsAction)
{
    for (const Row& row : rows) {
        // The checks below don't stop at a failure, so the trace tells which row a message belongs
        // to.
        SCOPED_TRACE(row.name);
        const CommandLine line = parseCommandLine(row.args);
        EXPECT_EQ(line.action, row.action);
        EXPECT_EQ(line.file, row.file);
        // A run prints nothing, so its text has to be empty; for the other actions `saying` has to
        // occur somewhere in the text.
        if (row.action == Action::Run) {
            EXPECT_TRUE(line.text.empty()) << line.text;
        } else {
            EXPECT_NE(line.text.find(row.saying), std::string::npos) << line.text;
        }
        if (row.action == Action::Refuse) {
            // A refusal also has to point the user to the help.
            EXPECT_NE(line.text.find("fenestrix --help"), std::string::npos);
        }
    }
}

TEST(CommandLine, HelpListsEachKeyWithWhatItDoes)
{
    const std::string help = parseCommandLine({"--help"}).text;
    // "  Shift  " is padded with blanks so that the search does not stop at the Shift inside
    // "Ctrl+Shift+Z".
    const std::pair<const char*, const char*> keys[] = {
        {"Ctrl+O", "画像を開く"},     {"Ctrl+B", "背景画像"},         {"Ctrl+S", "ｷｬﾌﾟﾁｬｰ"},
        {"Ctrl+Z", "取り消す"},       {"Ctrl+C", "コピー"},           {"Ctrl+V", "開く"},
        {"Ctrl+Q", "終了"},           {"Return", "ボタンを押す"},     {"Ctrl+Y", "やり直す"},
        {"Ctrl+Shift+Z", "やり直す"}, {"], [", "ブラシを太く、細く"}, {"  Shift  ", "消しゴム"},
    };
    for (const auto& [key, meaning] : keys) {
        const std::size_t at = help.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        // From the key to the end of its line, so a meaning on another line does not count. On a
        // last line without a newline, find gives npos and substr simply takes the rest.
        const std::string line = help.substr(at, help.find('\n', at) - at);
        EXPECT_NE(line.find(meaning), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace fx
