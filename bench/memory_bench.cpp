// Peak resident memory of opening a picture, in a child process, against its
// floor: the decoded picture (4 bytes a pixel) on top of what the same child
// held before the open.
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <map>

#include "bench_support.h"

namespace fx::bench {
namespace {

// The numbers travel as benchmark arguments and go into the file names.
enum class Kind { Jpeg, Bmp24, Bmp8, JpegGrey };

// The pictures, written once a run.
QString pictureFile(Kind kind, int w, int h)
{
    // Static, so the files last over all the benchmark's runs and the directory is removed when
    // the process ends.
    static QTemporaryDir dir;
    static std::map<std::tuple<Kind, int, int>, QString> made;
    auto it = made.find({kind, w, h});
    if (it != made.end())
        return it->second;
    QImage image = gradient(w, h);
    const char* format = kind == Kind::Jpeg || kind == Kind::JpegGrey ? "jpeg" : "bmp";
    if (kind == Kind::Bmp24)
        image = image.convertToFormat(QImage::Format_RGB888);
    if (kind == Kind::JpegGrey)
        image = image.convertToFormat(QImage::Format_Grayscale8);
    // One byte a pixel and a palette: 8000 x 6000 has 48 million bytes of pixels here, against 192
    // million once decoded at 4 bytes each.
    if (kind == Kind::Bmp8)
        image = image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
    // The kind's number keeps files of one size and format apart: 8000x6000-0.jpeg is the colour
    // JPEG, 8000x6000-3.jpeg the grey one.
    const QString path = dir.path() + QString("/%1x%2-%3.%4").arg(w).arg(h).arg(static_cast<int>(kind)).arg(format);
    QImageWriter writer(path, format);
    if (kind == Kind::Jpeg || kind == Kind::JpegGrey)
        writer.setQuality(90);
    // An empty path tells the caller of the failure. It is not remembered, so a later call tries
    // again.
    if (!writer.write(image))
        return {};
    return made[{kind, w, h}] = path;
}

// In MiB; a negative value means that the child gave no result.
struct Resident {
    double beforeMib = -1, peakMib = -1;
};

// Each measurement needs a fresh process, because the peak the kernel keeps for a process does not
// fall when memory is released: a second open would inherit the first one's peak.
Resident childRun(const QString& mode, const QString& path)
{
    QProcess child;
    child.start(MEMORY_CHILD_EXE, {mode, path});
    // Two minutes at most. A child that could not start fails here too, and one that could not
    // load the picture ends with a code other than 0.
    if (!child.waitForFinished(120'000) || child.exitCode() != 0)
        return {};
    const QStringList kib = QString::fromLatin1(child.readAllStandardOutput()).split(' ', Qt::SkipEmptyParts);
    if (kib.size() != 2)
        return {};
    return {kib[0].toDouble() / 1024, kib[1].toDouble() / 1024};
}

void OpenMemory(benchmark::State& state)
{
    const auto kind = static_cast<Kind>(state.range(0));
    const int w = static_cast<int>(state.range(1)), h = static_cast<int>(state.range(2));
    const QString path = pictureFile(kind, w, h);
    if (path.isEmpty()) {
        state.SkipWithError("the picture could not be written");
        return;
    }
    state.SetLabel(QString("%1 %2x%3")
                       .arg(kind == Kind::Jpeg    ? "JPEG"
                            : kind == Kind::Bmp24 ? "BMP 24-bit"
                            : kind == Kind::Bmp8  ? "BMP 8-bit"
                                                  : "JPEG grey")
                       .arg(w)
                       .arg(h)
                       .toStdString());
    // For 8000 x 6000 this is 192000000 bytes, about 183.1 MiB.
    const double decodedMib = static_cast<double>(w) * h * 4 / (1024 * 1024);
    for (auto _ : state) {
        const Resident open = childRun("open", path);
        const Resident load = childRun("load", path);
        const Resident reopen = childRun("reopen", path);
        // Also catches a child that could not read its own peak: it prints -1, which is still
        // negative after the division.
        if (open.peakMib < 0 || load.peakMib < 0 || reopen.peakMib < 0) {
            state.SkipWithError("the child failed");
            return;
        }
        state.counters["decoded_mib"] = decodedMib;
        state.counters["open_before_mib"] = open.beforeMib;
        state.counters["open_peak_mib"] = open.peakMib;
        // With 100 MiB before, a peak of 300 and 183.1 decoded, the extra is 16.9 MiB, the ratio
        // to the floor 1.06 and the growth 1.09 times the decoded picture.
        state.counters["open_extra_mib"] = open.peakMib - open.beforeMib - decodedMib;
        state.counters["ratio_to_floor"] = open.peakMib / (open.beforeMib + decodedMib);
        state.counters["ratio_of_growth_to_decoded"] = (open.peakMib - open.beforeMib) / decodedMib;
        // The loader without windows, which tells its share of the growth from that of showing the
        // picture.
        state.counters["load_only_growth_mib"] = load.peakMib - load.beforeMib;
        // Opening a second picture while the first is shown: the first stays
        // until the second has loaded.
        state.counters["reopen_growth_to_decoded"] = (reopen.peakMib - reopen.beforeMib) / decodedMib;
    }
}
// The time reported spans three child processes with their waits, so the counters are the result
// here. One iteration is enough, as each child is a whole run.
BENCHMARK(OpenMemory)
    ->ArgNames({"kind", "w", "h"})
    ->Args({static_cast<int>(Kind::Jpeg), 8000, 6000})
    ->Args({static_cast<int>(Kind::Jpeg), 10000, 10000})
    ->Args({static_cast<int>(Kind::Bmp24), 8000, 6000})
    ->Args({static_cast<int>(Kind::Bmp8), 8000, 6000})
    ->Args({static_cast<int>(Kind::Bmp8), 10000, 10000})
    ->Args({static_cast<int>(Kind::JpegGrey), 8000, 6000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark* b) { withMinMax(b); });

}  // namespace
}  // namespace fx::bench
