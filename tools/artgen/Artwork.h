// Every picture and icon the client loads by name, and how each is drawn.
#pragma once

#include <QList>
#include <QPainter>
#include <QSize>
#include <QString>

#include <functional>

namespace corvid::artgen {

struct Artwork {
    enum class Kind { Bitmap, KeyedBitmap, Icon };
    QString path; // under the program folder, e.g. "images/tree/UP.BMP"
    QSize size;   // logical pixels; icons list their sizes below instead
    Kind kind = Kind::Bitmap;
    std::function<void(QPainter&, const QRectF&)> draw;
    QList<int> iconSizes = {};
};

QList<Artwork> AllArtwork();

// Renders at a device pixel ratio (1 or 2) onto a transparent image.
QImage Render(const Artwork& art, int scale);
QImage RenderSquare(const Artwork& art, int side);

} // namespace corvid::artgen
