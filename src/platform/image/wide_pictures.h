#pragma once
// PNG and TIFF files of 16 bits a channel, read a row at a time straight into
// the canvas's 32-bit pixels: Qt's readers would hold the picture at 8 bytes a
// pixel besides them.
#include <QIODevice>
#include <QImage>

namespace fx {

// Whether Qt reads a picture into `format`, which held whole would take twice
// the memory of the canvas's pixels.
bool isWide(QImage::Format format);

// Reads the PNG in `file` into `flat`, RGB32 and of the picture's size, a row
// at a time, each row made what Qt's reader and the flattening would make of
// it. False where libpng finds the file broken.
bool readWidePng(QIODevice& file, QImage& flat);

enum class WideRead { Read, Broken, OtherLayout };

// The same for a TIFF in colour of 16 bits a sample, in strips, its samples
// side by side, which Qt reads into `format`; another layout is left to Qt's
// reader.
WideRead readWideTiff(QIODevice& file, QImage::Format format, QImage& flat);

}  // namespace fx
