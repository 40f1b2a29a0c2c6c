// Peak resident memory of opening a picture, in a child process, against its
// floor measured in another: the idle program, shown, holding a 32-bit picture
// of the same size.
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <map>

#include "bench_support.h"

namespace fx::bench {
namespace {

// Every format and depth the loader takes that Qt decodes at another size a
// pixel than the canvas's 4 bytes, or with alpha, and the 32-bit ones.
enum class Kind {
    Jpeg,
    JpegGrey,
    Bmp24,
    Bmp8,
    Bmp1,
    Png8,
    PngAlpha8,
    PngPalette,
    PngGrey8,
    PngGrey16,
    Png1,
    Png16,
    PngAlpha16,
    Png16Interlaced,
    Gif,
    TiffPalette,
    Tiff8,
    Tiff16,
    Webp,
    WebpAlpha,
    WebpLossless,
};

struct KindInfo {
    const char* label;
    const char* format;  // Qt's writer's name, or the ImageMagick one after a PNG
    QImage::Format pixels;
    bool alpha = false;
    bool magick = false;
    int quality = 90;  // 100 writes a WebP without loss
};

KindInfo info(Kind kind)
{
    switch (kind) {
    case Kind::Jpeg: return {"JPEG", "jpeg", QImage::Format_RGB32};
    case Kind::JpegGrey: return {"JPEG grey", "jpeg", QImage::Format_Grayscale8};
    case Kind::Bmp24: return {"BMP 24-bit", "bmp", QImage::Format_RGB888};
    case Kind::Bmp8: return {"BMP 8-bit", "bmp", QImage::Format_Indexed8};
    case Kind::Bmp1: return {"BMP 1-bit", "bmp", QImage::Format_Mono};
    case Kind::Png8: return {"PNG 8-bit", "png", QImage::Format_RGB32};
    case Kind::PngAlpha8: return {"PNG 8-bit alpha", "png", QImage::Format_ARGB32, true};
    case Kind::PngPalette: return {"PNG palette", "png", QImage::Format_Indexed8};
    case Kind::PngGrey8: return {"PNG grey 8-bit", "png", QImage::Format_Grayscale8};
    case Kind::PngGrey16: return {"PNG grey 16-bit", "png", QImage::Format_Grayscale16};
    case Kind::Png1: return {"PNG 1-bit", "png", QImage::Format_Mono};
    case Kind::Png16: return {"PNG 16-bit", "png", QImage::Format_RGBX64};
    case Kind::PngAlpha16: return {"PNG 16-bit alpha", "png", QImage::Format_RGBA64, true};
    case Kind::Png16Interlaced: return {"PNG 16-bit interlaced", "PNG48", QImage::Format_RGBX64, false, true};
    case Kind::Gif: return {"GIF", "GIF", QImage::Format_Indexed8, false, true};
    case Kind::TiffPalette: return {"TIFF palette", "tiff", QImage::Format_Indexed8};
    case Kind::Tiff8: return {"TIFF 8-bit", "tiff", QImage::Format_RGB32};
    case Kind::Tiff16: return {"TIFF 16-bit", "tiff", QImage::Format_RGBX64};
    case Kind::Webp: return {"WebP", "webp", QImage::Format_RGB32};
    case Kind::WebpAlpha: return {"WebP alpha", "webp", QImage::Format_ARGB32, true};
    case Kind::WebpLossless: return {"WebP lossless alpha", "webp", QImage::Format_ARGB32, true, false, 100};
    }
    return {};
}

// The pictures, written once a run.
QString pictureFile(Kind kind, int w, int h)
{
    static QTemporaryDir dir;
    static std::map<std::tuple<Kind, int, int>, QString> made;
    auto it = made.find({kind, w, h});
    if (it != made.end())
        return it->second;
    const KindInfo k = info(kind);
    QImage image = gradient(w, h);
    if (k.alpha) {
        image = image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x)
                line[x] = (line[x] & 0xffffffU) | (static_cast<QRgb>((x + y) & 255) << 24);
        }
    }
    image = image.convertToFormat(k.pixels, Qt::ThresholdDither | Qt::AvoidDither);
    const QString path = dir.path() + QString("/%1x%2-%3").arg(w).arg(h).arg(static_cast<int>(kind));
    if (k.magick) {
        // Qt writes neither GIF nor interlaced PNG.
        if (!image.save(path + ".png", "png") ||
            QProcess::execute("convert", {path + ".png", "-interlace", kind == Kind::Gif ? "none" : "PNG",
                                          QString("%1:%2").arg(k.format, path)}) != 0)
            return {};
        QFile::remove(path + ".png");
    } else {
        QImageWriter writer(path, k.format);
        writer.setQuality(k.quality);
        if (!writer.write(image))
            return {};
    }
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
    state.SetLabel(QString("%1 %2x%3").arg(info(kind).label).arg(w).arg(h).toStdString());
    const double decodedMib = static_cast<double>(w) * h * 4 / (1024 * 1024);
    for (auto _ : state) {
        const Resident floor = childRun("floor", QString("%1x%2").arg(w).arg(h));
        const Resident open = childRun("open", path);
        const Resident load = childRun("load", path);
        const Resident reopen = childRun("reopen", path);
        if (floor.peakMib < 0 || open.peakMib < 0 || load.peakMib < 0 || reopen.peakMib < 0) {
            state.SkipWithError("the child failed");
            return;
        }
        state.counters["decoded_mib"] = decodedMib;
        state.counters["floor_peak_mib"] = floor.peakMib;
        state.counters["open_before_mib"] = open.beforeMib;
        state.counters["open_peak_mib"] = open.peakMib;
        // The idle program with a 32-bit picture of the same size, shown.
        state.counters["ratio_to_floor"] = open.peakMib / floor.peakMib;
        state.counters["open_extra_mib"] = open.peakMib - floor.peakMib;
        state.counters["ratio_of_growth_to_decoded"] = (open.peakMib - open.beforeMib) / decodedMib;
        state.counters["load_only_growth_mib"] = load.peakMib - load.beforeMib;
        // Opening a second picture while the first is shown: the first stays
        // until the second has loaded.
        state.counters["reopen_growth_to_decoded"] = (reopen.peakMib - reopen.beforeMib) / decodedMib;
    }
}
BENCHMARK(OpenMemory)
    ->ArgNames({"kind", "w", "h"})
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (int kind = 0; kind <= static_cast<int>(Kind::WebpLossless); ++kind)
            b->Args({kind, 6000, 4000});
        // The loader's limit.
        b->Args({static_cast<int>(Kind::Png16), 10000, 10000});
        b->Args({static_cast<int>(Kind::Bmp8), 10000, 10000});
        withMinMax(b);
    })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace fx::bench
