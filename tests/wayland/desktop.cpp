/*
 * Places windows, drives the pointer and judges screenshots for tests on a Wayland desktop.
 * Screenshots arrive in the output's device pixels; the scale functions work out how those relate
 * to the program's own pixels, and inPixels uses them to bring a shot down to program pixels
 * before it is compared. Windows are found through sway's tree where SWAYSOCK is set, and
 * elsewhere by searching a screenshot for the window's own drawing. The waiting functions take
 * fresh shots until a condition holds and hand back the last one, so that a caller can report what
 * was there.
 */
#include "desktop.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <algorithm>
#include <cmath>

#include "platform/display/screen_locate.h"

namespace fx::desktop_test {

// Blocks without turning the event loop, so this program answers nothing while the tool runs. A
// tool that fails to start or overruns 20 seconds yields whatever it had written, possibly
// nothing.
QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

const bool onSway = qEnvironmentVariableIsSet("SWAYSOCK");

// Keeps the top-left pixel of each block of scale by scale: at scale 2, pixel (3, 1) comes from
// (6, 2).
QImage decimated(const QImage& image, int scale)
{
    if (scale <= 1)
        return image;
    QImage out(image.size() / scale, QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            out.setPixel(x, y, image.pixel(x * scale, y * scale));
    return out;
}

double devicePixelsPerPixel()
{
    // Without XWayland the session's scale is taken as given; unset or unreadable text converts to
    // 0 and counts as 1.
    if (!qEnvironmentVariableIsSet("FENESTRIX_XWAYLAND")) {
        const double scale = qEnvironmentVariable("FENESTRIX_WAYLAND_SCALE").toDouble();
        return scale > 0 ? scale : 1;
    }
    // XWayland's screen has the output's logical size, or its device size
    // where X clients scale themselves: measured once, on the desktop's own
    // screenshot.
    static const double scale = [] {
        // A screen 1280 wide with a shot 2560 wide gives 2. The first call settles the value for
        // the whole run, including the fallback of 1 when no shot could be taken.
        const int width = QGuiApplication::primaryScreen()->virtualGeometry().width();
        const QImage shot = test::desktopScreenshot();
        return width > 0 && !shot.isNull() ? static_cast<double>(shot.width()) / width : 1.0;
    }();
    return scale;
}

double pixelsPerLogical()
{
    if (!qEnvironmentVariableIsSet("FENESTRIX_XWAYLAND"))
        return 1;
    const double scale = qEnvironmentVariable("FENESTRIX_WAYLAND_SCALE").toDouble();
    // At scale 2, an X screen of the output's logical size measures 2 device pixels per pixel and
    // gives 1; one of device size measures 1 and gives 2.
    return scale > 0 ? scale / devicePixelsPerPixel() : 1;
}

bool resampledByDesktop()
{
    const double scale = devicePixelsPerPixel();
    // An X window is stretched at any scale but 1, whereas a Wayland window is drawn sharp at
    // whole scales: there 2 is not resampled and 1.5 is.
    if (qEnvironmentVariableIsSet("FENESTRIX_XWAYLAND"))
        return std::abs(scale - 1) > 1e-3;
    return std::abs(scale - std::round(scale)) > 1e-3;
}

int outputScale()
{
    return resampledByDesktop() ? 1 : std::max(1, static_cast<int>(std::lround(devicePixelsPerPixel())));
}

QImage centres(const QImage& image, double scale)
{
    QImage out(static_cast<int>(image.width() / scale), static_cast<int>(image.height() / scale), QImage::Format_RGB32);
    // The size is cut to whole pixels (1920 at 1.5 gives 1280), and the clamp keeps a sample from
    // falling beyond the last column or row.
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            out.setPixel(x, y,
                         image.pixel(std::min(centreSample(x, scale), image.width() - 1),
                                     std::min(centreSample(y, scale), image.height() - 1)));
    return out;
}

QImage inPixels(const QImage& output)
{
    return resampledByDesktop() ? centres(output, devicePixelsPerPixel()) : decimated(output, outputScale());
}

// Returns an empty string when the images agree. Resampling blends colours at edges, so there only
// pixels whose eight neighbours in the expected image share their colour are compared, and the
// outermost rows and columns are left out.
std::string unlike(const QImage& seen, const QImage& expected)
{
    if (!resampledByDesktop() || seen.size() != expected.size())
        return test::differences(seen, expected);
    long count = 0;
    QPoint first;
    for (int y = 1; y + 1 < expected.height(); ++y)
        for (int x = 1; x + 1 < expected.width(); ++x) {
            const QRgb c = expected.pixel(x, y);
            bool settled = true;
            for (int dy = -1; dy <= 1 && settled; ++dy)
                for (int dx = -1; dx <= 1 && settled; ++dx)
                    settled = expected.pixel(x + dx, y + dy) == c;
            // The count goes up only for a settled pixel that differs, and the first such pixel is
            // noted while the count is still 0.
            if (settled && seen.pixel(x, y) != c && count++ == 0)
                first = QPoint(x, y);
        }
    if (count == 0)
        return "";
    return std::to_string(count) + " settled pixels differ, first at " + std::to_string(first.x()) + ", " +
           std::to_string(first.y());
}

QImage screenshot(bool withCursor)
{
    return inPixels(test::desktopScreenshot(withCursor ? QStringList{"-c"} : QStringList{}));
}

QRect onOutput(QRect r) { return {r.topLeft() * outputScale(), r.size() * outputScale()}; }

QImage screenNow()
{
    test::roundTrip();
    return screenshot();
}

// Searches depth first, a node before its children and tiled children before floating ones.
// Returns an empty object when nothing matches; if swaymsg gave no tree, the predicate is still
// asked once, about an empty object.
QJsonObject swayNode(const std::function<bool(const QJsonObject&)>& wanted)
{
    const QJsonDocument tree = QJsonDocument::fromJson(run("swaymsg", {"-t", "get_tree", "-r"}).toUtf8());
    std::function<QJsonObject(const QJsonObject&)> find = [&](const QJsonObject& node) -> QJsonObject {
        if (wanted(node))
            return node;
        for (const char* key : {"nodes", "floating_nodes"})
            for (const auto& child : node.value(key).toArray())
                if (QJsonObject found = find(child.toObject()); !found.isEmpty())
                    return found;
        return {};
    };
    return find(tree.object());
}

QRect placed(const QString& title)
{
    const QJsonObject node = swayNode([&](const QJsonObject& n) { return n.value("name").toString() == title; });
    const QJsonObject r = node.value("rect").toObject(), w = node.value("window_rect").toObject();
    // The window_rect is relative to the node's rect: a node at (100, 50) with a window_rect at
    // (2, 2) puts the client at (102, 52). A title not found gives an empty rectangle at the
    // origin.
    return {r.value("x").toInt() + w.value("x").toInt(), r.value("y").toInt() + w.value("y").toInt(),
            w.value("width").toInt(), w.value("height").toInt()};
}

QString swayFocus()
{
    return swayNode([](const QJsonObject& n) { return n.value("focused").toBool(); }).value("name").toString();
}

void swaymsg(const QString& command)
{
    if (onSway)
        run("swaymsg", {command});
}

bool movePointer(QPoint to)
{
    const QString x = QString::number(to.x()), y = QString::number(to.y());
    if (onSway) {
        swaymsg("seat seat0 cursor set " + x + " " + y);
        return true;
    }
    // The variable holds a program and its leading arguments, split at spaces without regard to
    // quotes. False means only that no tool is set; a tool that fails still gives true.
    QStringList tool = qEnvironmentVariable("FENESTRIX_POINTER").split(' ', Qt::SkipEmptyParts);
    if (tool.isEmpty())
        return false;
    const QString program = tool.takeFirst();
    run(program, tool << "move" << x << y);
    return true;
}

bool clickPointer(QPointF at)
{
    QStringList tool = qEnvironmentVariable("FENESTRIX_POINTER").split(' ', Qt::SkipEmptyParts);
    if (tool.isEmpty())
        return false;
    const QString program = tool.takeFirst();
    run(program, tool << "click" << QString::number(at.x()) << QString::number(at.y()));
    return true;
}

std::optional<QPoint> locate(const QImage& shot, const QImage& content)
{
    // Marks are places where the colour changes along a row, at least six pixels apart on every
    // second row. Comparing both sides of each mark rejects most positions after a few reads.
    std::vector<QPoint> marks;
    for (int y = 0; y < content.height(); y += 2)
        for (int x = 1; x < content.width(); ++x)
            if (content.pixel(x, y) != content.pixel(x - 1, y)) {
                marks.push_back({x, y});
                x += 5;
            }
    // Content of a single colour has no marks and would match everywhere, so it counts as not
    // found.
    if (marks.empty())
        return std::nullopt;
    for (int top = 0; top + content.height() <= shot.height(); ++top)
        for (int left = 0; left + content.width() <= shot.width(); ++left) {
            const QPoint at(left, top);
            if (std::all_of(marks.begin(), marks.end(), [&](QPoint m) {
                    return shot.pixel(at + m) == content.pixel(m) &&
                           shot.pixel(at + m - QPoint(1, 0)) == content.pixel(m - QPoint(1, 0));
                }))
                return at;
        }
    return std::nullopt;
}

QRect placedIn(const QImage& shot, const Form& form)
{
    QWidget& window = test::windowOf(form);
    if (onSway)
        return placed(window.windowTitle());
    // The grab is in device pixels and is reduced to the program's pixels, as the shot must be. On
    // sway the shot is not looked at, which lets placed pass an empty one.
    const QImage grabbed = window.grab().toImage();
    const QImage content = decimated(grabbed, qRound(grabbed.devicePixelRatio())).convertToFormat(QImage::Format_RGB32);
    const std::optional<QPoint> at = locate(shot, content);
    return at ? QRect(*at, content.size()) : QRect();
}

QRect placed(const Form& form) { return placedIn(onSway ? QImage() : screenNow(), form); }

QRect wholeWindow(const Form& form, QRect client)
{
    // The window must have been created already, as its handle is used unchecked.
    return client.marginsAdded(test::windowOf(form).windowHandle()->frameMargins());
}

QStringList filesIn(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // The directory iterator promises no order; sorting lets two listings be compared.
    files.sort();
    return files;
}

QImage screenWhen(QRect area, const std::function<bool(const QImage&)>& shows)
{
    QImage seen;
    // On a timeout the last shot is returned all the same, so the caller has to check the result.
    test::waitUntil([&] { return shows(seen = screenNow().copy(area)); }, 20000);
    return seen;
}

QImage screenShowing(QRect area, const QImage& expected)
{
    return screenWhen(area, [&](const QImage& seen) { return unlike(seen, expected).empty(); });
}

QImage outputShowing(QRect area, const QImage& expected)
{
    // Compares the output's own pixels exactly, so the area and the expected image are in device
    // pixels, unlike in screenShowing.
    QImage seen;
    test::waitUntil(
        [&] {
            test::roundTrip();
            seen = test::desktopScreenshot().copy(area);
            return test::differences(seen, expected).empty();
        },
        20000);
    return seen;
}

QImage settledOutput(const std::function<bool(const QImage&)>& shows)
{
    QImage last, seen;
    test::waitUntil(
        [&] {
            test::roundTrip();
            // The previous shot moves to last before a new one is taken; two equal shots in a row
            // mean the picture has come to rest.
            last = std::exchange(seen, test::desktopScreenshot());
            return seen == last && shows(seen);
        },
        20000);
    return seen;
}

// A black pixel opens itself and the pixel to its left: black at (10, 5) opens (9, 5) and (10, 5).
// The canvas test comes first and keeps the read inside the image, provided the canvas lies within
// it.
bool opened(const QImage& before, QRect canvas, int x, int y)
{
    auto black = [&](int x, int y) { return canvas.contains(x, y) && before.pixel(x, y) == qRgb(0, 0, 0); };
    return black(x, y) || black(x + 1, y);
}

QImage punched(const QImage& before, QRect canvas, const QImage& output, int scale)
{
    QImage after = output.isNull() ? before : output;
    // Each output pixel is traced back to its program pixel: at scale 2, (18, 10) and (19, 11)
    // both ask about (9, 5). Without an output image the copy of before is painted, which calls
    // for scale 1.
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (opened(before, canvas, x / scale, y / scale))
                after.setPixel(x, y, Behind);
    return after;
}

bool mapped(const QWidget& window)
{
    const bool exposed =
        test::waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 20000);
    test::roundTrip();
    return exposed;
}

bool clickCameTo(const int& presses, const std::function<void()>& click)
{
    // The counter is read before the click, and presses must refer to the live counter that a
    // handler raises while the wait turns the event loop.
    const int before = presses;
    click();
    return test::waitUntil([&] { return presses > before; }, 20000);
}

void countCanvasPresses(MainForm& f, int& presses)
{
    // The handler keeps a reference to the counter, which must outlive the handler's use.
    f.Picture1.MouseDown = [&presses, original = f.Picture1.MouseDown](int b, int sh, float x, float y) {
        ++presses;
        original(b, sh, x, y);
    };
}

void expectClicksRouted(const std::function<bool(QPoint, const int&)>& clickAt, const int& canvasPresses,
                        const int& behindPresses)
{
    // Both counters must start at 0, and the caller's hole must cover (160, 100) but not (160,
    // 200). Checking both after each click also catches one that reaches both windows.
    EXPECT_TRUE(clickAt({160, 200}, canvasPresses)) << "the click beside the hole did not reach the canvas";
    EXPECT_EQ(canvasPresses, 1);
    EXPECT_EQ(behindPresses, 0);
    EXPECT_TRUE(clickAt({160, 100}, behindPresses)) << "the click in the hole did not reach the window behind";
    EXPECT_EQ(behindPresses, 1);
    EXPECT_EQ(canvasPresses, 1);
}

QStringList sessionPlace() { return qEnvironmentVariable("FENESTRIX_PLACE").split(' ', Qt::SkipEmptyParts); }

}  // namespace fx::desktop_test
