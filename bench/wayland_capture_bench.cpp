// The capture on a Wayland desktop (run inside scripts/with-wayland.sh) against
// its floor: one call of the desktop's screenshot portal and the reading of the
// picture it wrote, as the least any program must do to see the screen there.
// Then, on sway, what a user meets, from a click given through sway's seat:
// the capture until its save dialog's first frame, against the same floor;
// and the punch until a screenshot taken as the window tests take them (grim)
// shows the window behind through the hole, against a translucent Qt window
// that at the same click makes the same hole, painted clear and out of its
// input region.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <functional>

#include "bench_support.h"
#include "capture/capture.h"
#include "holes/punch.h"

namespace fx::bench {
namespace {

// One Screenshot request, answered; the milliseconds until its Response and
// until its picture is read as well.
struct PortalCall {
    double answeredMs = 0;
    // Counted from the same start as answeredMs, so it includes that wait; -1 if the picture could
    // not be loaded.
    double readMs = 0;
};

// Makes the portal's asynchronous answer look like a blocking call: take() sends the request and
// spins loop_ until onResponse stores the address and quits it. One object serves several calls in
// turn, one at a time.
class Floor : public QObject {
    Q_OBJECT

public:
    PortalCall take()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        const QString token = QString("floor%1").arg(QRandomGenerator::global()->generate());
        // The portal builds the request's object path from the caller's bus name and token, so it
        // can be known beforehand: ":1.42" with token "floor7" ends in "1_42/floor7".
        const QString path = QString("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(bus.baseService().mid(1).replace('.', '_'), token);
        // Subscribed before the call goes out: a Response sent before anyone listens would be
        // lost, and the loop below ends only through onResponse.
        bus.connect("org.freedesktop.portal.Desktop", path, "org.freedesktop.portal.Request", "Response", this,
                    SLOT(onResponse(uint, QVariantMap)));
        QDBusMessage call =
            QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                           "org.freedesktop.portal.Screenshot", "Screenshot");
        call << QString() << QVariantMap{{"handle_token", token}, {"interactive", false}};
        const auto t0 = std::chrono::steady_clock::now();
        // The direct reply is ignored, since the picture's address comes with the Response signal.
        bus.asyncCall(call);
        loop_.exec();
        PortalCall out;
        out.answeredMs = msSince(t0);
        const QImage image(QUrl(uri_).toLocalFile());
        out.readMs = image.isNull() ? -1 : msSince(t0);
        bus.disconnect("org.freedesktop.portal.Desktop", path, "org.freedesktop.portal.Request", "Response", this,
                       SLOT(onResponse(uint, QVariantMap)));
        return out;
    }

public slots:
    // The response code is ignored. An answer without a "uri" leaves nothing to load, which take()
    // reports as a readMs of -1.
    void onResponse(uint, const QVariantMap& results)
    {
        uri_ = results.value("uri").toString();
        loop_.quit();
    }

private:
    QEventLoop loop_;
    QString uri_;
};

void WaylandCapture(benchmark::State& state)
{
    if (!QGuiApplication::platformName().startsWith("wayland")) {
        state.SkipWithError("runs inside scripts/with-wayland.sh");
        return;
    }
    // 0 x 0: a canvas of five eighths of the output, in its logical pixels
    // (as with-wayland.sh gives them).
    const QStringList size = qEnvironmentVariable("FENESTRIX_WAYLAND_SIZE").split('x');
    // A size of "1920x1080" gives a canvas of 1200 by 675 when the arguments are 0.
    const QSize logical(size.value(0).toInt(), size.value(1).toInt());
    const int w = state.range(0) ? static_cast<int>(state.range(0)) : logical.width() * 5 / 8;
    const int h = state.range(1) ? static_cast<int>(state.range(1)) : logical.height() * 5 / 8;
    ShownProgram program(w, h);
    program.label(state);
    MainForm& f = program.Form1;
    program.fitToCanvas(gradient(w * 2, h * 2));
    settle(300);
    // Logical size times scale gives the output's real pixels: 1280 x 720 at scale 2 is 2560 x
    // 1440. Used only for the counters.
    const QSize output =
        QGuiApplication::primaryScreen()->size() * qEnvironmentVariableIntValue("FENESTRIX_WAYLAND_SCALE");
    for (auto _ : state) {
        std::vector<double> captures, answered, read;
        Floor floor;
        // The two sides take turns, so a change in the desktop's load falls on both, and each
        // pause lets the window settle before the other is timed.
        for (int i = 0; i < 5; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            CaptureAndThumbnail(f);
            captures.push_back(msSince(t0));
            settle(50);
            const PortalCall call = floor.take();
            answered.push_back(call.answeredMs);
            read.push_back(call.readMs);
            settle(50);
        }
        // The floor is the time with the picture read, not merely answered, as a capture needs the
        // pixels too.
        const double captureMs = median(captures), floorMs = median(read), answerMs = median(answered);
        state.SetIterationTime(captureMs / 1000);
        state.counters["output_w"] = output.width();
        state.counters["output_h"] = output.height();
        state.counters["scale"] = qEnvironmentVariableIntValue("FENESTRIX_WAYLAND_SCALE");
        state.counters["capture_thumbnail_ms"] = captureMs;
        state.counters["floor_portal_read_ms"] = floorMs;
        state.counters["portal_answered_ms"] = answerMs;
        state.counters["ratio_to_floor"] = captureMs / floorMs;
        state.counters["ratio_to_answer"] = captureMs / answerMs;
    }
}
BENCHMARK(WaylandCapture)->ArgNames({"w", "h"})->Args({430, 325})->Args({0, 0})->Apply(onceTimedByHand);

using Clock = std::chrono::steady_clock;

bool onSway()
{
    return QGuiApplication::platformName().startsWith("wayland") && !qEnvironmentVariableIsEmpty("SWAYSOCK");
}

// The benchmarks that click through sway's seat need its virtual pointer;
// elsewhere they say where they run.
bool skippedOffSway(benchmark::State& state)
{
    if (onSway())
        return false;
    state.SkipWithError("runs inside scripts/with-wayland.sh --vpointer PATH");
    return true;
}

// Runs a command to its end while the event loop turns, so that the
// program's windows go on answering the compositor; its output.
QByteArray runLooping(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    while (process.state() != QProcess::NotRunning)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return process.readAllStandardOutput();
}

void swaymsg(const QString& command) { runLooping("swaymsg", {command}); }

// Where sway shows the client area of the window titled `title`.
QRect placed(const QString& title)
{
    std::function<QRect(const QJsonObject&)> find = [&](const QJsonObject& node) -> QRect {
        if (node.value("name").toString() == title) {
            const QJsonObject r = node.value("rect").toObject(), w = node.value("window_rect").toObject();
            return {r.value("x").toInt() + w.value("x").toInt(), r.value("y").toInt() + w.value("y").toInt(),
                    w.value("width").toInt(), w.value("height").toInt()};
        }
        for (const char* key : {"nodes", "floating_nodes"})
            for (const auto& child : node.value(key).toArray())
                if (const QRect found = find(child.toObject()); !found.isNull())
                    return found;
        return {};
    };
    return find(QJsonDocument::fromJson(runLooping("swaymsg", {"-t", "get_tree", "-r"})).object());
}

// One pixel of the screen through grim, as the window tests read it, in
// logical pixels; when the reading ended.
struct Seen {
    QRgb colour = 0;
    Clock::time_point at;
};
Seen seenAt(QPoint p)
{
    const QByteArray ppm = runLooping("grim", {"-g", QString("%1,%2 1x1").arg(p.x()).arg(p.y()), "-t", "ppm", "-"});
    Seen seen{0, Clock::now()};
    if (ppm.size() >= 3) {
        const auto* rgb = reinterpret_cast<const uchar*>(ppm.constData() + ppm.size() - 3);
        seen.colour = qRgb(rgb[0], rgb[1], rgb[2]);
    }
    return seen;
}

// Screenshots back to back until one shows `wanted` at `p`: when the first
// that does was read.
std::optional<Clock::time_point> seenWhen(QPoint p, const std::function<bool(QRgb)>& wanted, int ms = 5000)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline)
        if (const Seen seen = seenAt(p); wanted(seen.colour))
            return seen.at;
    return std::nullopt;
}

