/*
 * Turns the program's arguments into one CommandLine value and prints nothing itself, so it can
 * run before any display is opened. The loop reads arguments from left to right, and the first one
 * that asks for help, asks for the version or has to be refused decides the result at once. If
 * none does, the action stays Run, with at most one file name.
 */
#include "app/command_line.h"

namespace fx {

namespace {

const char* const Help = "使い方: fenestrix [ファイル]\n"
                         "\n"
                         "二枚の画像を、ウィンドウにあけた穴で一枚に合成します。\n"
                         "ファイル (BMP、JPEG、GIF、PNG、WebP、TIFF) を指定すると、前景の画像として開きます。\n"
                         "\n"
                         "  --help     この説明を表示して終了します\n"
                         "  --version  バージョンを表示して終了します\n"
                         "\n"
                         "キー操作:\n"
                         "  Ctrl+O          「画像を開く」\n"
                         "  Ctrl+B          「背景画像」\n"
                         "  Ctrl+S          「ｷｬﾌﾟﾁｬｰ」\n"
                         "  Ctrl+Z          最後の変更を取り消す (線、消しゴム、一つ目の「やりなおし」、\n"
                         "                  大きさを変えたときの描き直し、開いた画像)\n"
                         "  Ctrl+Shift+Z, Ctrl+Y  取り消した変更をやり直す\n"
                         "  ], [            ブラシを太く、細くする (1 から 64 画素)\n"
                         "  Shift           押しながらドラッグすると消しゴム (ブラシの下の画像を元に戻す)\n"
                         "  Ctrl+C          最後に「ｷｬﾌﾟﾁｬｰ」で取り込んだ画像をクリップボードへコピー\n"
                         "  Ctrl+V          クリップボードの画像を前景として開く\n"
                         "  Ctrl+Q          終了\n"
                         "  Tab             次のボタンへ移る\n"
                         "  Space, Return   選んでいるボタンを押す\n";

CommandLine refuse(const std::string& why)
{
    return {CommandLine::Action::Refuse, {}, "fenestrix: " + why + "\n詳しくは fenestrix --help をご覧ください。\n"};
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args)
{
    CommandLine line;
    // Set by the first "--". From then on dashes mean nothing special, so "-- --help" opens a file
    // named "--help", and a second "--" is itself a file name.
    bool filesOnly = false;
    for (const std::string& arg : args) {
        if (!filesOnly && arg == "--") {
            filesOnly = true;
        } else if (!filesOnly && (arg == "--help" || arg == "-h")) {
            return {CommandLine::Action::Help, {}, Help};
        } else if (!filesOnly && arg == "--version") {
            return {CommandLine::Action::Version, {}, "Fenestrix " FENESTRIX_VERSION "\n"};
        } else if (!filesOnly && arg.size() > 1 && arg.front() == '-') {
            // A lone "-" is too short to count as an option and is taken as a file name.
            return refuse("認識できないオプションです: " + arg);
        } else if (arg.empty()) {
            // Must be refused here, since an empty `file` means that no picture was asked for.
            return refuse("ファイル名が空です。");
        } else if (!line.file.empty()) {
            return refuse("開けるファイルは一つだけです。");
        } else {
            line.file = arg;
        }
    }
    return line;
}

}  // namespace fx
