#include "ui/CTermsDlg.h"

#include "DialogHarness.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace corvid {
namespace {

class CTermsDlgTest : public ::testing::Test {
  protected:
    template <typename T> static T* Child(CTermsDlg& dialog, const char* name) {
        return dialog.findChild<T*>(name);
    }
    test::DialogHarness harness_;
};

TEST_F(CTermsDlgTest, ShowsTheTermsFileReadOnlyInTimes) {
    harness_.WriteAsset("terms/tos.txt", "House rules\nBe kind to each other. \xE2\x9C\x93\n");
    CTermsDlg dialog(harness_.Ui(), nullptr);
    dialog.show();
    auto* terms = Child<QTextEdit>(dialog, "terms");
    EXPECT_EQ(terms->toPlainText(),
              QString::fromUtf8("House rules\nBe kind to each other. \u2713\n"));
    EXPECT_TRUE(terms->isReadOnly());
    EXPECT_EQ(terms->font().family(), "Times New Roman");
    EXPECT_EQ(dialog.windowTitle(), "Terms and Conditions");
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(Child<QPushButton>(dialog, "next")->text(), "Next >>");
}

TEST_F(CTermsDlgTest, NextOnlyWhileAcceptedAndFocusMovesToIt) {
    CTermsDlg dialog(harness_.Ui(), nullptr); // no terms file: an empty box, no harm
    dialog.show();
    EXPECT_TRUE(Child<QTextEdit>(dialog, "terms")->toPlainText().isEmpty());
    auto* accept = Child<QCheckBox>(dialog, "accept");
    auto* next = Child<QPushButton>(dialog, "next");
    EXPECT_FALSE(next->isEnabled());
    accept->click();
    EXPECT_TRUE(next->isEnabled());
    EXPECT_EQ(dialog.focusWidget(), next);
    accept->click();
    EXPECT_FALSE(next->isEnabled());
    accept->click();
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(CTermsDlgTest, CancelRejects) {
    CTermsDlg dialog(harness_.Ui(), nullptr);
    dialog.show();
    Child<QCheckBox>(dialog, "accept")->click();
    QTest::mouseClick(Child<QPushButton>(dialog, "cancel"), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

} // namespace
} // namespace corvid
