#pragma once
// The desktop's screenshot portal (org.freedesktop.portal.Screenshot), which
// serves Wayland and X clients alike; only the platform's own sources include
// this.
#include <QImage>
#include <QString>

namespace fx {

// The whole screen as the portal took it (32 bits a pixel, alpha 255), or
// why there is none, in the user's words.
struct PortalShot {
    QImage image;
    QString why;
};

// Asks the portal for a screenshot and waits for its answer as long as the
// user takes over any question the desktop asks. Meanwhile the windows
// repaint and take no input, and the pointer is hidden over them, since some
// desktops put it in the screenshot. The file the portal wrote for it is
// removed once read.
PortalShot takePortalScreenshot();

}  // namespace fx
