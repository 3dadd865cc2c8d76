#include "ui/COptionsDlg.h"

#include "DialogHarness.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace corvid {
namespace {

class COptionsDlgTest : public ::testing::Test {
  protected:
    COptionsDlgTest() {
        // A user who turned automatic connection off and chose an away message of their own.
        Settings settings = harness_.Messenger().Settings();
        settings.autoStartup = false;
        settings.aimAway = "gone fishing";
        EXPECT_TRUE(harness_.Store().SaveSettings(settings));
        harness_.Messenger().SetSettings(settings);
        dialog_ = std::make_unique<COptionsDlg>(harness_.Ui(), nullptr);
        dialog_->show();
    }
    template <typename T> T* Child(const char* name) { return dialog_->findChild<T*>(name); }
    void Click(const char* button) {
        QTest::mouseClick(Child<QPushButton>(button), Qt::LeftButton);
    }
    Settings Saved() { return harness_.Reread().LoadSettings(harness_.Messenger().Texts()); }

    test::DialogHarness harness_;
    std::unique_ptr<COptionsDlg> dialog_;
};

TEST_F(COptionsDlgTest, OpensOnTheGeneralPageWithTheSettings) {
    auto* tabs = Child<QTabWidget>("tabs");
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), "General");
    EXPECT_EQ(tabs->tabText(1), "AIM");
    EXPECT_EQ(tabs->tabText(2), "MSN");
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(dialog_->windowTitle(), "Options");

    EXPECT_FALSE(Child<QCheckBox>("autoConnect")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>("beepOnline")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>("beepMessage")->isChecked());
    EXPECT_FALSE(Child<QPushButton>("apply")->isEnabled());
    // No AIM or MSN client: their fields cannot be changed.
    EXPECT_EQ(Child<QLineEdit>("awayMessage")->text(), "gone fishing");
    EXPECT_FALSE(Child<QLineEdit>("awayMessage")->isEnabled());
    EXPECT_FALSE(Child<QLineEdit>("msnName")->isEnabled());
    for (const char* name : {"startupShortcut", "deleteStartupShortcut", "desktopShortcut",
                             "deleteDesktopShortcut", "changeFont"})
        EXPECT_NE(Child<QPushButton>(name), nullptr) << name;
}

TEST_F(COptionsDlgTest, ApplySavesTheSwitchesAndLeavesTheAwayMessage) {
    Child<QCheckBox>("autoConnect")->click();
    Child<QCheckBox>("beepMessage")->click();
    EXPECT_TRUE(Child<QPushButton>("apply")->isEnabled());
    // Even if the disabled field were changed, without an AIM client it is not saved.
    Child<QLineEdit>("awayMessage")->setText("something else");
    Click("apply");

    Settings saved = Saved();
    EXPECT_TRUE(saved.autoStartup);
    EXPECT_TRUE(saved.beepOnline);
    EXPECT_FALSE(saved.beepMessage);
    EXPECT_EQ(saved.aimAway, "gone fishing");
    EXPECT_TRUE(harness_.Messenger().Settings().autoStartup);
    EXPECT_FALSE(harness_.Messenger().Settings().beepMessage);
    EXPECT_FALSE(Child<QPushButton>("apply")->isEnabled());
    EXPECT_TRUE(dialog_->isVisible());
}

TEST_F(COptionsDlgTest, OkSavesAndCloses) {
    Child<QCheckBox>("beepOnline")->click();
    Click("ok");
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    EXPECT_FALSE(Saved().beepOnline);
    EXPECT_FALSE(harness_.Messenger().Settings().beepOnline);
}

TEST_F(COptionsDlgTest, CancelSavesNothing) {
    Child<QCheckBox>("autoConnect")->click();
    Child<QCheckBox>("beepOnline")->click();
    Click("cancel");
    EXPECT_FALSE(dialog_->isVisible());
    Settings saved = Saved();
    EXPECT_FALSE(saved.autoStartup);
    EXPECT_TRUE(saved.beepOnline);
    EXPECT_FALSE(harness_.Messenger().Settings().autoStartup);
    EXPECT_TRUE(harness_.Messenger().Settings().beepOnline);
}

TEST(COptionsDlgAwayTest, AwayMessageIsTrimmedAndCutToOneHundredCharacters) {
    struct Case {
        QString field;
        std::string saved;
    };
    const std::string hundredE(100, 'e');
    std::string hundredAccents;
    for (int i = 0; i < 100; ++i)
        hundredAccents += "\xC3\xA9"; // é: two bytes, one character
    const Case cases[] = {
        {"  back at five \t", "back at five"},
        {QString(150, 'e'), hundredE},
        {"   " + QString(150, 'e'), hundredE},
        {QString(150, QChar(0xE9)), hundredAccents},
        {"   ", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(COptionsDlg::AwayMessageFrom(c.field), c.saved) << c.field.toStdString();
}

} // namespace
} // namespace corvid
