#include "x11_support.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <xcb/shape.h>

#include "app/wiring.h"
#include "platform/gdi/region_xor.h"
#include "platform/testing.h"

namespace fx::test {

int pixelsHalfUp(float twips, float tpp)
{
    return static_cast<int>(std::floor(static_cast<double>(twips) / tpp + 0.5));
}

namespace {
// Runs the event loop as the program's own runs between a user's actions:
// waiting for events, which begins a new turn of the loop.
void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
}  // namespace

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    do
        idle(10);
    while (t.elapsed() < ms);
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        idle(10);
    }
    return true;
}

void drain()
{
    idle(0);
    xcb_connection_t* c = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    idle(10);
}

void letWindowManagerAnswer(int ms)
{
    drain();
    if (underWindowManager())
        settle(ms);
}

QImage desktopScreenshot(const QStringList& options)
{
    static const QString file = QString::fromStdString(tempFolder()) + "/screen.png";
    QStringList command = qEnvironmentVariable("FENESTRIX_SCREENSHOT").split(' ', Qt::SkipEmptyParts);
    if (command.isEmpty())
        command = QStringList{"grim"};
    QProcess shot;
    shot.start(command.takeFirst(), command << options << file);
    shot.waitForFinished(20000);
    QImage whole = QImage(file).convertToFormat(QImage::Format_RGB32);
    QFile::remove(file);
    return whole;
}

QImage screenGrab(const QRect& area)
{
    // A rootless XWayland does not give its screen to X clients: the
    // compositor's own screenshot is read.
    if (qEnvironmentVariableIsSet("FENESTRIX_XWAYLAND"))
        return desktopScreenshot().copy(area);
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QRgb asShown(QRgb colour)
{
    if (QGuiApplication::primaryScreen()->depth() != 16)
        return colour;
    // Bits repeated to fill eight, as the server and Qt widen them.
    auto keep = [](int v, int bits) {
        const int high = v >> (8 - bits);
        return (high << (8 - bits)) | (high >> (2 * bits - 8));
    };
    return qRgb(keep(qRed(colour), 5), keep(qGreen(colour), 6), keep(qBlue(colour), 5));
}

QImage asShown(QImage image)
{
    image = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = asShown(row[x]);
    }
    return image;
}

QRect innerOnRoot(const PictureBox& box) { return {widgetOf(box).mapToGlobal(innerPoint(box, 0, 0)), innerSize(box)}; }

QImage shown(const PictureBox& box) { return screenGrab(innerOnRoot(box)); }

QImage displayed(const Form& form, const PictureBox& box)
{
    QImage out = shown(box);
    const QImage own = shownImage(box);
    const QRect inner = innerOnRoot(box);
    const QRect visible = QGuiApplication::primaryScreen()->geometry() & clientOnRoot(form);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            if (!visible.contains(inner.topLeft() + QPoint(x, y)))
                out.setPixel(x, y, own.pixel(x, y));
    return out;
}

namespace {
bool waitShownAs(const Form& form, const PictureBox& box, int timeoutMs, QImage& seen)
{
    return waitUntil(
        [&] {
            seen = displayed(form, box);
            return differences(seen, asShown(shownImage(box))).empty();
        },
        timeoutMs);
}
}  // namespace

bool waitShown(const Form& form, const PictureBox& box, int timeoutMs)
{
    QImage seen;
    return waitShownAs(form, box, timeoutMs, seen);
}

QImage repaintedOnScreen(const Form& form, const PictureBox& box)
{
    QImage seen;
    EXPECT_TRUE(waitShownAs(form, box, 3000, seen)) << "the box's last repaint did not reach the screen";
    return seen;
}

QRect clientOnRoot(const Form& form) { return {windowOf(form).mapToGlobal(QPoint(0, 0)), windowOf(form).size()}; }

std::uint32_t windowId(const Form& form) { return static_cast<std::uint32_t>(windowOf(form).winId()); }

xcb_connection_t* qtConnection() { return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection(); }

std::uint32_t topLevelOf(std::uint32_t window)
{
    xcb_connection_t* c = qtConnection();
    for (;;) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        const xcb_window_t parent = tree ? tree->parent : XCB_NONE, root = tree ? tree->root : XCB_NONE;
        std::free(tree);
        if (parent == XCB_NONE || parent == root)
            return window;
        window = parent;
    }
}

namespace {

std::vector<Rect> shapeOfKind(std::uint32_t window, std::uint8_t kind)
{
    xcb_connection_t* c = qtConnection();
    xcb_shape_get_rectangles_reply_t* reply =
        xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, window, kind), nullptr);
    std::vector<Rect> out;
    if (!reply)
        return out;
    const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(reply);
    for (int i = 0, n = xcb_shape_get_rectangles_rectangles_length(reply); i < n; ++i)
        out.push_back(Rect::fromSize(r[i].x, r[i].y, r[i].width, r[i].height));
    std::free(reply);
    return out;
}
}  // namespace

