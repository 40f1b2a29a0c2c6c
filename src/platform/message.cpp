/*
 * Passes messages through one function pointer that the whole program shares.
 */
#include "platform/message.h"

#include <cstdio>

namespace fx {

namespace {
MessageShower shower = nullptr;
}  // namespace

void MsgBox(const std::string& prompt, int buttons, const std::string& title)
{
    if (shower)
        shower(prompt, buttons, title);
    else
        std::fprintf(stderr, "%s: %s\n", title.c_str(), prompt.c_str());
}

// A null `show` brings back the standard error.
void showMessagesThrough(MessageShower show) { shower = show; }

}  // namespace fx
