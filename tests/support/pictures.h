#pragma once
// Picture files and images for tests, and comparing images: no display, so display-free tests use them too.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <string>

namespace fx::test {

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

// What a canvas of `inner` pixels shows after `source` is stretched, nearest
// pixel, into a `fit` rectangle centred in it on white.
QImage fittedCanvas(QSize inner, const QImage& source, int fitWidth, int fitHeight);
// Where two images differ, as a short report; empty when they are equal.
std::string differences(const QImage& actual, const QImage& expected);

}  // namespace fx::test