// A click through sway's seat: the button pressed over `p`; the clock starts
// as the command that releases it is given, and the release is not awaited.
class SeatClick {
public:
    Clock::time_point at(QPoint p)
    {
        swaymsg(QString("seat seat0 cursor set %1 %2").arg(p.x()).arg(p.y()));
        swaymsg("seat seat0 cursor press button1");
        settle(50);
        const auto start = Clock::now();
        release_.start("swaymsg", {"seat seat0 cursor release button1"});
        return start;
    }
    ~SeatClick() { release_.waitForFinished(5000); }

private:
    QProcess release_;
};

void WaylandOutsideCapture(benchmark::State& state)
{
    if (skippedOffSway(state))
        return;
    ShownProgram program(430, 325);
    program.label(state);
    MainForm& f = program.Form1;
    program.fitToCanvas(gradient(860, 650));
    settle(300);
    // The save dialog's first frame ends the clock; the dialog is then
    // cancelled, as the user might.
    std::optional<Clock::time_point> shown;
    const auto watch = [&shown](QObject* watched, QEvent* e) {
        if (e->type() == QEvent::Paint && qobject_cast<QFileDialog*>(watched) && !shown) {
            auto* dialog = static_cast<QFileDialog*>(watched);
            QTimer::singleShot(0, dialog, [&shown, dialog] {
                shown = Clock::now();
                dialog->reject();
            });
        }
    };
    struct Filter : QObject {
        std::function<void(QObject*, QEvent*)> seen;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            seen(o, e);
            return false;
        }
    } filter;
    filter.seen = watch;
    qApp->installEventFilter(&filter);
    const QRect window = placed("Fenestrix Ver2.0");
    const QWidget& button = test::widgetOf(f.Command2);
    const QPoint at = window.topLeft() + button.geometry().center();
    for (auto _ : state) {
        std::vector<double> ours, floorMs;
        Floor floor;
        for (int i = 0; i < 5; ++i) {
            shown.reset();
            SeatClick click;
            const auto start = click.at(at);
            while (!shown && Clock::now() - start < std::chrono::seconds(10))
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (!shown) {
                state.SkipWithError("the save dialog did not show");
                break;
            }
            ours.push_back(std::chrono::duration<double, std::milli>(*shown - start).count());
            settle(200);
            floorMs.push_back(floor.take().readMs);
            settle(50);
        }
        if (ours.empty())
            break;
        state.SetIterationTime(median(ours) / 1000);
        state.counters["capture_to_dialog_ms"] = median(ours);
        state.counters["floor_portal_read_ms"] = median(floorMs);
        state.counters["ratio_to_floor"] = median(ours) / median(floorMs);
    }
    qApp->removeEventFilter(&filter);
}
BENCHMARK(WaylandOutsideCapture)->Apply(onceTimedByHand);

