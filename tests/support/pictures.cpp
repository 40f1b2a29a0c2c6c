/*
 * Makes and stores the pictures that tests feed in, and builds and compares the images they
 * expect. Pictures read back, test blocks and expected canvases all come out as Format_RGB32, so
 * differences can compare raw pixel values between them. fittedCanvas takes its centring and
 * sampling from CentreOffset and nearestIndices instead of doing its own arithmetic.
 */
#include "support/pictures.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "frame/units.h"
#include "platform/image/stretch.h"

namespace fx::test {

std::string tempFolder()
{
    // The static list keeps each QTemporaryDir alive after the call, since its destructor deletes
    // the folder.
    static std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    dirs.push_back(std::make_unique<QTemporaryDir>());
    return dirs.back()->path().toStdString();
}

QByteArray readFile(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    // An empty file gives the same result as one that cannot be opened.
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
        // Even at quality 100 a JPEG is lossy, so compare with readPicture's result, not with the
        // image passed in.
        image.save(QString::fromStdString(path), format, 100);
        return path;
    }
    // Qt reads GIF but does not write it.
    const QString bmp = QString::fromStdString(path + ".bmp");
    image.save(bmp, "BMP");
    // The prefix makes the output a GIF whatever the name's extension. execute returns only once
    // the tool has ended, so the BMP can then go.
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
            // With blocks of 10, pixel (25, 5) has bx 2 and by 0, which gives the colour (126, 40,
            // 122).
            image.setPixel(x, y, qRgb((bx * 53 + 20) % 256, (by * 97 + 40) % 256, ((bx + by) * 31 + 60) % 256));
        }
    return image;
}

QImage fittedCanvas(QSize inner, const QImage& source, int fitWidth, int fitHeight)
{
    QImage out(inner, QImage::Format_RGB32);
    out.fill(qRgb(255, 255, 255));
    const int x0 = CentreOffset(inner.width(), fitWidth), y0 = CentreOffset(inner.height(), fitHeight);
    const std::vector<int> xs = nearestIndices(fitWidth, 0, source.width());
    const std::vector<int> ys = nearestIndices(fitHeight, 0, source.height());
    // A fitted picture larger than the canvas is cropped by the bounds check.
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
    // The count takes in every differing pixel, but only the first in row order is described.
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x)
            if (actual.pixel(x, y) != expected.pixel(x, y) && count++ == 0)
                first = "first at " + std::to_string(x) + ", " + std::to_string(y) + ": " +
                        QString::number(actual.pixel(x, y), 16).toStdString() + " vs " +
                        QString::number(expected.pixel(x, y), 16).toStdString();
    return count ? std::to_string(count) + " pixels differ, " + first : std::string();
}

}  // namespace fx::test
