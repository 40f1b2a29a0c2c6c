// The capture on a Wayland desktop (run inside scripts/with-wayland.sh) against
// its floor: one call of the desktop's screenshot portal and the reading of the
// picture it wrote, as the least any program must do to see the screen there.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QUrl>

#include "bench_support.h"
#include "capture/capture.h"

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

}  // namespace
}  // namespace fx::bench

#include "wayland_capture_bench.moc"