// What lies behind the windows: a colour no canvas has.
constexpr QRgb Behind = qRgb(255, 0, 0);

class Plain : public QWidget {
public:
    Plain(const QString& title, QSize size)
    {
        setWindowTitle(title);
        setAutoFillBackground(true);
        setPalette(QPalette(QColor(Behind)));
        resize(size);
    }
};

// The floor: a translucent window painted white that, at a click, makes a
// hole of every black pixel of `canvas` at `canvasAt`, the runs of each row
// one rectangle, painted clear and taken out of its input region.
class TranslucentPunch : public QWidget {
public:
    TranslucentPunch(QImage canvas, QPoint canvasAt, QSize size) : canvas_(std::move(canvas)), canvasAt_(canvasAt)
    {
        setWindowTitle("translucent punch");
        setAttribute(Qt::WA_TranslucentBackground);
        resize(size);
    }
    void reset()
    {
        holes_ = QRegion();
        windowHandle()->setMask(QRegion());
        update();
    }

protected:
    void mouseReleaseEvent(QMouseEvent*) override
    {
        std::vector<QRect> runs;
        for (int y = 0; y < canvas_.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(canvas_.constScanLine(y));
            for (int x = 0; x < canvas_.width();) {
                while (x < canvas_.width() && (line[x] & 0xffffff) != 0)
                    ++x;
                const int from = x;
                while (x < canvas_.width() && (line[x] & 0xffffff) == 0)
                    ++x;
                if (x > from)
                    runs.emplace_back(canvasAt_.x() + from, canvasAt_.y() + y, x - from, 1);
            }
        }
        holes_.setRects(runs.data(), static_cast<int>(runs.size()));
        windowHandle()->setMask(QRegion(rect()) - holes_);
        update();
    }
    void paintEvent(QPaintEvent* e) override
    {
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.setClipRegion(e->region());
        p.fillRect(rect(), Qt::white);
        for (const QRect& r : holes_)
            p.fillRect(r, Qt::transparent);
    }

private:
    QImage canvas_;
    QPoint canvasAt_;
    QRegion holes_;
};

