#pragma once
// Helpers for tests that run the program's real windows on an X server.
#include <QImage>
#include <QRect>
#include <QString>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame/forms.h"
#include "platform/geometry.h"
#include "platform/testing.h"
#include "support/dialogs.h"
#include "support/pictures.h"
#include "support/screen.h"
#include "support/waits.h"

struct xcb_connection_t;

namespace fx::test {
// A length in twips as the program places a control: at the nearest pixel,
// halves up.
int pixelsHalfUp(float twips, float tpp);

// The real program's windows, wired and shown as at start-up: on an X server
// the main window is laid out (waitLaidOut) and the screen shows its canvas.
struct Program {
    Program();
    ~Program();
    Forms forms;
    MainForm& Form1;
};

// Mouse events on the canvas, at inner-area pixels.
struct Mouse {
    const PictureBox& canvas;
    QPoint at(int x, int y) const { return innerPoint(canvas, x, y); }
    void press(int x, int y, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers k = {})
    {
        QTest::mousePress(&widgetOf(canvas), b, k, at(x, y));
    }
    void move(int x, int y) { QTest::mouseMove(&widgetOf(canvas), at(x, y)); }
    void release(int x, int y, Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mouseRelease(&widgetOf(canvas), b, {}, at(x, y));
    }
    void stroke(QPoint from, QPoint to, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers k = {})
    {
        press(from.x(), from.y(), b, k);
        move((from.x() + to.x()) / 2, (from.y() + to.y()) / 2);
        move(to.x(), to.y());
        release(to.x(), to.y(), b);
    }
};

// Keys pressed on the keyboard (xdotool's names, such as "ctrl+z") while
// the form's window has the focus, given to it as a user would first; returns
// once the program has handled the key's press.
void pressKeys(const Form& form, const QString& keys);
// Runs a program to its end while this one goes on answering the display
// system (a clipboard read waits for this program); its standard output.
QByteArray runAlongside(const QString& program, const QStringList& args, int timeoutMs = 10000);

// A plain top-level window of one colour, for standing behind the program;
// maximised, if asked, on the output it opens on.
struct ColourWindow {
    static constexpr const char* Title = "fenestrix-test-colour";
    ColourWindow(QRect geometry, QRgb colour, const char* title = Title, bool maximised = false);
    ~ColourWindow();
    ColourWindow(const ColourWindow&) = delete;
    ColourWindow& operator=(const ColourWindow&) = delete;
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace fx::test
