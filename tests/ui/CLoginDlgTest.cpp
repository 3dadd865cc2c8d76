/*
 * Tests the login dialog through a DialogHarness that supplies the UI, a credential store, the
 * messenger and a recorder of shown boxes. Each test opens the dialog either over the credentials
 * the messenger holds or fresh, as "Sign In as..." does, types into fields, and ends with Sign In,
 * the frame's close or the register link. Outcomes are read three ways: the dialog's LoginResult,
 * the messenger's credentials and a fresh Reread of the store, so what reaches disk is checked
 * apart from what is held in memory. Layout checks pin the window height and panel positions as
 * service sections open and close.
 */
#include "ui/CLoginDlg.h"

#include "DialogHarness.h"
#include "ui/CLinkLabel.h"
#include "ui/CPictureButton.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace corvid {
namespace {

// Six fields, as the expectations below show: home user and password, AIM user and password, then
// an empty MSN pair.
const SavedCredentials kStored{"ann", "pw", "annaim", "apw", "", ""};

class CLoginDlgTest : public ::testing::Test {
  protected:
    // Opens the dialog the way the main window does, over whatever it holds.
    std::unique_ptr<CLoginDlg> Open(bool signInAs = false) {
        // signInAs true starts with empty fields; false fills them from the credentials the
        // messenger holds.
        auto dialog = std::make_unique<CLoginDlg>(harness_.Ui(), signInAs, nullptr);
        dialog->show();
        return dialog;
    }
    static QLineEdit* Field(CLoginDlg& dialog, const char* name) {
        return dialog.findChild<QLineEdit*>(name);
    }
    static QCheckBox* Box(CLoginDlg& dialog, const char* name) {
        return dialog.findChild<QCheckBox*>(name);
    }
    // Clearing first makes the typed text replace the field's contents rather than add to them.
    static void Type(CLoginDlg& dialog, const char* name, const QString& text) {
        QLineEdit* field = Field(dialog, name);
        field->clear();
        QTest::keyClicks(field, text);
    }
    static void ClickSignIn(CLoginDlg& dialog) {
        QTest::mouseClick(dialog.findChild<CPictureButton*>("signIn"), Qt::LeftButton);
    }

    test::DialogHarness harness_;
};

TEST_F(CLoginDlgTest, EmptyHomePasswordShowsMissingFieldsAndStaysOpen) {
    ASSERT_TRUE(harness_.Store().SaveCredentials(kStored, true));
    auto dialog = Open(true);
    Type(*dialog, "homeUser", "ann");
    // A password of blanks only counts as missing, even with remember ticked.
    Type(*dialog, "homePassword", "   ");
    dialog->findChild<QCheckBox*>("remember")->setChecked(true);
    ClickSignIn(*dialog);

    ASSERT_EQ(harness_.Feedback().Messages().size(), 1u);
    const test::ShownMessage shown = harness_.Feedback().Messages()[0];
    EXPECT_EQ(shown.text, "Missing Fields");
    EXPECT_EQ(shown.caption, "Instant Messenger");
    EXPECT_EQ(shown.kind, MessageKind::Error);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->Result(), LoginResult::Closed);
    EXPECT_EQ(harness_.Reread().LoadCredentials(), kStored); // nothing saved
}

TEST_F(CLoginDlgTest, AimSectionWithNameButNoPasswordSignsInWithoutAim) {
    auto dialog = Open(true);
    Type(*dialog, "homeUser", " ann ");
    Type(*dialog, "homePassword", "pw");
    Box(*dialog, "logIntoAim")->click();
    Type(*dialog, "aimUser", "annaim");
    Box(*dialog, "logIntoMsn")->click();
    Type(*dialog, "msnUser", "ann@example.org");
    Type(*dialog, "msnPassword", "mpw");
    dialog->findChild<QCheckBox*>("remember")->setChecked(true);
    ClickSignIn(*dialog);

    // The AIM name without a password drops the whole AIM pair, the home name loses its
    // surrounding blanks, and the MSN pair goes through unchanged.
    const SavedCredentials expected{"ann", "pw", "", "", "ann@example.org", "mpw"};
    EXPECT_TRUE(harness_.Feedback().Messages().empty());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->Result(), LoginResult::SignIn);
    EXPECT_EQ(harness_.Messenger().Credentials(), expected);
    EXPECT_EQ(harness_.Reread().LoadCredentials(), expected);
}

TEST_F(CLoginDlgTest, SectionsOpenUnderTheirBoxesAndGrowTheWindow) {
    auto dialog = Open(true);
    QWidget* aimPanel = Field(*dialog, "aimUser")->parentWidget();
    QWidget* msnPanel = Field(*dialog, "msnUser")->parentWidget();
    // The window is 186 high with no section open; one open section makes it 260 whichever it is,
    // and two make it 325.
    EXPECT_EQ(dialog->height(), 186);
    EXPECT_FALSE(aimPanel->isVisible());

    Box(*dialog, "logIntoMsn")->click();
    EXPECT_EQ(dialog->height(), 260);
    EXPECT_TRUE(msnPanel->isVisible());
    EXPECT_EQ(msnPanel->y(), 193);

    Box(*dialog, "logIntoAim")->click();
    EXPECT_EQ(dialog->height(), 325);
    EXPECT_EQ(aimPanel->y(), 263); // opened second, placed second
    EXPECT_TRUE(aimPanel->isVisible());

    Type(*dialog, "msnUser", "someone");
    Type(*dialog, "msnPassword", "secret");
    Box(*dialog, "logIntoMsn")->click();
    EXPECT_TRUE(Field(*dialog, "msnUser")->text().isEmpty());
    EXPECT_TRUE(Field(*dialog, "msnPassword")->text().isEmpty());
    EXPECT_FALSE(msnPanel->isVisible());
    // Closing the first-opened MSN section clears its fields and moves the AIM panel up from 263
    // to 193, the first section's place.
    EXPECT_EQ(aimPanel->y(), 193);
    EXPECT_EQ(dialog->height(), 260);
}

