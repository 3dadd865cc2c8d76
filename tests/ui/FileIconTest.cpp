// Icons read from their file per size: the sizes a window sends to the display, the picture
// chosen for each request, and files that cannot be read.
#include "ui/FileIcon.h"

#include "tools/artgen/ImageFiles.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace corvid {
namespace {

// Each size in its own colour, so a pixel tells which picture was read.
QImage Square(int side, QRgb colour) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

class FileIconTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath("three.ico");
        ASSERT_TRUE(artgen::WriteIco({Square(16, qRgb(255, 0, 0)), Square(32, qRgb(0, 255, 0)),
                                      Square(256, qRgb(0, 0, 255))},
                                     path_));
    }
    QTemporaryDir dir_;
    QString path_;
};

TEST_F(FileIconTest, OffersEverySizeAndReadsTheBestFit) {
    const QIcon icon = FileIcon(path_);
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {256, 256}}));

    struct Case {
        int asked;
        int side;
        QRgb colour;
    };
    const Case cases[] = {
        {16, 16, qRgb(255, 0, 0)},   // exact
        {24, 24, qRgb(0, 255, 0)},   // the next larger, scaled down
        {32, 32, qRgb(0, 255, 0)},   // exact
        {48, 48, qRgb(0, 0, 255)},   // the next larger, scaled down
        {256, 256, qRgb(0, 0, 255)}, // exact
        {512, 256, qRgb(0, 0, 255)}, // never enlarged
        {8, 8, qRgb(255, 0, 0)},     // the smallest, scaled down
    };
    for (const Case& c : cases) {
        const QImage image = icon.pixmap(QSize(c.asked, c.asked), 1.0).toImage();
        ASSERT_EQ(image.size(), QSize(c.side, c.side)) << c.asked;
        EXPECT_EQ(image.pixel(c.side / 2, c.side / 2), c.colour) << c.asked;
        EXPECT_EQ(icon.actualSize(QSize(c.asked, c.asked)), QSize(c.side, c.side)) << c.asked;
    }
    // A disabled picture is made from the normal one, not left out.
    EXPECT_FALSE(icon.pixmap(QSize(16, 16), 1.0, QIcon::Disabled).isNull());
}

TEST_F(FileIconTest, KeepsReadingTheFileAndSurvivesItsLoss) {
    const QIcon icon = FileIcon(path_);
    QWidget window;
    window.setWindowIcon(icon);
    EXPECT_EQ(window.windowIcon().availableSizes().size(), 3);
    // Nothing was kept decoded: the file is read again, and without it there is no picture.
    ASSERT_TRUE(QFile::remove(path_));
    EXPECT_TRUE(icon.pixmap(QSize(16, 16), 1.0).isNull());
}

TEST_F(FileIconTest, NothingIsReadBeforeTheIconIsFirstAskedFor) {
    const QString later = dir_.filePath("later.ico");
    const QIcon icon = FileIcon(later);
    ASSERT_TRUE(QFile::copy(path_, later));
    EXPECT_FALSE(icon.isNull());
    EXPECT_EQ(icon.availableSizes().size(), 3);
}

TEST_F(FileIconTest, AFileThatIsNoPictureGivesANullIcon) {
    EXPECT_TRUE(FileIcon(dir_.filePath("missing.ico")).isNull());
    QFile junk(dir_.filePath("junk.ico"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not an icon at all");
    junk.close();
    EXPECT_TRUE(FileIcon(junk.fileName()).isNull());
}

} // namespace
} // namespace corvid