std::vector<Rect> serverShape(std::uint32_t window) { return shapeOfKind(window, XCB_SHAPE_SK_BOUNDING); }
std::vector<Rect> serverInputShape(std::uint32_t window) { return shapeOfKind(window, XCB_SHAPE_SK_INPUT); }

bool compositing()
{
    xcb_connection_t* c = qtConnection();
    const char* name = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t* a =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t selection = a ? a->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(a);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t* o =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool owned = o && o->owner != XCB_NONE;
    std::free(o);
    return owned;
}

bool paintsHoles(std::uint32_t window)
{
    xcb_connection_t* c = qtConnection();
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    const bool alpha = g && g->depth == 32;
    std::free(g);
    return alpha && compositing();
}

std::vector<Rect> holeShape(std::uint32_t window)
{
    if (!paintsHoles(window))
        return serverShape(window);
    xcb_connection_t* c = qtConnection();
    xcb_shape_query_extents_reply_t* e = xcb_shape_query_extents_reply(c, xcb_shape_query_extents(c, window), nullptr);
    if (e && e->bounding_shaped)
        ADD_FAILURE() << "a bounding shape is set on a composited screen";
    std::free(e);
    return serverInputShape(window);
}

std::vector<Rect> normalised(std::vector<Rect> rects) { return xorToBands(std::move(rects)); }

bool underWindowManager() { return std::getenv("FENESTRIX_TEST_WM") != nullptr; }

bool viewable(std::uint32_t window)
{
    xcb_connection_t* c = qtConnection();
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const bool shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return shown;
}

std::shared_ptr<int> countResizeRuns(Form& form)
{
    auto runs = std::make_shared<int>(0);
    form.Resize = [runs, original = form.Resize] {
        ++*runs;
        original();
    };
    return runs;
}

namespace {
// What the runs of a form's Resize handler saw: the last run's client size
// and state, and whether any run saw the window manager's frame.
struct Seen {
    QSize client;
    int state = -1;
    bool framed = false;
};

std::map<const Form*, std::shared_ptr<Seen>>& watched()
{
    static std::map<const Form*, std::shared_ptr<Seen>> forms;
    return forms;
}

void watchLayout(Form& form)
{
    auto seen = std::make_shared<Seen>();
    watched()[&form] = seen;
    form.Resize = [&form, seen, original = form.Resize] {
        seen->client = windowOf(form).size();
        seen->state = form.WindowState();
        seen->framed = seen->framed || !frameOf(form).isNull();
        if (original)
            original();
    };
}

QSize serverSize(const Form& form)
{
    xcb_connection_t* c = qtConnection();
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, windowId(form)), nullptr);
    const QSize size = g ? QSize(g->width, g->height) : QSize();
    std::free(g);
    return size;
}
}  // namespace

bool waitLaidOut(const Form& form, int timeoutMs)
{
    const auto found = watched().find(&form);
    if (found == watched().end()) {
        ADD_FAILURE() << "the form is not one of a Program's";
        return false;
    }
    const Seen& seen = *found->second;
    const QWidget& window = windowOf(form);
    return waitUntil(
        [&] {
            // The server's size first, then the events it sent before: a
            // size it reported is handled by the time it is compared.
            const QSize server = serverSize(form);
            drain();
            return window.isVisible() && window.windowHandle() && window.windowHandle()->isExposed() &&
                   window.size() == server && seen.client == server && seen.state == form.WindowState() &&
                   (seen.framed || !underWindowManager());
        },
        timeoutMs);
}

namespace {
// Questions answered so far, so that typing into a file dialog knows when
// its Return brought up a question.
int questionsAnswered = 0;

// Acts on the next modal widget once it shows, from inside its event loop;
// gives up after fifteen seconds rather than leave a test waiting forever (a
// file dialog took over five once with every test running at once).
void whenModal(std::function<bool(QWidget*)> act)
{
    auto* timer = new QTimer;
    timer->setInterval(20);
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act), ticks] {
        QWidget* w = QApplication::activeModalWidget();
        bool done = w && w->isVisible() && act(w);
        if (!done && ++*ticks > 750) {
            ADD_FAILURE() << "the expected dialog did not come, or did not close";
            if (auto* dialog = qobject_cast<QDialog*>(w))
                dialog->reject();
            done = true;
        }
        if (done) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}
}  // namespace

void onNextModal(std::function<bool(QWidget*)> act) { whenModal(std::move(act)); }

