#pragma once
// A message to the user, which every part may give; the ui part shows it
// (showMessagesThrough), so that a part below it needs no widget of its own.
#include <string>

namespace fx {

// A message with one OK button and no icon; returns once it is answered.
void MsgBox(const std::string& prompt, int buttons, const std::string& title);

// How messages are shown from now on; before the application registers one,
// a message goes to the standard error.
using MessageShower = void (*)(const std::string& prompt, int buttons, const std::string& title);
void showMessagesThrough(MessageShower show);

}  // namespace fx
