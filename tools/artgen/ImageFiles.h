// Writers for the picture formats the client loads by name: 32-bit BMP that keeps its alpha,
// plain 24-bit BMP for colour-keyed skins, and multi-size ICO.
#pragma once

#include <QImage>
#include <QList>
#include <QString>

namespace corvid::artgen {

// A BITMAPV5 file with an alpha mask, so the antialiased edges survive; Qt and other
// readers take the alpha from it.
bool WriteBmp32(const QImage& image, const QString& path);

// No alpha: every pixel is opaque (skins cut out by a key colour).
bool WriteBmp24(const QImage& image, const QString& path);

// One 32-bit entry per image, with the AND mask set where a pixel is fully transparent.
bool WriteIco(const QList<QImage>& images, const QString& path);

// "images/tree/UP.BMP" -> "images/tree/UP@2x.BMP", where Qt looks for the double-density
// variant of a picture.
QString DoubleDensityName(const QString& path);

} // namespace corvid::artgen
