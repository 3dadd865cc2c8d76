// The client's style draws what Fusion draws; the overflow icon it hands out late is the same
// picture Fusion gives.
#include "ui/ClientStyle.h"

#include <QImage>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <memory>

namespace corvid {
namespace {

TEST(ClientStyleTest, IconsArePicturesOfFusion) {
    ClientStyle style;
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    ASSERT_NE(fusion, nullptr);
    EXPECT_EQ(style.baseStyle()->name(), fusion->name());
    for (QStyle::StandardPixmap which :
         {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton,
          QStyle::SP_TitleBarCloseButton, QStyle::SP_DialogOkButton}) {
        const QIcon ours = style.standardIcon(which);
        const QIcon theirs = fusion->standardIcon(which);
        EXPECT_EQ(ours.isNull(), theirs.isNull()) << which;
        EXPECT_EQ(ours.availableSizes(), theirs.availableSizes()) << which;
        for (int side : {8, 16, 32}) {
            const QImage a = ours.pixmap(side, side).toImage();
            const QImage b = theirs.pixmap(side, side).toImage();
            EXPECT_FALSE(a.isNull()) << which << " " << side;
            EXPECT_EQ(a, b) << which << " " << side;
        }
    }
}

} // namespace
} // namespace corvid
