#include "ui/CAddContactDlg.h"

#include "DialogHarness.h"
#include "core/ItemKey.h"
#include "home/Registration.h"
#include "support/ServerProcess.h"
#include "ui/CPictureButton.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace corvid {
namespace {

void Add(CAddContactDlg& dialog, const QString& name) {
    QTest::keyClicks(dialog.findChild<QLineEdit*>("name"), name);
    QTest::mouseClick(dialog.findChild<CPictureButton*>("ok"), Qt::LeftButton);
}

TEST(CAddContactDlgTest, OffersOnlyTheSignedInServices) {
    for (bool homeOnly : {false, true}) {
        CTextTable texts;
        texts.SetFlag(206, homeOnly);
        test::DialogHarness harness(texts);
        CAddContactDlg dialog(harness.Ui(), nullptr);
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), "Add Contact");
        EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_TRUE(dialog.findChild<QRadioButton*>("home")->isChecked());
        EXPECT_TRUE(dialog.findChild<QRadioButton*>("home")->isVisible());
        EXPECT_FALSE(dialog.findChild<QRadioButton*>("msn")->isVisible());
        EXPECT_FALSE(dialog.findChild<QRadioButton*>("aim")->isVisible());
        auto* label = dialog.findChild<QLabel*>("nameLabel");
        EXPECT_EQ(label->text(), "Buddy Name:");
        EXPECT_EQ(label->font().weight(), QFont::Bold);
    }
}

TEST(CAddContactDlgTest, EmptyNameIsToldAndNotSignedInCloses) {
    test::DialogHarness harness;
    CAddContactDlg dialog(harness.Ui(), nullptr);
    dialog.show();
    Add(dialog, "   ");
    EXPECT_EQ(harness.MessageTexts(), std::vector<std::string>{"Empty Text"});
    EXPECT_TRUE(dialog.isVisible());

    // Not signed in: nothing to send it to, the dialog closes without a word.
    Add(dialog, "bob");
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(harness.MessageTexts().size(), 1u);
}

TEST(CAddContactDlgTest, SignedInTheContactReachesTheServerAndTheList) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("corvid-addcontact-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    {
        test::ServerProcess server(folder / "server.db");
        ASSERT_TRUE(server.Running());
        ASSERT_EQ(Register("127.0.0.1", server.Port(), "alice", "pw", "alice@example.org"), "OK");
        ASSERT_EQ(Register("127.0.0.1", server.Port(), "bob", "pw", "bob@example.org"), "OK");
        CTextTable texts;
        texts.SetText(1, "127.0.0.1");
        texts.SetText(2, server.Port());
        test::DialogHarness harness(texts);
        harness.Messenger().SetHomeCredentials("alice", "pw");
        harness.Messenger().StartSignIn();
        ASSERT_TRUE(test::DialogHarness::WaitFor(
            [&] { return harness.Messenger().State() == UiState::SignedIn; }));

        CAddContactDlg dialog(harness.Ui(), nullptr);
        dialog.show();
        Add(dialog, " bob ");
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_TRUE(test::DialogHarness::WaitFor([&] {
            return harness.Messenger().Store().Find(MakeItemKey(ServiceKind::Home, "bob"));
        }));
        EXPECT_TRUE(harness.Feedback().Messages().empty());
        harness.Messenger().Exit();
    }
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace corvid
