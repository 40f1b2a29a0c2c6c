// The pictures that make many holes: screentone, ordered and error-diffused
// dithers, 256-colour GIFs and 1-bit scans, made here with ImageMagick from
// its own sample picture (logo:) at the canvas's size. For each: the rectangles of
// the shape, the punch, and the longest the X server took to answer another
// client (a round trip every 5 ms) from the punch until a reset after it has
// settled. Where the holes are cut and the shape is over the limit, the punch
// is refused (`refused` 1, the time includes answering the message) and the
// server is given nothing.
#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include "bench_support.h"
#include "holes/punch.h"
#include "support/stall_watch.h"

namespace fx::bench {
namespace {

struct Kind {
    const char* name;
    QStringList convert;  // ImageMagick's options after the resize
    const char* format;
};

const Kind kinds[] = {
    {"screentone (halftone 6x6)", {"-colorspace", "Gray", "-ordered-dither", "h6x6a"}, "png"},
    {"ordered dither 8x8, black and white", {"-colorspace", "Gray", "-ordered-dither", "o8x8"}, "png"},
    // Darkened first, so that the palette holds black, as a dark GIF's does.
    {"256-colour GIF, Floyd-Steinberg", {"-level", "25%,100%", "-dither", "FloydSteinberg", "-colors", "256"}, "gif"},
    {"1-bit scan, dithered", {"-colorspace", "Gray", "-monochrome"}, "png"},
    {"1-bit scan, line art", {"-colorspace", "Gray", "-threshold", "50%"}, "png"},
};

QImage made(const Kind& kind, QSize size)
{
    static QTemporaryDir dir;
    const QString file = dir.filePath(QString("picture.") + kind.format);
    QStringList args{"logo:", "-resize", QString("%1x%2!").arg(size.width()).arg(size.height())};
    args << kind.convert << file;
    QProcess::execute("convert", args);
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

void Pictures(benchmark::State& state)
{
    const Kind& kind = kinds[state.range(0)];
    const int w = static_cast<int>(state.range(1));
    ShownProgram program(w, w == 1920 ? 1080 : 325);
    MainForm& f = program.Form1;
    const QImage image = made(kind, program.canvas());
    program.showOnCanvas(image);
    test::StallWatch watch;
    for (auto _ : state) {
        watch.longest();
        // A refusal says why, with the number of pieces, in a message box,
        // which is answered at once.
        bool refused = false;
        double refusedRects = 0;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                refused = true;
                const QRegularExpressionMatch n = QRegularExpression("([0-9,]+) 個の長方形").match(box->text());
                refusedRects = n.captured(1).remove(',').toDouble();
                box->reject();
            }
        });
        answer.start(20);
        const auto start = std::chrono::steady_clock::now();
        Command6_Click(f);
        const double punchMs = msSince(start);
        answer.stop();
        state.SetIterationTime(punchMs / 1000);
        settle(400);
        const std::optional<std::vector<Rect>> shape = test::programShape(f);
        Command1_Click(f);
        settle(400);
        state.counters["punch_ms"] = punchMs;
        state.counters["longest_stall_ms"] = watch.longest();
        state.counters["refused"] = refused ? 1 : 0;
        state.counters["rects"] = shape ? static_cast<double>(shape->size()) : refusedRects;
    }
    state.SetLabel(kind.name);
}
// At the smallest canvas and at 1920x1080.
BENCHMARK(Pictures)->ArgNames({"kind", "w"})->ArgsProduct({{0, 1, 2, 3, 4}, {430, 1920}})->Apply(onceTimedByHand);

}  // namespace
}  // namespace fx::bench
