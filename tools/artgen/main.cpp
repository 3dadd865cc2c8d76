// corvid-artgen OUTPUT_DIR: draws every picture, icon and sound the client loads by name, and
// the terms text, into the program folder. corvid-artgen --banners DIR: the banners that
// corvid-server's web side rotates. Everything is made here; nothing is downloaded.
#include "Artwork.h"
#include "Banners.h"
#include "ImageFiles.h"
#include "Sounds.h"
#include "Terms.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>

using namespace corvid::artgen;

namespace {

// Pixels that are mostly transparent become the key colour, the rest opaque, so that the
// window region cut from the key has clean edges.
QImage Keyed(const QImage& image) {
    QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(argb.scanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            const int a = qAlpha(row[x]);
            row[x] =
                a < 128 ? qRgb(255, 0, 255) : qRgb(qRed(row[x]), qGreen(row[x]), qBlue(row[x]));
        }
    }
    return argb;
}

bool WriteArtwork(const Artwork& art, const QString& root) {
    const QString path = root + "/" + art.path;
    QDir().mkpath(QFileInfo(path).absolutePath());
    switch (art.kind) {
    case Artwork::Kind::Icon: {
        QList<QImage> sizes;
        for (int side : art.iconSizes)
            sizes << RenderSquare(art, side);
        return WriteIco(sizes, path);
    }
    case Artwork::Kind::KeyedBitmap:
        return WriteBmp24(Keyed(Render(art, 1)), path);
    case Artwork::Kind::Bitmap:
        return WriteBmp32(Render(art, 1), path) &&
               WriteBmp32(Render(art, 2), DoubleDensityName(path));
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // Drawing text needs the font database of a GUI application, but never a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc == 3 && QString::fromLocal8Bit(argv[1]) == "--banners") {
        const QString folder = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
        const QStringList banners = WriteBanners(folder);
        if (banners.size() != 3) {
            std::fprintf(stderr, "corvid-artgen: cannot write the banners in %s\n",
                         qPrintable(folder));
            return 1;
        }
        std::printf("corvid-artgen: %d banners in %s\n", static_cast<int>(banners.size()), qPrintable(folder));
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: corvid-artgen OUTPUT_DIR | --banners DIR\n");
        return 2;
    }
    const QString root = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    int failures = 0;
    int written = 0;
    for (const Artwork& art : AllArtwork()) {
        if (WriteArtwork(art, root)) {
            ++written;
        } else {
            ++failures;
            std::fprintf(stderr, "corvid-artgen: cannot write %s\n", qPrintable(art.path));
        }
    }
    const QStringList sounds = WriteSounds(root);
    written += static_cast<int>(sounds.size());
    failures += 4 - static_cast<int>(sounds.size());
    if (WriteTerms(root))
        ++written;
    else
        ++failures;
    if (failures > 0)
        return 1;
    std::printf("corvid-artgen: %d files in %s\n", written, qPrintable(root));
    return 0;
}
