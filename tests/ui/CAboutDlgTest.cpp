#include "ui/CAboutDlg.h"

#include "DialogHarness.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace corvid {
namespace {

TEST(CAboutDlgTest, ShowsTheTitleAndTheCreditLineOfTheTextTable) {
    for (bool branded : {false, true}) {
        CTextTable texts;
        if (branded) {
            texts.SetText(99, "Rookery Chat");
            texts.SetText(134, "About Rookery");
            texts.SetText(135, "Made by the rooks.");
        }
        test::DialogHarness harness(texts);
        CAboutDlg dialog(harness.Ui(), nullptr);
        dialog.show();
        EXPECT_TRUE(dialog.isModal());
        EXPECT_EQ(dialog.windowTitle().toStdString(), texts.Text(134));
        EXPECT_EQ(dialog.findChild<QLabel*>("title")->text().toStdString(), texts.Title());
        EXPECT_EQ(dialog.findChild<QLabel*>("credit")->text().toStdString(), texts.Text(135));
    }
}

} // namespace
} // namespace corvid
