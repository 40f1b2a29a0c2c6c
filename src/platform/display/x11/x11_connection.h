#pragma once
// Qt's connection to the X server and the replies it gives, for the X11 backend's own sources and the start-up
// choice.
#include <QPoint>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

class QWidget;

namespace fx {

template <typename Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

// A reply of xcb's, freed when it goes.
template <typename Reply>
Owned<Reply> own(Reply* reply)
{
    return {reply, &std::free};
}

// Qt's connection; null where Qt does not run on X.
xcb_connection_t* connection();

xcb_screen_t* defaultScreen(xcb_connection_t* c);

xcb_window_t idOf(QWidget& window);

// Where the window's client area begins on the root window.
QPoint rootOrigin(xcb_connection_t* c, QWidget& window);

}  // namespace fx