void typeIntoNextFileDialog(const QString& path, QString* directory)
{
    whenModal([path, directory](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog)
            return false;
        if (directory && directory->isEmpty())
            *directory = dialog->directory().absolutePath();
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        if (edit->text() != path) {
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, path);
        }
        // The edit leaves Return to the completer's list while the list
        // shows, as a user would close it first. A question that took the
        // Return ends the typing.
        if (QCompleter* completer = edit->completer(); completer && completer->popup()->isVisible())
            completer->popup()->hide();
        const int asked = questionsAnswered;
        QTest::keyClick(edit, Qt::Key_Return);
        return !dialog->isVisible() || questionsAnswered != asked;
    });
}

void chooseTypeInNextFileDialog(int type, const QString& path)
{
    whenModal([type, path](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog)
            return false;
        auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
        if (type > types->count()) {
            ADD_FAILURE() << "the dialog offers no type " << type;
            dialog->reject();
            return true;
        }
        types->setFocus();
        while (types->currentIndex() > type - 1)
            QTest::keyClick(types, Qt::Key_Up);
        while (types->currentIndex() < type - 1)
            QTest::keyClick(types, Qt::Key_Down);
        typeIntoNextFileDialog(path);
        return true;
    });
}

void dropFiles(const Form& form, const QStringList& paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    QWidget& window = windowOf(form);
    const QPoint at = window.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&window, &enter);
    ASSERT_TRUE(enter.isAccepted()) << "the window takes no drops";
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&window, &drop);
    // The handler comes from the loop after the drop; what is posted after
    // the drop comes after it.
    auto handled = std::make_shared<bool>(false);
    QTimer::singleShot(0, qApp, [handled] { *handled = true; });
    EXPECT_TRUE(waitUntil([&] { return *handled; }, 15000)) << "the drop's handler did not run";
}

void cancelNextFileDialog()
{
    whenModal([](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog)
            return false;
        dialog->reject();
        return true;
    });
}

void answerNextMessageBox(QString* text, QString* title)
{
    whenModal([text, title](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->button(QMessageBox::Ok))
            return false;
        if (text)
            *text = box->text();
        if (title)
            *title = box->windowTitle();
        box->button(QMessageBox::Ok)->click();
        return true;
    });
}

void answerNextQuestion(bool yes, std::function<void()> then)
{
    whenModal([yes, then = std::move(then)](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QAbstractButton* answer = box ? box->button(yes ? QMessageBox::Yes : QMessageBox::No) : nullptr;
        if (!answer)
            return false;
        ++questionsAnswered;
        answer->click();
        if (then)
            then();
        return true;
    });
}

std::string tempFolder()
{
    static std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    dirs.push_back(std::make_unique<QTemporaryDir>());
    return dirs.back()->path().toStdString();
}

QByteArray readFile(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const std::string& path, const QByteArray& bytes)
{
    QFile out(QString::fromStdString(path));
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size();
}

std::string writePicture(const std::string& folder, const std::string& name, const QImage& image, const char* format)
{
    std::string path = folder + "/" + name;
    if (QByteArray(format).toUpper() != "GIF") {
        image.save(QString::fromStdString(path), format, 100);
        return path;
    }
    // Qt reads GIF but does not write it.
    const QString bmp = QString::fromStdString(path + ".bmp");
    image.save(bmp, "BMP");
    QProcess::execute("convert", {bmp, "GIF:" + QString::fromStdString(path)});
    QFile::remove(bmp);
    return path;
}

QImage readPicture(const std::string& path)
{
    return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
}

QImage blocks(int width, int height, int block)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int bx = x / block, by = y / block;
            image.setPixel(x, y, qRgb((bx * 53 + 20) % 256, (by * 97 + 40) % 256, ((bx + by) * 31 + 60) % 256));
        }
    return image;
}

namespace {
// A Wayland compositor's X server shows its X clients nothing of the screen.
bool onXWayland()
{
    // Its outputs are named XWAYLAND...; a newer one also has an extension
    // of that name.
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->name().startsWith("XWAYLAND"))
            return true;
    xcb_connection_t* c = qtConnection();
    xcb_query_extension_reply_t* e = xcb_query_extension_reply(c, xcb_query_extension(c, 8, "XWAYLAND"), nullptr);
    const bool present = e && e->present;
    std::free(e);
    return present;
}
}  // namespace

Program::Program() : Form1(forms.Form1)
{
    wire(forms);
    watchLayout(Form1);
    forms.form3Created = [created = forms.form3Created](BackgroundForm& f3) {
        if (created)
            created(f3);
        watchLayout(f3);
    };
    Form1.Show();
    // At start-up the program lays the window out again once the window
    // manager's frame is known, and may correct its size then.
    if (QGuiApplication::platformName() == "xcb" && !onXWayland()) {
        EXPECT_TRUE(waitLaidOut(Form1)) << "the main window's start-up layout did not come to rest";
        EXPECT_TRUE(waitShown(Form1, Form1.Picture1)) << "the canvas did not reach the screen";
        return;
    }
    // A client of a Wayland compositor, or of its X server, can neither read
    // the screen itself nor learn when the compositor has placed its window:
    // there start-up is given time.
    waitUntil([this] { return windowOf(Form1).windowHandle() && windowOf(Form1).windowHandle()->isExposed(); });
    settle(100);
}

