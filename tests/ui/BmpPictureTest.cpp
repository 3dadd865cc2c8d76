// Artwork pictures read as bitmaps first, their double-density twins, and the strip that paints
// one stretched over itself.
#include "ui/BmpPicture.h"
#include "ui/StretchedPicture.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvid {
namespace {

// Left half red, right half blue.
QImage TwoColours(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (int y = 0; y < size.height(); ++y)
        for (int x = size.width() / 2; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(0, 0, 255));
    return image;
}

TEST(BmpPictureTest, ReadsBitmapsAndFallsBackToWhatTheFileIs) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QImage picture = TwoColours({8, 4});
    ASSERT_TRUE(picture.save(dir.filePath("real.BMP"), "BMP"));
    ASSERT_TRUE(picture.save(dir.filePath("png-inside.bmp"), "PNG"));
    for (const char* name : {"real.BMP", "png-inside.bmp"}) {
        const QImage read = ReadBmpPicture(dir.filePath(name));
        ASSERT_EQ(read.size(), QSize(8, 4)) << name;
        EXPECT_EQ(read.pixel(0, 0), qRgb(255, 0, 0)) << name;
        EXPECT_EQ(read.pixel(7, 3), qRgb(0, 0, 255)) << name;
        EXPECT_EQ(BmpPixmap(dir.filePath(name)).size(), QSize(8, 4)) << name;
    }
    EXPECT_TRUE(ReadBmpPicture(dir.filePath("missing.bmp")).isNull());
    ASSERT_TRUE(QFile(dir.filePath("junk.bmp")).open(QIODevice::WriteOnly));
    EXPECT_TRUE(BmpPixmap(dir.filePath("junk.bmp")).isNull());
}

TEST(BmpPictureTest, DoubleDensityTwinsTakeTheirMarkBeforeTheSuffix) {
    const std::pair<const char*, const char*> cases[] = {
        {"images/status/topstat.bmp", "images/status/topstat@2x.bmp"},
        {"images/tree/UP.BMP", "images/tree/UP@2x.BMP"},
        {"images/noext", "images/noext@2x"},
    };
    for (const auto& [path, twin] : cases)
        EXPECT_EQ(DoubleDensityPath(QString::fromLatin1(path)), QString::fromLatin1(twin)) << path;
}

TEST(StretchedPictureTest, PaintsThePictureOverItsWholeArea) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(TwoColours({40, 10}).save(dir.filePath("strip.bmp"), "BMP"));
    StretchedPicture strip(dir.filePath("strip.bmp"));
    strip.resize(200, 30); // wider and taller than the picture
    const QImage shown = strip.grab().toImage();
    ASSERT_EQ(shown.size(), QSize(200, 30));
    EXPECT_EQ(shown.pixel(2, 2), qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(90, 27), qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(110, 2), qRgb(0, 0, 255));
    EXPECT_EQ(shown.pixel(197, 27), qRgb(0, 0, 255));

    // Without its picture it paints nothing over the window's background.
    StretchedPicture bare(dir.filePath("missing.bmp"));
    bare.resize(50, 10);
    const QImage empty = bare.grab().toImage();
    EXPECT_NE(empty.pixel(2, 2), qRgb(255, 0, 0));
    EXPECT_NE(empty.pixel(47, 7), qRgb(0, 0, 255));
}

} // namespace
} // namespace corvid
