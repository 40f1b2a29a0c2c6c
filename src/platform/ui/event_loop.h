#pragma once
// The event loop as the rest of the platform sees it: its turns, and the cursor and input while the program waits
// on the display system; only the platform's own sources include this.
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

// While it lives, a handler waits on the desktop (its screenshot portal): the
// windows repaint but take no input, and a size the window system reports
// meanwhile is handled after the handler, so that the handler's steps stay
// in order. The pointer is hidden over the windows, since some desktops
// put it in their screenshots.
class DesktopWait {
public:
    DesktopWait();
    ~DesktopWait();
    DesktopWait(const DesktopWait&) = delete;
    DesktopWait& operator=(const DesktopWait&) = delete;
};

// Bumped each time the event loop is about to wait.
std::uint64_t loopTurn();
void nextLoopTurn();

}  // namespace fx
