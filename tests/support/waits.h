#pragma once
// Waiting for the program and the X server in tests: the event loop's turns, the server's answers, a window laid
// out at its size; no fixed sleep but settle, which says so.
#include <QSize>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/testing.h"

struct xcb_connection_t;

namespace fx::test {

// Qt's own connection to the X server: what is asked on it comes after
// every request the program made before.
xcb_connection_t* qtConnection();
// Lets the event loop run for `ms` milliseconds, so that windows are mapped,
// framed and repainted.
void settle(int ms = 100);
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000);
// Lets the event loop handle what the X server has answered so far: every
// request sent before is done and the events it caused are delivered. What
// other clients (a window manager) do in reply may still come.
void drain();
// Lets a window manager answer a move, a new size or a raise, which it may
// do after any event the program sees and without telling when it is done;
// without one the server's answer is all.
void letWindowManagerAnswer(int ms = 300);
std::uint32_t windowId(const Form& form);
bool underWindowManager();
// Counts the runs of the form's Resize handler from now on.
std::shared_ptr<int> countResizeRuns(Form& form);
// Waits until a window of a Program has been laid out at the size it has: it
// is exposed, the X server holds the size the program gave it (or the program
// took the one it was given), the last run of its Resize handler saw that size
// and state and, under a window manager, a run saw the frame.
bool waitLaidOut(const Form& form, int timeoutMs = 10000);

// The layout runs of a Program's form are watched from its start (Program does it) to its end.
void watchLayout(Form& form);
void forgetLayout(const Form& form);

}  // namespace fx::test
