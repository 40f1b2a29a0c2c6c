#pragma once
// The event loop as every part of the platform sees it: its turns, and the cursor and input while the program
// waits on the display system; only the platform's own sources include this.
#include <cstdint>

namespace fx {

// The busy cursor over the program's windows for as long as it lives: the
// program waits on the display system (a huge shape, a screenshot).
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// While it lives, a handler waits on something outside the program (the
// desktop's screenshot portal, a pipe, the clipboard's owner): the windows
// repaint but take no input, and a size the window system reports meanwhile
// is handled after the handler, so that the handler's steps stay in order.
// For the portal the pointer is hidden over the windows, since some desktops
// put it in their screenshots; otherwise the busy cursor shows.
class DesktopWait {
public:
    explicit DesktopWait(bool hidePointer = true);
    ~DesktopWait();
    DesktopWait(const DesktopWait&) = delete;
    DesktopWait& operator=(const DesktopWait&) = delete;
};

// Whether a DesktopWait lives now.
[[nodiscard]] bool inDesktopWait();
// `catchUp` runs from the event loop once the last DesktopWait has ended, after the handler that waited and never
// while another wait lives: the ui part registers here how its windows handle what the window system reported
// meanwhile. One function; a later call replaces it.
void afterDesktopWaits(void (*catchUp)());

// Waits until `fd` is ready for `events` (poll's), for at most `ms`
// milliseconds, the windows repainting meanwhile as under DesktopWait.
// True once ready.
bool waitReady(int fd, short events, int ms);

// Bumped each time the event loop is about to wait.
std::uint64_t loopTurn();
void nextLoopTurn();

}  // namespace fx
