// A picture followed by gigabytes of padding, or carrying an ancillary chunk
// of gigabytes, against the same picture bare: the time to load each (the
// median of 9 loads), the bytes read, and the peak resident memory of a
// child that loads it. The padding is a hole in a sparse file: it takes no
// room on the disk, and a reader of it reads zeros at memory speed. The
// files are removed at the end of the run.
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>

#include "bench_support.h"
#include "platform/image/picture.h"

namespace fx::bench {
namespace {

enum class Kind { GifPadded, PngChunk, JpegPadded, BmpPadded };

constexpr qint64 Gigabyte = qint64{1} << 30;

QByteArray bigEndian32(qint64 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    return b;
}

struct Files {
    QString bare, padded;
    qint64 paddedSize = 0;
};

// The bare picture and its padded copy, 200 x 150 (a GIF of some 4 KB).
Files filesOf(Kind kind, const QTemporaryDir& dir)
{
    const char* format = kind == Kind::GifPadded    ? "gif"
                         : kind == Kind::PngChunk   ? "png"
                         : kind == Kind::JpegPadded ? "jpeg"
                                                    : "bmp";
    Files files{dir.filePath(QString("bare.") + format), dir.filePath(QString("padded.") + format)};
    const QImage picture = gradient(200, 150).convertToFormat(QImage::Format_RGB888);
    // Qt writes no GIF: ImageMagick makes it.
    if (kind == Kind::GifPadded) {
        const QString bmp = dir.filePath("source.bmp");
        if (!picture.save(bmp) || QProcess::execute("convert", {bmp, files.bare}) != 0)
            return {};
    } else if (!QImageWriter(files.bare, format).write(picture)) {
        return {};
    }
    QFile in(files.bare);
    in.open(QIODevice::ReadOnly);
    const QByteArray bytes = in.readAll();
    QFile out(files.padded);
    out.open(QIODevice::WriteOnly);
    if (kind == Kind::PngChunk) {
        // Signature and header, then a text chunk of 2 GB (its data a hole,
        // its checksum not looked at), then the rest.
        const qint64 length = 2 * Gigabyte;
        out.write(bytes.left(33) + bigEndian32(length) + "tEXt");
        out.resize(out.size() + length);
        out.seek(out.size());
        out.write(QByteArray(4, '\0') + bytes.mid(33));
    } else {
        out.write(bytes);
        out.resize(out.size() + 3 * Gigabyte);
    }
    files.paddedSize = out.size();
    return files;
}

qint64 bytesRead()
{
    QFile io("/proc/self/io");
    io.open(QIODevice::ReadOnly);
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar: "))
            return line.mid(7).toLongLong();
    return -1;
}

// The peak resident memory of a child that loads the picture alone, in MiB.
double peakMib(const QString& path)
{
    QProcess child;
    child.start(MEMORY_CHILD_EXE, {"load", path});
    if (!child.waitForFinished(120'000) || child.exitCode() != 0)
        return -1;
    const QStringList kib = QString::fromLatin1(child.readAllStandardOutput()).split(' ', Qt::SkipEmptyParts);
    return kib.size() == 2 ? kib[1].toDouble() / 1024 : -1;
}

void Padding(benchmark::State& state)
{
    const auto kind = static_cast<Kind>(state.range(0));
    const QTemporaryDir dir;
    const Files files = filesOf(kind, dir);
    if (files.bare.isEmpty()) {
        state.SkipWithError("the picture could not be written");
        return;
    }
    state.SetLabel(kind == Kind::GifPadded    ? "GIF and 3 GB of zeros"
                   : kind == Kind::PngChunk   ? "PNG with a 2 GB text chunk"
                   : kind == Kind::JpegPadded ? "JPEG and 3 GB of zeros"
                                              : "BMP and 3 GB of zeros");
    for (auto _ : state) {
        const std::string bare = files.bare.toStdString(), padded = files.padded.toStdString();
        const double bareMs = medianMs(9, [&] { benchmark::DoNotOptimize(LoadPicture(bare)); });
        const qint64 before = bytesRead();
        const double paddedMs = medianMs(9, [&] { benchmark::DoNotOptimize(LoadPicture(padded)); });
        state.SetIterationTime(paddedMs / 1000);
        state.counters["bare_ms"] = bareMs;
        state.counters["padded_ms"] = paddedMs;
        state.counters["ratio_to_bare"] = paddedMs / bareMs;
        state.counters["padded_file_gib"] = static_cast<double>(files.paddedSize) / Gigabyte;
        state.counters["read_per_load_kib"] = static_cast<double>(bytesRead() - before) / 9 / 1024;
        state.counters["bare_peak_mib"] = peakMib(files.bare);
        state.counters["padded_peak_mib"] = peakMib(files.padded);
    }
}
BENCHMARK(Padding)->ArgNames({"kind"})->DenseRange(0, 3)->Apply(onceTimedByHand);

}  // namespace
}  // namespace fx::bench
