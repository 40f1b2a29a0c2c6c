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

struct xcb_connection_t;

namespace fx::test {

// Qt's own connection to the X server: what is asked on it comes after
// every request the program made before.
xcb_connection_t* qtConnection();
// The child of the root that holds the window: its frame under a window
// manager, the window itself without one.
std::uint32_t topLevelOf(std::uint32_t window);

// A length in twips as the program places a control: at the nearest pixel,
// halves up.
int pixelsHalfUp(float twips, float tpp);

// Lets the event loop run for `ms` milliseconds, so that windows are mapped,
// framed and repainted.
void settle(int ms = 100);
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 3000);
// Lets the event loop handle what the X server has answered so far: every
// request sent before is done and the events it caused are delivered. What
// other clients (a window manager) do in reply may still come.
void drain();
// Lets a window manager answer a move, a new size or a raise, which it may
// do after any event the program sees and without telling when it is done;
// without one the server's answer is all.
void letWindowManagerAnswer(int ms = 300);

// What the X server shows in `area` of the root window, read by Qt, not by
// the program.
QImage screenGrab(const QRect& area);
// The whole screen as the desktop's own screenshot tool takes it: the one
// the session names (FENESTRIX_SCREENSHOT, given the file to write), or grim
// on sway; `options` go before the file.
QImage desktopScreenshot(const QStringList& options = {});
// A colour as this screen shows it: a 16-bit screen keeps 5, 6 and 5 bits
// of red, green and blue.
QRgb asShown(QRgb colour);
QImage asShown(QImage image);
// The box's inner area on the root window, as Qt places it.
QRect innerOnRoot(const PictureBox& box);
// What the screen shows in the box's inner area.
QImage shown(const PictureBox& box);
// What the box shows: the screen's pixels where the window is on the screen,
// the box's own where it lies off the screen or below the window's edge.
QImage displayed(const Form& form, const PictureBox& box);
// Waits until the screen shows, where the window is on it, what the box
// displays: its last repaint has reached the screen. Nothing may cover it.
bool waitShown(const Form& form, const PictureBox& box, int timeoutMs = 3000);
// What the screen shows in the box (as displayed does) once waitShown holds:
// the pixels read back then, not later, when a window that has just closed
// may flash up again as its window manager catches up. A failure if that
// does not come.
QImage repaintedOnScreen(const Form& form, const PictureBox& box);
QRect clientOnRoot(const Form& form);
std::uint32_t windowId(const Form& form);
// The window's bounding shape, read from the server through SHAPE; an
// unshaped window's is its whole rectangle.
std::vector<Rect> serverShape(std::uint32_t window);
// Whether a compositing manager draws the screen (it owns _NET_WM_CM_S0).
bool compositing();
// The window's input shape, read from the server; an unshaped window's is
// its whole rectangle.
std::vector<Rect> serverInputShape(std::uint32_t window);
// Whether the window's holes are painted: a compositor runs and the window
// has an alpha channel (a 16-bit screen offers none).
bool paintsHoles(std::uint32_t window);
// The shape that makes the window's holes: where they are painted, the
// input shape (the bounding shape must then be unset, which this checks);
// elsewhere the bounding shape.
std::vector<Rect> holeShape(std::uint32_t window);
// The pixels covered by a set of rectangles, for comparing shapes.
std::vector<Rect> normalised(std::vector<Rect> rects);

bool underWindowManager();
// Whether the X server shows the window: it and its ancestors are mapped.
bool viewable(std::uint32_t window);

// Counts the runs of the form's Resize handler from now on.
std::shared_ptr<int> countResizeRuns(Form& form);
// Waits until a window of a Program has been laid out at the size it has: it
// is exposed, the X server holds the size the program gave it (or the program
// took the one it was given), the last run of its Resize handler saw that size
// and state and, under a window manager, a run saw the frame.
bool waitLaidOut(const Form& form, int timeoutMs = 5000);

// Calls `act` with the next modal widget, from inside its event loop, until
// it returns true.
void onNextModal(std::function<bool(QWidget*)> act);
// Drives the next modal dialog as a user would.
// `directory` receives the folder the dialog showed first.
void typeIntoNextFileDialog(const QString& path, QString* directory = nullptr);
// Chooses the file type `type` (counted from 1) in the next file dialog's
// list with the arrow keys, then types `path`.
void chooseTypeInNextFileDialog(int type, const QString& path);
void cancelNextFileDialog();
// Drops files on the window as a file manager would, then waits until the
// handler has run.
void dropFiles(const Form& form, const QStringList& paths);
// Answers the next message box with OK, keeping its text and title.
void answerNextMessageBox(QString* text = nullptr, QString* title = nullptr);
// Answers the next question (the overwrite question) with yes or no, then
// calls `then`.
void answerNextQuestion(bool yes, std::function<void()> then = {});

// A fresh folder for the test's files, removed at exit.
std::string tempFolder();
// A file's bytes; none when it cannot be read.
QByteArray readFile(const std::string& path);
// Writes `bytes` as the whole file at `path`; false when it could not.
[[nodiscard]] bool writeFile(const std::string& path, const QByteArray& bytes);
// Writes `image` as `format` (BMP, JPG, GIF) and returns the path.
std::string writePicture(const std::string& folder, const std::string& name, const QImage& image, const char* format);
// A picture file as Qt decodes it, 32-bit, for comparing with the screen.
QImage readPicture(const std::string& path);
// Blocks of solid colour, so that nearest sampling is easy to predict.
QImage blocks(int width, int height, int block);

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

// A plain top-level window of one colour, for standing behind the program.
struct ColourWindow {
    static constexpr const char* Title = "fenestrix-test-colour";
    ColourWindow(QRect geometry, QRgb colour);
    ~ColourWindow();
    struct Impl;
    Impl* impl;
};

}  // namespace fx::test

namespace fx::test {
// What a canvas of `inner` pixels shows after `source` is stretched, nearest
// pixel, into a `fit` rectangle centred in it on white.
QImage fittedCanvas(QSize inner, const QImage& source, int fitWidth, int fitHeight);
// Where two images differ, as a short report; empty when they are equal.
std::string differences(const QImage& actual, const QImage& expected);
}  // namespace fx::test
