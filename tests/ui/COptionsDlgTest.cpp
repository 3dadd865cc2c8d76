/*
 * Tests the options dialog: four tabs of switches, server fields for each service, and shortcut
 * buttons. The fixture saves a Settings value to both the store and the messenger and opens a new
 * dialog on it; tests change widgets, press apply, ok or cancel, and compare Saved(), a fresh read
 * of the store, with the messenger's settings in memory. A server field shows the saved text or,
 * when nothing is saved, the built-in address, and a value equal to the built-in one is saved as
 * an empty string. A bad value refuses the whole save, switches to the field's page and focuses
 * the field, while shortcut buttons act at once on a worker with their group disabled meanwhile.
 */
#include "ui/COptionsDlg.h"

#include "DialogHarness.h"
#include "support/XdgSandbox.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace corvid {
namespace {

class COptionsDlgTest : public ::testing::Test {
  protected:
    COptionsDlgTest() {
        // A user who turned automatic connection off and chose an away message of their own.
        Settings settings = harness_.Messenger().Settings();
        settings.autoStartup = false;
        settings.aimAway = "gone fishing";
        Open(settings);
    }
    // Saves the settings as the messenger's and opens a new dialog on them.
    void Open(const Settings& settings) {
        // Store and messenger take the settings before the dialog is built, so the dialog reads
        // them; assigning dialog_ destroys any dialog opened earlier.
        EXPECT_TRUE(harness_.Store().SaveSettings(settings));
        harness_.Messenger().SetSettings(settings);
        dialog_ = std::make_unique<COptionsDlg>(harness_.Ui(), nullptr);
        dialog_->show();
    }
    template <typename T> T* Child(const char* name) { return dialog_->findChild<T*>(name); }
    QString Text(const char* field) { return Child<QLineEdit>(field)->text(); }
    // Types over a field's text as the user would.
    void Type(const char* field, const QString& text) {
        QLineEdit* edit = Child<QLineEdit>(field);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    // The built-in address for a service, in the text form the fields show, for comparing against
    // them.
    QString BuiltIn(ServiceKind kind) {
        return QString::fromStdString(FormatServerAddress(harness_.Messenger().BuiltInServer(kind)));
    }
    // A CA file that exists, in the test's folder.
    std::string CaFile() {
        const std::filesystem::path file = harness_.Folder() / "ca.pem";
        // Only a certificate header line: the refusals below test that the file exists, is a file
        // and is readable, not that it holds a valid certificate.
        std::ofstream(file) << "-----BEGIN CERTIFICATE-----\n";
        return file.string();
    }
    void Click(const char* button) {
        QTest::mouseClick(Child<QPushButton>(button), Qt::LeftButton);
    }
    // A shortcut button works on a worker; the buttons rest until it has answered.
    void ClickShortcut(const char* button) {
        Click(button);
        // Right after the click the group is already disabled; the test then waits for the worker
        // to answer and re-enable it.
        EXPECT_FALSE(Child<QWidget>("shortcuts")->isEnabled());
        ASSERT_TRUE(test::DialogHarness::WaitFor(
            [&] { return Child<QWidget>("shortcuts")->isEnabled(); }));
    }
    // Reread loads the store anew with the messenger's text table, so it sees only what reached
    // disk.
    Settings Saved() { return harness_.Reread().LoadSettings(harness_.Messenger().Texts()); }

    test::DialogHarness harness_;
    std::unique_ptr<COptionsDlg> dialog_;
};

TEST_F(COptionsDlgTest, ShortcutButtonsActAtOnceAndSayWhatCameOfIt) {
    // The sandbox gives the test its own home and config folders; the startup shortcut goes under
    // autostart in the config folder, and the desktop one under Desktop in home.
    test::XdgSandbox sandbox;
    std::filesystem::create_directories(sandbox.Home() / "Desktop");
    const auto startup = sandbox.ConfigHome() / "autostart" / "Instant Messenger.desktop";
    const auto desktop = sandbox.Home() / "Desktop" / "Instant Messenger.desktop";

    ClickShortcut("startupShortcut");
    EXPECT_TRUE(std::filesystem::exists(startup));
    ClickShortcut("desktopShortcut");
    EXPECT_TRUE(std::filesystem::exists(desktop));
    ClickShortcut("deleteStartupShortcut");
    EXPECT_FALSE(std::filesystem::exists(startup));
    ClickShortcut("deleteStartupShortcut"); // nothing left to delete: nothing said
    ClickShortcut("deleteDesktopShortcut");
    EXPECT_FALSE(std::filesystem::exists(desktop));

    // Four messages for five clicks: the second startup delete found no file and said nothing.
    EXPECT_EQ(harness_.MessageTexts(),
              (std::vector<std::string>{"Startup Shortcut Created!", "Desktop Shortcut Created!",
                                        "Startup Shortcut Deleted!", "Desktop Shortcut Deleted!"}));
    for (const test::ShownMessage& message : harness_.Feedback().Messages()) {
        EXPECT_EQ(message.caption, "Instant Messenger");
        EXPECT_EQ(message.kind, MessageKind::Notice);
    }
    // Nothing of it waits for "Apply".
    EXPECT_FALSE(Child<QPushButton>("apply")->isEnabled());

    // Without a desktop folder the desktop shortcut fails.
    std::filesystem::remove(sandbox.Home() / "Desktop");
    ClickShortcut("desktopShortcut");
    EXPECT_EQ(harness_.MessageTexts().back(), "Desktop Shortcut Failed!");
}

TEST_F(COptionsDlgTest, OpensOnTheGeneralPageWithTheSettings) {
    auto* tabs = Child<QTabWidget>("tabs");
    ASSERT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->tabText(0), "General");
    EXPECT_EQ(tabs->tabText(1), "Home");
    EXPECT_EQ(tabs->tabText(2), "AIM");
    EXPECT_EQ(tabs->tabText(3), "MSN");
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(dialog_->windowTitle(), "Options");