void WaylandPunch(benchmark::State& state)
{
    if (skippedOffSway(state))
        return;
    ShownProgram program(430, 325);
    program.label(state);
    MainForm& f = program.Form1;
    const QSize canvas = program.canvas();
    // White, with a few black strokes; the probe is in the first.
    QImage strokes(canvas, QImage::Format_RGB32);
    strokes.fill(Qt::white);
    {
        QPainter p(&strokes);
        p.setPen(QPen(Qt::black, 20));
        p.drawLine(40, 60, 380, 60);
        p.drawLine(60, 100, 300, 280);
        p.drawLine(350, 90, 120, 300);
    }
    program.showOnCanvas(strokes);
    QWidget& main = test::windowOf(f);
    // The windows at their own places: sway centres each floating window, so
    // windows of one size lie over each other, the last shown on top.
    Plain behind("behind", main.size());
    behind.show();
    const QRect inner = test::innerInWindow(f.Picture1);
    TranslucentPunch bare(strokes, inner.topLeft(), main.size());
    bare.show();
    settle(300);
    const QRect window = placed("Fenestrix Ver2.0"), bareWindow = placed("translucent punch");
    if (window.isNull() || window != bareWindow || window != placed("behind")) {
        state.SkipWithError("sway did not put the windows over each other");
        return;
    }
    const QPoint probe = window.topLeft() + inner.topLeft() + QPoint(200, 60);
    const QPoint button = window.topLeft() + test::widgetOf(f.Command6).geometry().center();
    const auto isBehind = [](QRgb c) { return c == Behind; };
    const auto notBehind = [](QRgb c) { return c != Behind; };
    // Each turn, the window clicked on top; clock from the click to the
    // first screenshot that shows the window behind through the hole.
    const auto punchOnce = [&](const QString& title, const std::function<void()>& reset) -> double {
        reset();
        // On top, the window behind right under it.
        swaymsg("[title=\"behind\"] focus");
        swaymsg(QString("[title=\"%1\"] focus").arg(title));
        if (!seenWhen(probe, notBehind))
            return -1;
        settle(100);
        SeatClick click;
        const auto start = click.at(button);
        const std::optional<Clock::time_point> seen = seenWhen(probe, isBehind);
        return seen ? std::chrono::duration<double, std::milli>(*seen - start).count() : -1;
    };
    for (auto _ : state) {
        std::vector<double> ours, floorMs;
        // A hole that does not show ends the repetition at once.
        for (int i = 0; i < 9 && (ours.empty() || std::min(ours.back(), floorMs.back()) >= 0); ++i) {
            ours.push_back(punchOnce("Fenestrix Ver2.0", [&] { Command1_Click(f); }));
            floorMs.push_back(punchOnce("translucent punch", [&] { bare.reset(); }));
        }
        if (std::min(ours.back(), floorMs.back()) < 0) {
            state.SkipWithError("a hole did not show");
            break;
        }
        state.SetIterationTime(median(ours) / 1000);
        state.counters["punch_ms"] = median(ours);
        state.counters["floor_ms"] = median(floorMs);
        state.counters["ratio_to_floor"] = median(ours) / median(floorMs);
    }
    Command1_Click(f);
}
BENCHMARK(WaylandPunch)->Apply(onceTimedByHand);

}  // namespace
}  // namespace fx::bench

#include "wayland_capture_bench.moc"
