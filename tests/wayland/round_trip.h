#pragma once

namespace fx::test {

// Returns once the display server has handled every request the program sent
// before (a repaint Qt has posted too), and the program the events it sent
// back meanwhile. On Wayland a
// wl_display.sync on Qt's connection, answered on a queue of its own so that
// Qt's queue is left to Qt; under X11 a round trip of Qt's connection.
void roundTrip();

}  // namespace fx::test