    EXPECT_FALSE(Child<QCheckBox>("autoConnect")->isChecked());
    // Both beep switches are on from the messenger's default settings, since the fixture changed
    // only automatic connection and the away message.
    EXPECT_TRUE(Child<QCheckBox>("beepOnline")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>("beepMessage")->isChecked());
    EXPECT_FALSE(Child<QPushButton>("apply")->isEnabled());
    // No AIM or MSN client: their fields cannot be changed.
    EXPECT_EQ(Child<QLineEdit>("awayMessage")->text(), "gone fishing");
    EXPECT_FALSE(Child<QLineEdit>("awayMessage")->isEnabled());
    EXPECT_FALSE(Child<QLineEdit>("msnName")->isEnabled());
    EXPECT_TRUE(Child<QLabel>("msnNameNote")->isHidden()) << "MSN is not signing in either";
    for (const char* name : {"startupShortcut", "deleteStartupShortcut", "desktopShortcut",
                             "deleteDesktopShortcut", "changeFont"})
        EXPECT_NE(Child<QPushButton>(name), nullptr) << name;
}

TEST_F(COptionsDlgTest, ApplySavesTheSwitchesAndLeavesTheAwayMessage) {
    // Each click toggles a switch, autoConnect from off to on and beepMessage from on to off, and
    // either change enables apply.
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
    // A successful apply disables the button again and keeps the dialog open, unlike ok.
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
    // Cancel drops both toggled switches: store and messenger keep autoConnect off and beepOnline
    // on.
    Click("cancel");
    EXPECT_FALSE(dialog_->isVisible());
    Settings saved = Saved();
    EXPECT_FALSE(saved.autoStartup);
    EXPECT_TRUE(saved.beepOnline);
    EXPECT_FALSE(harness_.Messenger().Settings().autoStartup);
    EXPECT_TRUE(harness_.Messenger().Settings().beepOnline);
}

TEST_F(COptionsDlgTest, ServerFieldsShowTheSavedValuesAndTheBuiltInOnesElsewhere) {
    Settings settings = harness_.Messenger().Settings();
    settings.homeServer = "10.0.0.1:2100";
    settings.aimAuthPort = "5160";
    settings.msnQryId = "ID@1";
    settings.msnCaFile = CaFile();
    Open(settings);
    EXPECT_EQ(Text("homeServer"), "10.0.0.1:2100");
    EXPECT_EQ(Text("aimServer"), BuiltIn(ServiceKind::Aim));
    EXPECT_EQ(Text("aimAuthorizer"), "login.oscar.aol.com:5160") << "saved port, built-in host";
    EXPECT_EQ(Text("aimRoast"), "Pax/Vox");
    EXPECT_EQ(Text("msnServer"), BuiltIn(ServiceKind::Msn));
    EXPECT_EQ(Text("msnNexus"), "nexus.passport.com");
    EXPECT_EQ(Text("msnCaFile").toStdString(), settings.msnCaFile);
    EXPECT_EQ(Text("msnQryId"), "ID@1");
    EXPECT_EQ(Text("msnQryKey"), "KZP4R@WHNQET@B7V") << "a protocol constant, shown";
    // Each run note stays hidden because this harness was given no server for the run, unlike the
    // run test below.
    for (const char* note : {"homeRunNote", "aimRunNote", "msnRunNote"})
        EXPECT_TRUE(Child<QLabel>(note)->isHidden()) << note << ": nothing given for this run";
    EXPECT_FALSE(Child<QPushButton>("apply")->isEnabled());
}

TEST_F(COptionsDlgTest, RestoreDefaultsPutsBackOnlyItsOwnPage) {
    Settings settings = harness_.Messenger().Settings();
    settings.homeServer = "10.0.0.1:2100";
    settings.aimServer = "127.0.0.1:5190";
    settings.aimAuthHost = "auth.test";
    settings.aimRoast = "Tic/Toc";
    settings.msnNexus = "127.0.0.1:1864";
    settings.msnCaFile = CaFile();
    settings.msnQryKey = "KEY@2";
    Open(settings);

    // Each page's defaults button resets only that page's server fields and leaves the away
    // message alone; the change enables apply.
    Child<QPushButton>("aimDefaults")->click();
    EXPECT_EQ(Text("aimServer"), BuiltIn(ServiceKind::Aim));
    EXPECT_EQ(Text("aimAuthorizer"), "login.oscar.aol.com:5159");
    EXPECT_EQ(Text("aimRoast"), "Pax/Vox");
    EXPECT_EQ(Text("awayMessage"), "gone fishing") << "not a server value";
    EXPECT_EQ(Text("homeServer"), "10.0.0.1:2100") << "another page";
    EXPECT_EQ(Text("msnNexus"), "127.0.0.1:1864") << "another page";
    EXPECT_TRUE(Child<QPushButton>("apply")->isEnabled());

    Child<QPushButton>("msnDefaults")->click();
    EXPECT_EQ(Text("msnNexus"), "nexus.passport.com");
    // The CA file field has no built-in value, so its defaults leave it empty.
    EXPECT_EQ(Text("msnCaFile"), "");
    EXPECT_EQ(Text("msnQryKey"), "KZP4R@WHNQET@B7V");
    EXPECT_EQ(Text("homeServer"), "10.0.0.1:2100");

    Click("apply");
    const Settings saved = Saved();
    EXPECT_EQ(saved.homeServer, "10.0.0.1:2100");
    // Every reset field equals its built-in value, so each is saved as an empty string, while the
    // untouched home server keeps its saved text.
    for (const std::string* value : {&saved.aimServer, &saved.aimAuthHost, &saved.aimRoast,
                                     &saved.msnNexus, &saved.msnCaFile, &saved.msnQryKey})
        EXPECT_EQ(*value, "") << "the built-in value again: nothing saved";
    EXPECT_EQ(saved.aimAway, "gone fishing");

    Child<QPushButton>("homeDefaults")->click();
    EXPECT_EQ(Text("homeServer"), BuiltIn(ServiceKind::Home));
    Click("ok");
    EXPECT_EQ(Saved().homeServer, "");
    // With homeServer empty in the store, sign-in falls back to the built-in home server.
    EXPECT_EQ(harness_.Messenger().SignInServer(ServiceKind::Home),
              harness_.Messenger().BuiltInServer(ServiceKind::Home));
}

TEST_F(COptionsDlgTest, ABadValueIsRefusedWithItsReasonAndKept) {
    const std::filesystem::path unreadable = harness_.Folder() / "secret.pem";
    std::ofstream(unreadable) << "x";
    std::filesystem::permissions(unreadable, std::filesystem::perms::none);
    struct Case {
        const char* field;
        QString text;
        int page;
        std::string reason;
    };
    // Each case names the field, the text typed, the tab index expected to come forward (1 Home, 2
    // AIM, 3 MSN) and a part of the refusal message; ports 0 and 65536 sit just outside the
    // accepted 1 to 65535.
    std::vector<Case> cases = {
        {"homeServer", "localhost", 1, "Home server: \"localhost\" is not a server address"},
        {"homeServer", "host:65536", 1, "port from 1 to 65535"},
        {"homeServer", "host:0", 1, "port from 1 to 65535"},
        {"aimServer", "::1:5190", 2, "an IPv6 address goes in brackets"},
        {"aimAuthorizer", "auth.test", 2, "AIM login authorizer: \"auth.test\""},
        {"aimRoast", "", 2, "roasting string is empty"},
        {"msnServer", "[::1]", 3, "MSN dispatch server"},
        {"msnNexus", "two words", 3, "Passport nexus: \"two words\" is not a host"},
        {"msnNexus", "nexus:99999", 3, "Passport nexus"},
        {"msnCaFile", "/no/such/ca.pem", 3, "CA file: \"/no/such/ca.pem\" does not exist."},
        {"msnCaFile", QString::fromStdString(harness_.Folder().string()), 3, "is not a file."},
        {"msnQryId", "", 3, "product id is empty"},
        {"msnQryKey", "KEY 2", 3, "product key holds a blank"},
    };
    if (::geteuid() != 0) // modes do not stop root
        cases.push_back({"msnCaFile", QString::fromStdString(unreadable.string()), 3,
                         "cannot be read."});
    // The saved home server before any case, so the end can show that no refusal wrote it.
    const std::string before = Saved().homeServer;
    for (const Case& c : cases) {
        // Each case starts from a new dialog on the messenger's current settings, so text typed in
        // an earlier case does not carry over.
        Open(harness_.Messenger().Settings());
        // beepOnline is toggled from on to off on the General page, so a refusal that still saved
        // other pages would show beepOnline off.
        Child<QCheckBox>("beepOnline")->click();
        Type(c.field, c.text);
        const std::size_t shown = harness_.MessageTexts().size();
        Click("ok");
        EXPECT_TRUE(dialog_->isVisible()) << c.field << " " << c.text.toStdString();
        EXPECT_EQ(Text(c.field), c.text) << "the typed text stays";
        EXPECT_EQ(Child<QTabWidget>("tabs")->currentIndex(), c.page) << c.field;
        // Besides bringing the field's page forward, the refusal puts focus on the bad field.
        EXPECT_EQ(dialog_->focusWidget(), Child<QLineEdit>(c.field)) << c.field;
        ASSERT_EQ(harness_.MessageTexts().size(), shown + 1) << c.field;
        EXPECT_NE(harness_.MessageTexts().back().find(c.reason), std::string::npos)
            << harness_.MessageTexts().back();
        EXPECT_TRUE(Saved().beepOnline) << "nothing saved, not even the other pages";
        EXPECT_TRUE(harness_.Messenger().Settings().beepOnline);
        // Apply stays enabled, since the changes are still pending.
        EXPECT_TRUE(Child<QPushButton>("apply")->isEnabled());
    }
    EXPECT_EQ(Saved().homeServer, before);
    std::filesystem::permissions(unreadable, std::filesystem::perms::owner_all);
}

TEST_F(COptionsDlgTest, SavedServerValuesAreReadBackAndUsedAtTheNextSignIn) {
    const std::string ca = CaFile();
    // Values are typed as a user would, including a leading zero in a port and blanks around the
    // MSN server.
    Type("homeServer", "127.0.0.1:02100");
    Type("aimServer", "[::1]:5191");
    Type("aimAuthorizer", "auth.test:5160");
    Type("aimRoast", "Tic/Toc");
    Type("msnServer", "  127.0.0.1:1999 ");
    Type("msnNexus", "127.0.0.1:1864");
    Type("msnCaFile", QString::fromStdString(ca));
    Type("msnQryId", "ID@1");
    Type("msnQryKey", "KEY@2");
    EXPECT_TRUE(Child<QPushButton>("apply")->isEnabled());
    Click("apply");
    EXPECT_TRUE(harness_.MessageTexts().empty());
    // The port's leading zero is dropped: 02100 is saved and shown as 2100.
    EXPECT_EQ(Text("homeServer"), "127.0.0.1:2100") << "shown as saved";

    const Settings saved = Saved();
    EXPECT_EQ(saved.homeServer, "127.0.0.1:2100");
    // The bracketed IPv6 address is saved with its brackets, and the authorizer text is split into
    // host auth.test and port 5160.
    EXPECT_EQ(saved.aimServer, "[::1]:5191");
    EXPECT_EQ(saved.aimAuthHost, "auth.test");
    EXPECT_EQ(saved.aimAuthPort, "5160");
    EXPECT_EQ(saved.aimRoast, "Tic/Toc");
    // Blanks around the MSN server are trimmed before saving.
    EXPECT_EQ(saved.msnServer, "127.0.0.1:1999");
    EXPECT_EQ(saved.msnNexus, "127.0.0.1:1864");
    EXPECT_EQ(saved.msnCaFile, ca);
    EXPECT_EQ(saved.msnQryId, "ID@1");
    EXPECT_EQ(saved.msnQryKey, "KEY@2");

    // What the next sign-in hands the clients.
    CMessenger& messenger = harness_.Messenger();
    EXPECT_EQ(messenger.SignInServer(ServiceKind::Home), (ServerAddress{"127.0.0.1", "2100"}));
    // The AIM address reaches the client without brackets, as host ::1 and port 5191.
    EXPECT_EQ(messenger.SignInServer(ServiceKind::Aim), (ServerAddress{"::1", "5191"}));
    EXPECT_EQ(messenger.SignInServer(ServiceKind::Msn), (ServerAddress{"127.0.0.1", "1999"}));
    const AimSettings aim = messenger.MakeAimSettings();
    EXPECT_EQ(aim.authorizerHost, "auth.test");
    EXPECT_EQ(aim.authorizerPort, "5160");
    EXPECT_EQ(aim.roastingString, "Tic/Toc");
    const MsnSettings msn = messenger.MakeMsnSettings();
    // The nexus keeps host and port together in one string.
    EXPECT_EQ(msn.nexusHost, "127.0.0.1:1864");
    EXPECT_EQ(msn.extraCaFile, ca);
    EXPECT_EQ(msn.productId, "ID@1");
    EXPECT_EQ(msn.productKey, "KEY@2");

    // Typing the built-in value saves nothing, so that a later default applies.
    Type("aimServer", BuiltIn(ServiceKind::Aim));
    Click("ok");
    // Only the retyped AIM server is saved empty; the home server keeps its saved value.
    EXPECT_EQ(Saved().aimServer, "");
    EXPECT_EQ(Saved().homeServer, "127.0.0.1:2100");
}

TEST(COptionsDlgRunTest, AServerGivenForThisRunBeatsTheSavedOneAndIsNamed) {
    // A home server given for this run only, which the dialog names in a note but does not put
    // into the field.
    ServerOverrides run;
    run.home = ServerAddress{"127.0.0.9", "4000"};
    test::DialogHarness harness(CTextTable{}, run);
    Settings settings = harness.Messenger().Settings();
    settings.homeServer = "10.0.0.1:2100";
    harness.Messenger().SetSettings(settings);
    COptionsDlg dialog(harness.Ui(), nullptr);
    dialog.show();
    EXPECT_EQ(dialog.findChild<QLineEdit*>("homeServer")->text(), "10.0.0.1:2100")
        << "the field holds the saved value";
    auto* note = dialog.findChild<QLabel*>("homeRunNote");
    EXPECT_FALSE(note->isHidden());
    EXPECT_TRUE(note->text().startsWith("This run uses 127.0.0.9:4000 as the home server"))
        << note->text().toStdString();
    EXPECT_TRUE(dialog.findChild<QLabel*>("aimRunNote")->isHidden());
    // Sign-in uses the run's home server over the saved one, while AIM, with no run server, gets
    // its built-in one.
    EXPECT_EQ(harness.Messenger().SignInServer(ServiceKind::Home), *run.home);
    EXPECT_EQ(harness.Messenger().SignInServer(ServiceKind::Aim),
              harness.Messenger().BuiltInServer(ServiceKind::Aim));
}

// AwayMessageFrom trims blanks and tabs at both ends, then keeps at most 100 characters.
TEST(COptionsDlgAwayTest, AwayMessageIsTrimmedAndCutToOneHundredCharacters) {
    struct Case {
        QString field;
        std::string saved;
    };
    const std::string hundredE(100, 'e');
    std::string hundredAccents;
    for (int i = 0; i < 100; ++i)
        hundredAccents += "\xC3\xA9"; // é: two bytes, one character
    // Trimming comes before the cut: three blanks plus 150 e keep 100 e, and 150 é keep 100
    // characters, 200 bytes in UTF-8; blanks only give an empty string.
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