Program::~Program()
{
    watched().erase(&Form1);
    if (forms.Form3Exists())
        watched().erase(&forms.Form3());
}

namespace {
// Notes the press of a key other than a modifier, as a key or as the
// shortcut it makes, whichever widget it reaches.
class KeyWatch : public QObject {
public:
    bool pressed = false;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            pressed = pressed || (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt &&
                                  key != Qt::Key_Meta && key != Qt::Key_AltGr);
        }
        return false;
    }
};
}  // namespace

void pressKeys(const Form& form, const QString& keys)
{
    QWidget& window = windowOf(form);
    if (QApplication::activeWindow() != &window) {
        const QString id = QString::number(windowId(form));
        QProcess::execute("xdotool", {underWindowManager() ? "windowactivate" : "windowfocus", "--sync", id});
        EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }, 5000))
            << "the window did not get the focus";
    }
    KeyWatch watch;
    qApp->installEventFilter(&watch);
    QProcess::execute("xdotool", {"key", "--clearmodifiers", keys});
    // Handled once the loop has turned after it: a handler the press runs,
    // even one that waits on a dialog, has returned.
    EXPECT_TRUE(waitUntil([&] { return watch.pressed; }, 5000))
        << "the key " << keys.toStdString() << " did not reach the program";
}

QByteArray runAlongside(const QString& program, const QStringList& args, int timeoutMs)
{
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(waitUntil([&] { return p.state() == QProcess::NotRunning; }, timeoutMs))
        << program.toStdString() << " did not end";
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
    }
    return p.readAllStandardOutput();
}

struct ColourWindow::Impl {
    QWidget widget;
};

ColourWindow::ColourWindow(QRect geometry, QRgb colour) : impl(new Impl)
{
    impl->widget.setWindowFlag(Qt::FramelessWindowHint);
    impl->widget.setAttribute(Qt::WA_QuitOnClose, false);
    // Named, so that a desktop's tools can place it (tests/wayland_tools/desktop_window.sh).
    impl->widget.setWindowTitle(ColourWindow::Title);
    QPalette p;
    p.setColor(QPalette::Window, QColor(colour));
    impl->widget.setPalette(p);
    impl->widget.setAutoFillBackground(true);
    impl->widget.setGeometry(geometry);
    impl->widget.show();
    waitUntil([this] { return impl->widget.windowHandle() && impl->widget.windowHandle()->isExposed(); });
    // A Wayland client cannot read the screen: there its colour is given time.
    if (QGuiApplication::platformName() != "xcb") {
        settle(100);
        return;
    }
    const QRect centre(impl->widget.mapToGlobal(impl->widget.rect().center()), QSize(1, 1));
    EXPECT_TRUE(waitUntil([&] { return screenGrab(centre).pixel(0, 0) == asShown(colour); }))
        << "the window's colour is not on the screen";
}

ColourWindow::~ColourWindow() { delete impl; }

}  // namespace fx::test

#include "frame/units.h"
#include "platform/image/stretch.h"

namespace fx::test {

QImage fittedCanvas(QSize inner, const QImage& source, int fitWidth, int fitHeight)
{
    QImage out(inner, QImage::Format_RGB32);
    out.fill(qRgb(255, 255, 255));
    const int x0 = CentreOffset(inner.width(), fitWidth), y0 = CentreOffset(inner.height(), fitHeight);
    const std::vector<int> xs = nearestIndices(fitWidth, 0, source.width());
    const std::vector<int> ys = nearestIndices(fitHeight, 0, source.height());
    for (int y = 0; y < fitHeight; ++y)
        for (int x = 0; x < fitWidth; ++x)
            if (out.rect().contains(x0 + x, y0 + y))
                out.setPixel(x0 + x, y0 + y, source.pixel(xs[x], ys[y]));
    return out;
}

std::string differences(const QImage& actual, const QImage& expected)
{
    if (actual.size() != expected.size())
        return "sizes differ: " + std::to_string(actual.width()) + "x" + std::to_string(actual.height()) + " vs " +
               std::to_string(expected.width()) + "x" + std::to_string(expected.height());
    int count = 0;
    std::string first;
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x)
            if (actual.pixel(x, y) != expected.pixel(x, y) && count++ == 0)
                first = "first at " + std::to_string(x) + ", " + std::to_string(y) + ": " +
                        QString::number(actual.pixel(x, y), 16).toStdString() + " vs " +
                        QString::number(expected.pixel(x, y), 16).toStdString();
    return count ? std::to_string(count) + " pixels differ, " + first : std::string();
}

}  // namespace fx::test
