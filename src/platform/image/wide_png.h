#pragma once
// PNG files of 16 bits a channel, read a row at a time straight into the
// canvas's 32-bit pixels: Qt's reader would hold the picture at 8 bytes a
// pixel besides them.
#include <QIODevice>
#include <QImage>

namespace fx {

// Whether Qt reads a PNG into `format`, which a picture held whole at its
// bytes a pixel would take twice the memory of the canvas's pixels for.
bool isWide(QImage::Format format);

// Reads the PNG in `file` into `flat`, RGB32 and of the picture's size, a row
// at a time, each row made what Qt's reader and the flattening would make of
// it. False where libpng finds the file broken.
bool readWidePng(QIODevice& file, QImage& flat);

}  // namespace fx
