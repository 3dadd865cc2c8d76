// Options against our MSN test server: servers saved in the dialog are the ones the next
// sign-in uses (a server given for the run still first), and the screen name field waits
// for the sign-in and then sends a change of case as "REA".
#include "MainWindowFixture.h"

#include "support/MsnTestServer.h"
#include "ui/COptionsDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace corvid {
namespace {

using test::MsnTestServer;
using test::SilentListener;
using test::WaitFor;

constexpr char kAlice[] = "alice@msn.test";

class MainWindowOptionsTest : public test::MainWindowFixture {
  protected:
    // The main window with the MSN dispatch server of the text table at `builtIn`.
    CBuddyListDlg& MsnWindow(const std::string& builtIn, ServerOverrides run = {}) {
        CTextTable texts;
        texts.SetText(5, "127.0.0.1");
        texts.SetText(6, builtIn);
        app_ = std::make_unique<AppContext>(
            AppContext{dispatcher_, *settings_, paths_, texts, "", std::move(run)});
        window_ = std::make_unique<CBuddyListDlg>(*app_);
        window_->show();
        window_->Messenger().SetCredentials({"", "", "", "", kAlice, "msnpw"});
        return *window_;
    }
    // The Passport values of our test server, saved as a user of Options would.
    void SavePassportSettings(const std::string& msnServer = {}) {
        Settings settings = settings_->LoadSettings(CTextTable());
        settings.msnServer = msnServer;
        settings.msnNexus = msn_.Nexus();
        settings.msnCaFile = msn_.CaFile().string();
        settings_->SaveSettings(settings);
    }
    static void Type(COptionsDlg& dialog, const char* field, const std::string& text) {
        auto* edit = dialog.findChild<QLineEdit*>(field);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, QString::fromStdString(text));
    }
    static void Ok(COptionsDlg& dialog) {
        QTest::mouseClick(dialog.findChild<QPushButton*>("ok"), Qt::LeftButton);
    }
    // Renames alice through Options and waits for the server's answer.
    bool Rename(const std::string& name) {
        COptionsDlg options(window_->Ui(), window_.get());
        options.show();
        Type(options, "msnName", name);
        Ok(options);
        return WaitFor([&] { return window_->Messenger().MsnFriendlyName() == name; });
    }
    std::vector<std::string> RenameLines() {
        std::vector<std::string> out;
        for (const std::string& line : msn_.Lines(kAlice, "ns"))
            if (line.rfind("REA ", 0) == 0)
                out.push_back(line);
        return out;
    }

    MsnTestServer msn_{{"alice@msn.test:msnpw"}};
};

TEST_F(MainWindowOptionsTest, ServersSavedInOptionsAreUsedAtTheNextSignIn) {
    ASSERT_TRUE(msn_.Running());
    SilentListener builtIn; // the built-in server never answers
    CBuddyListDlg& window = MsnWindow(builtIn.Port());
    {
        COptionsDlg options(window.Ui(), &window);
        options.show();
        EXPECT_EQ(options.findChild<QLineEdit*>("msnServer")->text().toStdString(),
                  "127.0.0.1:" + builtIn.Port());
        Type(options, "msnServer", "127.0.0.1:" + msn_.DispatchPort());
        Type(options, "msnNexus", msn_.Nexus());
        Type(options, "msnCaFile", msn_.CaFile().string());
        Ok(options);
        EXPECT_FALSE(options.isVisible());
    }
    EXPECT_EQ(settings_->LoadSettings(CTextTable()).msnServer,
              "127.0.0.1:" + msn_.DispatchPort());

    window.Messenger().StartSignIn();
    ASSERT_TRUE(WaitFor([&] { return window.Messenger().MsnSignedIn(); }));
    EXPECT_FALSE(msn_.Lines(kAlice, "ns").empty());
}

TEST_F(MainWindowOptionsTest, AServerGivenForTheRunBeatsTheSavedOne) {
    ASSERT_TRUE(msn_.Running());
    SilentListener saved;
    SavePassportSettings("127.0.0.1:" + saved.Port());
    ServerOverrides run;
    run.msn = ServerAddress{"127.0.0.1", msn_.DispatchPort()};
    CBuddyListDlg& window = MsnWindow(saved.Port(), run);
    window.Messenger().StartSignIn();
    ASSERT_TRUE(WaitFor([&] { return window.Messenger().MsnSignedIn(); }));
}

TEST_F(MainWindowOptionsTest, NameFieldWaitsForTheSignInAndAChangeOfCaseIsSent) {
    ASSERT_TRUE(msn_.Running());
    SavePassportSettings();
    CBuddyListDlg& window = MsnWindow(msn_.DispatchPort());
    window.Messenger().StartSignIn();
    {
        // Opened before the sign-in's answers are handled: MSN is still signing in.
        COptionsDlg options(window.Ui(), &window);
        options.show();
        auto* name = options.findChild<QLineEdit*>("msnName");
        auto* note = options.findChild<QLabel*>("msnNameNote");
        EXPECT_FALSE(name->isEnabled());
        EXPECT_FALSE(note->isHidden());
        EXPECT_EQ(note->text(), "MSN is still signing in");
        ASSERT_TRUE(WaitFor([&] { return name->isEnabled(); }));
        EXPECT_TRUE(note->isHidden());
        EXPECT_EQ(name->text().toStdString(), window.Messenger().MsnFriendlyName());
        QTest::mouseClick(options.findChild<QPushButton*>("cancel"), Qt::LeftButton);
    }
    EXPECT_TRUE(RenameLines().empty());

    ASSERT_TRUE(Rename("alice"));
    ASSERT_EQ(RenameLines().size(), 1u);
    // Only the case differs: still a new name for the server.
    ASSERT_TRUE(Rename("Alice"));
    const std::vector<std::string> lines = RenameLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find(std::string(" ") + kAlice + " Alice"), std::string::npos) << lines[1];

    // The same name again sends nothing: the next rename is the third line.
    {
        COptionsDlg same(window.Ui(), &window);
        same.show();
        EXPECT_EQ(same.findChild<QLineEdit*>("msnName")->text(), "Alice");
        Ok(same);
    }
    ASSERT_TRUE(Rename("Alice B"));
    ASSERT_EQ(RenameLines().size(), 3u);
    EXPECT_NE(RenameLines()[2].find(" Alice%20B"), std::string::npos) << RenameLines()[2];
}

} // namespace
} // namespace corvid
