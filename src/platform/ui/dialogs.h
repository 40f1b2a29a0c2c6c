#pragma once
#include <string>

#include "platform/message.h"

namespace fx {

constexpr int OFN_OVERWRITEPROMPT = 0x2;
constexpr int OFN_FILEMUSTEXIST = 0x1000;

// A file dialog. `Filter` holds "description|pattern" pairs separated by "|",
// patterns within a pair by ";". After Cancel, FileName() is empty. After a
// choice, FileName() holds the name's bytes as the system spells them, and
// FilterIndex the pair chosen; a name typed without an extension takes that
// of the chosen pair where it shows one kind of file, else DefaultExt.
class CommonDialog {
public:
    std::string Filter;
    short FilterIndex = 0;
    int Flags = 0;
    std::string InitDir;
    std::string DefaultExt;

    void ShowOpen() { show(false); }
    void ShowSave() { show(true); }
    [[nodiscard]] const std::string& FileName() const { return fileName_; }

private:
    void show(bool save);
    std::string fileName_;
};

// The message box MsgBox shows once the application has started.
void showMessageBox(const std::string& prompt, int buttons, const std::string& title);

}  // namespace fx