TEST_F(CLoginDlgTest, OpensWithWhatTheMainWindowHolds) {
    harness_.Messenger().SetCredentials(kStored);
    auto dialog = Open();
    EXPECT_EQ(Field(*dialog, "homeUser")->text(), "ann");
    EXPECT_EQ(Field(*dialog, "homePassword")->text(), "pw");
    EXPECT_EQ(Field(*dialog, "homePassword")->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(Box(*dialog, "remember")->isChecked());
    // The AIM box comes ticked because an AIM name is held, which opens one section and gives the
    // 260 height.
    EXPECT_TRUE(Box(*dialog, "logIntoAim")->isChecked());
    EXPECT_EQ(Field(*dialog, "aimUser")->text(), "annaim");
    EXPECT_FALSE(Box(*dialog, "logIntoMsn")->isChecked());
    EXPECT_EQ(dialog->height(), 260);

    auto fresh = Open(true); // "Sign In as..."
    for (const char* name : {"homeUser", "homePassword", "aimUser", "aimPassword"})
        EXPECT_TRUE(Field(*fresh, name)->text().isEmpty()) << name;
    EXPECT_FALSE(Box(*fresh, "remember")->isChecked());
    EXPECT_FALSE(Box(*fresh, "logIntoAim")->isChecked());
}

TEST_F(CLoginDlgTest, RememberUntickedErasesStoredCredentials) {
    ASSERT_TRUE(harness_.Store().SaveCredentials(kStored, true));
    harness_.Messenger().SetCredentials(kStored);
    auto dialog = Open();
    // Unticking remember empties the store, yet sign-in still uses the held credentials.
    Box(*dialog, "remember")->click();
    ClickSignIn(*dialog);

    EXPECT_EQ(dialog->Result(), LoginResult::SignIn);
    EXPECT_EQ(harness_.Reread().LoadCredentials(), SavedCredentials{});
    EXPECT_EQ(harness_.Messenger().Credentials(),
              kStored); // signs in all the same
}

TEST_F(CLoginDlgTest, ClosingByTheFrameSavesButDoesNotSignIn) {
    struct Case {
        bool remember;
        SavedCredentials held; // by the messenger afterwards, and in the store
    };
    // With remember ticked, the cleared home pair is saved empty and the AIM pair is kept; without
    // it, both the store and the messenger end with no credentials at all.
    for (const Case& c : {Case{true, {"", "", "annaim", "apw", "", ""}}, Case{false, {}}}) {
        // Store and messenger are reset to kStored each round, so the second case starts from the
        // same state as the first.
        ASSERT_TRUE(harness_.Store().SaveCredentials(kStored, true));
        harness_.Messenger().SetCredentials(kStored);
        auto dialog = Open();
        Type(*dialog, "homePassword",
             ""); // an incomplete home pair is cleared, not refused
        Box(*dialog, "remember")->setChecked(c.remember);
        dialog->close();
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->Result(), LoginResult::Closed);
        EXPECT_TRUE(harness_.Feedback().Messages().empty());
        EXPECT_EQ(harness_.Messenger().Credentials(), c.held) << c.remember;
        EXPECT_EQ(harness_.Reread().LoadCredentials(), c.held) << c.remember;
    }
}

TEST_F(CLoginDlgTest, RegisterLinkClosesWithoutSaving) {
    ASSERT_TRUE(harness_.Store().SaveCredentials(kStored, true));
    auto dialog = Open(true);
    auto* link = dialog->findChild<CLinkLabel*>("register");
    EXPECT_EQ(link->text(), "Click here to Register");
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    // The register link ends the dialog with its own result and leaves the store untouched.
    EXPECT_EQ(dialog->Result(), LoginResult::Register);
    EXPECT_EQ(harness_.Reread().LoadCredentials(), kStored);
}

TEST(CLoginDlgHomeOnlyTest, HomeOnlyHidesTheServiceBoxes) {
    CTextTable texts;
    // With flag 206 set in the text table, both service boxes are hidden and the window is 114
    // high.
    texts.SetFlag(206, true);
    test::DialogHarness harness(texts);
    harness.Messenger().SetCredentials(kStored); // an AIM name held is not offered
    CLoginDlg dialog(harness.Ui(), false, nullptr);
    dialog.show();
    EXPECT_EQ(dialog.height(), 114);
    EXPECT_FALSE(dialog.findChild<QCheckBox*>("logIntoAim")->isVisible());
    EXPECT_FALSE(dialog.findChild<QCheckBox*>("logIntoMsn")->isVisible());
    QTest::mouseClick(dialog.findChild<CPictureButton*>("signIn"), Qt::LeftButton);
    // Only the home pair is signed in; the held AIM pair is dropped.
    EXPECT_EQ(harness.Messenger().Credentials(), (SavedCredentials{"ann", "pw", "", "", "", ""}));
}

} // namespace
} // namespace corvid
