// Not a test of behaviour: with CORVID_SCREENSHOTS=<folder> (and CORVID_SCREENSHOT_ASSETS=<the
// program folder holding images/>) it walks through the windows a user meets, against the
// real corvid-server, and saves a picture of each. Run it under Xvfb: scripts/screenshots.
#include "ui/CBuddyListDlg.h"

#include "core/ItemKey.h"
#include "home/Registration.h"
#include "support/AimTocServer.h"
#include "support/MsnTestServer.h"
#include "support/ServerProcess.h"
#include "support/TestClient.h"
#include "ui/BuddyTree.h"
#include "ui/CBanner.h"
#include "ui/CEmoticonPicker.h"
#include "ui/CImWindow.h"
#include "ui/CLoginDlg.h"
#include "ui/COptionsDlg.h"
#include "ui/CRegisterDlg.h"
#include "ui/CTaskbarNotifier.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTextEdit>
#include <QToolButton>

#include <gtest/gtest.h>

#include <unistd.h>

namespace corvid {
namespace {

bool Pump(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 15000);
}

void Save(QWidget& widget, const QString& name) {
    widget.show();
    widget.raise();
    QTest::qWait(400);
    const QString folder = qEnvironmentVariable("CORVID_SCREENSHOTS");
    QImage picture = widget.grab().toImage();
    if (!widget.mask().isEmpty()) {
        // A grab ignores the mask: a skinned window's cut-out would show its key colour.
        QImage cut(picture.size(), QImage::Format_ARGB32);
        cut.fill(Qt::transparent);
        QPainter painter(&cut);
        painter.setClipRegion(widget.mask());
        painter.drawImage(0, 0, picture);
        painter.end();
        picture = cut;
    }
    ASSERT_TRUE(picture.save(folder + "/" + name)) << name.toStdString();
}

// What the screen shows over the widgets' area: a window with the popup that it opened.
void SaveScreenArea(const QList<QWidget*>& widgets, const QString& name) {
    QTest::qWait(400);
    QRect area;
    for (QWidget* widget : widgets)
        area = area.united(widget->frameGeometry());
    const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(
        0, area.x(), area.y(), area.width(), area.height());
    ASSERT_TRUE(picture.save(qEnvironmentVariable("CORVID_SCREENSHOTS") + "/" + name))
        << name.toStdString();
}

void Type(QWidget& dialog, int index, const QString& text) {
    auto edits = dialog.findChildren<QLineEdit*>();
    ASSERT_LT(index, edits.size());
    edits[index]->setText(text);
}

// Alice, signed in to MSN with Jo and Max online, talks with Jo; Max joins, Jo is typing.
void MsnConversation(CBuddyListDlg& window, const test::MsnTestServer& msn) {
    const std::string key = MakeItemKey(ServiceKind::Msn, "jo@msn.example");
    ContactRecord* jo = window.Messenger().Store().Find(key);
    ASSERT_NE(jo, nullptr);
    // A double click on Jo's row, as a user opens it: the window opens at once and Jo joins.
    BuddyTree& tree = window.Tree();
    QTreeWidgetItem* row = tree.Item(jo->treeItem);
    ASSERT_NE(row, nullptr);
    tree.scrollToItem(row);
    const QPoint at = tree.visualItemRect(row).center();
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, at);
    CImWindow* conversation = nullptr;
    ASSERT_TRUE(Pump([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* im = qobject_cast<CImWindow*>(widget); im && im->Key() == key)
                conversation = im;
        return conversation != nullptr;
    }));
    conversation->resize(460, 420);
    auto* history = conversation->findChild<QTextBrowser*>("history");
    auto* input = conversation->findChild<QTextEdit*>("input");
    auto* typing = conversation->findChild<QLabel*>("typing");
    ASSERT_TRUE(history && input && typing);
    auto shows = [&](const char* text) {
        return Pump([&] { return history->toPlainText().contains(text); });
    };
    auto* header = conversation->findChild<QLabel*>("header");
    ASSERT_TRUE(Pump([&] {
        const Conversation* talk = window.Messenger().Conversations().Find(conversation->Id());
        return talk && !talk->participants.empty(); // Jo has joined
    }));

    ASSERT_TRUE(msn.Ok(
        R"({"cmd":"bot_say","email":"jo@msn.example","text":"Hey! Did you see the photos from Saturday?","face":"DejaVu Sans","effects":"B","colour":"008000"})"));
    ASSERT_TRUE(shows("Saturday"));
    QTest::keyClicks(input, "Not yet - send them over!");
    QTest::keyClick(input, Qt::Key_Return);
    ASSERT_TRUE(Pump([&] { return !conversation->Waiting() && input->toPlainText().isEmpty(); }));
    ASSERT_TRUE(msn.WaitBotReceived("jo@msn.example", "text", 1));
    ASSERT_TRUE(msn.Ok(
        R"({"cmd":"bot_say","email":"jo@msn.example","text":"Max took most of them, I'll ask him in.","face":"DejaVu Serif","effects":"I","colour":"800080"})"));
    ASSERT_TRUE(shows("ask him in"));
    const test::AimJson invited = msn.Control(
        R"({"cmd":"bot_invite","email":"jo@msn.example","who":"max@msn.example","wait":10})");
    ASSERT_TRUE(invited["joined"].boolean);
    ASSERT_TRUE(Pump([&] { return header->text().contains("Max"); }));
    ASSERT_TRUE(
        msn.Ok(R"({"cmd":"bot_say","email":"max@msn.example","text":"Hi both :) uploading now"})"));
    ASSERT_TRUE(shows("uploading"));
    ASSERT_TRUE(msn.Ok(R"({"cmd":"bot_typing","email":"jo@msn.example"})"));
    ASSERT_TRUE(Pump([&] { return typing->isVisible(); }));
    Save(*conversation, "msn-conversation.png");
    conversation->close();
}

// The new-mail popup, grabbed once it has slid fully out and rests.
void MailPopup(CBuddyListDlg& window, const test::MsnTestServer& msn) {
    ASSERT_TRUE(msn.Ok(
        R"({"cmd":"mail","email":"alice@msn.example","from":"Ann Lee","from_addr":"ann@example.org","subject":"Lunch?"})"));
    CTaskbarNotifier& notifier = window.Notifier();
    ASSERT_TRUE(Pump([&] { return notifier.State() == CTaskbarNotifier::AnimState::Waiting; }));
    Save(notifier, "mail-popup.png");
}

TEST(ScreenshotTour, WindowsAUserMeets) {
    if (qEnvironmentVariableIsEmpty("CORVID_SCREENSHOTS"))
        GTEST_SKIP() << "set CORVID_SCREENSHOTS to a folder to take the pictures";
    const auto home =
        std::filesystem::temp_directory_path() / ("corvid-tour-" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home / "alice");
    // The web side with the banners the build drew (CORVID_SCREENSHOT_BANNERS).
    const std::string banners = qEnvironmentVariable("CORVID_SCREENSHOT_BANNERS").toStdString();
    test::ServerProcess server(home / "server.db",
                               banners.empty() ? std::vector<std::string>{}
                                               : std::vector<std::string>{"--web", "127.0.0.1:0",
                                                                          "--banners", banners});
    ASSERT_TRUE(server.Running());
    test::AimTocServer toc({"--account", "AliceAim:pw"});
    test::MsnTestServer msn({"alice@msn.example:pw"});
    ASSERT_TRUE(toc.Running());
    ASSERT_TRUE(msn.Running());
    for (const char* user : {"alice", "bob", "carol", "dave", "erin"})
        ASSERT_EQ(
            Register("127.0.0.1", server.Port(), user, "pw", std::string(user) + "@example.org"),
            "OK");

    QtDispatcher dispatcher;
    AppPaths paths;
    paths.assetRoot = qEnvironmentVariable("CORVID_SCREENSHOT_ASSETS").toStdString();
    paths.dataRoot = home / "alice";
    paths.settingsDir = home / "alice";
    CSettingsStore settings(paths.SettingsFile(), "1234");
    Settings noAutoStart = settings.LoadSettings(CTextTable());
    noAutoStart.autoStartup = false;
    noAutoStart.msnNexus = msn.Nexus();
    noAutoStart.msnCaFile = msn.CaFile().string();
    settings.SaveSettings(noAutoStart);
    CTextTable texts;
    texts.SetText(1, "127.0.0.1");
    texts.SetText(2, server.Port());
    texts.SetText(3, "127.0.0.1");
    texts.SetText(4, toc.Port());
    texts.SetText(5, "127.0.0.1");
    texts.SetText(6, msn.DispatchPort());
    if (!server.WebPort().empty()) {
        const std::string site = "http://127.0.0.1:" + server.WebPort();
        texts.SetText(7, site + "/imscripts/members.php");
        texts.SetText(8, site + "/help.html");
        texts.SetText(9, site);
        texts.SetText(10, site + "/email.html");
        texts.SetText(221, site + "/imscripts/imbanner.php?newbanner");
        texts.SetText(222, site + "/imscripts/imbanner.php?newurl");
    }
    AppContext app{dispatcher, settings, paths, texts, ""};
    CBuddyListDlg window(app);
    window.resize(300, 560);
    Save(window, "signed-out.png");

    {
        CLoginDlg login(window.Ui(), false, &window);
        for (QCheckBox* box : login.findChildren<QCheckBox*>())
            if (box->text().startsWith("Log into"))
                box->click();
        Type(login, 0, "alice");
        Type(login, 1, "secret");
        Save(login, "login.png");
        login.reject();
    }
    {
        CRegisterDlg registration(window.Ui(), &window);
        Type(registration, 0, "alice");
        Type(registration, 1, "secret");
        Type(registration, 2, "secret");
        Type(registration, 3, "alice@example.org");
        Save(registration, "register.png");
        registration.reject();
    }

    // Friends of alice's, signed in on clients of their own.
    std::vector<std::unique_ptr<test::TestClient>> friends;
    for (const char* user : {"bob", "carol", "dave"}) {
        friends.push_back(std::make_unique<test::TestClient>(server.Port(), home / user));
        ASSERT_TRUE(friends.back()->SignIn(user, "pw"));
        friends.back()->Run(
            [](CMessenger& m) { m.Operations().AddContact("alice", ServiceKind::Home); });
    }
    friends[1]->Run([](CMessenger& m) { m.SetMyStatus(MyStatus::Away); });

    CMessenger& alice = window.Ui().messenger;
    alice.SetHomeCredentials("alice", "pw");
    alice.StartSignIn();
    ASSERT_TRUE(Pump([&] { return alice.State() == UiState::SignedIn; }));
    for (const char* name : {"bob", "carol", "dave", "erin"})
        alice.Operations().AddContact(name, ServiceKind::Home);
    ASSERT_TRUE(Pump([&] { return alice.Store().Find(MakeItemKey(ServiceKind::Home, "erin")); }));
    alice.Operations().CreateGroup("Friends");
    alice.Operations().CreateGroup("Work");
    alice.Operations().DropContact(MakeItemKey(ServiceKind::Home, "bob"),
                                   MakeItemKey(ServiceKind::Group, "Friends"));
    alice.Operations().DropContact(MakeItemKey(ServiceKind::Home, "carol"),
                                   MakeItemKey(ServiceKind::Group, "Work"));
    QTest::qWait(300);
    if (!server.WebPort().empty()) {
        ASSERT_TRUE(Pump([&] { return window.Banner().PictureSize().isValid(); }));
    }
    Save(window, "signed-in.png");
    if (!server.WebPort().empty()) {
        // The next banner of the rotation.
        const QSize first = window.Banner().PictureSize();
        const std::string firstLink = window.Banner().Link();
        ASSERT_TRUE(Pump([&] { return window.Banner().StartFetch(); }));
        ASSERT_TRUE(Pump([&] { return window.Banner().Link() != firstLink; }));
        ASSERT_TRUE(Pump([&] { return !window.Banner().Fetching(); }));
        EXPECT_EQ(window.Banner().PictureSize(), first);
        Save(window, "banner.png");
    }

    // A conversation with bold, coloured and plain lines, and emoticons.
    ContactRecord* bob = alice.Store().Find(MakeItemKey(ServiceKind::Home, "bob"));
    ASSERT_NE(bob, nullptr);
    ASSERT_NE(alice.OpenConversationWith(bob->key), 0u);
    CImWindow* conversation = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<CImWindow*>(widget))
            conversation = found;
    ASSERT_NE(conversation, nullptr);
    auto historyHas = [conversation](const char* text) {
        for (QTextEdit* edit : conversation->findChildren<QTextEdit*>())
            if (edit->isReadOnly() && edit->toPlainText().contains(QString::fromUtf8(text)))
                return true;
        return false;
    };
    conversation->resize(460, 420);
    conversation->show();
    friends[0]->Run([](CMessenger& m) {
        Settings bold = m.Settings();
        bold.chatFont.faceName = "DejaVu Sans";
        bold.chatFont.effects = CharFormat::kBold;
        bold.chatFont.color = MakeColor(0x1F, 0x6F, 0xC8);
        m.SetSettings(bold);
    });
    friends[0]->SendTo("alice", "Hi Alice! :) Are we still on for 10:30 tomorrow?");
    ASSERT_TRUE(Pump([&] { return historyHas("10:30"); }));
    for (QTextEdit* edit : conversation->findChildren<QTextEdit*>())
        if (!edit->isReadOnly()) {
            edit->setPlainText("Yes :D I'll bring the slides: see https://example.org/deck");
            QTest::keyClick(edit, Qt::Key_Return);
        }
    friends[0]->Run([](CMessenger& m) {
        Settings plain = m.Settings();
        plain.chatFont.faceName = "DejaVu Serif";
        plain.chatFont.effects = 0;
        plain.chatFont.color = MakeColor(0xB0, 0x30, 0x30);
        m.SetSettings(plain);
    });
    friends[0]->SendTo("alice", "Great ;) see you there (L) (*)");
    ASSERT_TRUE(Pump([&] { return historyHas("Great"); }));
    Save(*conversation, "conversation.png");

    // The emoticon picker, open above its button.
    auto* emoticons = conversation->findChild<QToolButton*>("emoticonButton");
    ASSERT_NE(emoticons, nullptr);
    QTest::mouseClick(emoticons, Qt::LeftButton);
    auto* picker = conversation->findChild<CEmoticonPicker*>("emoticonPicker");
    ASSERT_TRUE(picker && picker->isVisible());
    SaveScreenArea({conversation, picker}, "emoticon-picker.png");
    QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(6 * 23 + 11, 2 * 19 + 9)); // (*)

    {
        COptionsDlg options(window.Ui(), &window);
        Save(options, "options.png");
        auto* tabs = options.findChild<QTabWidget*>("tabs");
        tabs->setCurrentIndex(2);
        Save(options, "options-aim.png");
        tabs->setCurrentIndex(3);
        Save(options, "options-msn.png");
        options.reject();
    }
    alice.SignOut();

    // The three services at once: home friends, AIM buddies and MSN contacts in one list.
    for (const char* buddy : {"Raven Fan", "Skywatcher"})
        ASSERT_TRUE(toc.Ok(std::string(R"({"cmd":"bot_signon","name":")") + buddy +
                           R"(","buddies":["aliceaim"]})"));
    ASSERT_TRUE(toc.Ok(
        R"({"cmd":"set_config","user":"AliceAim","text":"g Online\ng AIM Buddies\nb Raven Fan\nb Skywatcher\n"})"));
    ASSERT_TRUE(msn.Ok(
        R"({"cmd":"account","email":"alice@msn.example","password":"pw","groups":{"1":"MSN Friends"},"FL":[{"email":"jo@msn.example","name":"Jo","groups":[1]},{"email":"max@msn.example","name":"Max","groups":[1]}]})"));
    ASSERT_TRUE(msn.Ok(
        R"({"cmd":"bot_signin","email":"jo@msn.example","name":"Jo","FL":["alice@msn.example"]})"));
    ASSERT_TRUE(msn.Ok(
        R"({"cmd":"bot_signin","email":"max@msn.example","name":"Max","status":"AWY","FL":["alice@msn.example"]})"));
    alice.SetCredentials({"alice", "pw", "AliceAim", "pw", "alice@msn.example", "pw"});
    alice.StartSignIn();
    ASSERT_TRUE(Pump([&] {
        return alice.State() == UiState::SignedIn && alice.MsnSignedIn() && alice.AimSignedOn();
    }));
    ASSERT_TRUE(Pump([&] {
        const ContactRecord* jo =
            alice.Store().Find(MakeItemKey(ServiceKind::Msn, "jo@msn.example"));
        const ContactRecord* raven = alice.Store().Find(MakeItemKey(ServiceKind::Aim, "Raven Fan"));
        return jo && jo->status != StatusCode::Offline && raven &&
               raven->status != StatusCode::Offline;
    }));
    QTest::qWait(500);
    Save(window, "three-services.png");
    ASSERT_NO_FATAL_FAILURE(MsnConversation(window, msn));
    ASSERT_NO_FATAL_FAILURE(MailPopup(window, msn));

    // AIM goes away: its line above the list says so and when it is tried again; its buddies
    // stay, offline, and the other services go on.
    toc.Kill();
    ASSERT_TRUE(Pump([&] { return alice.StateOf(ServiceKind::Aim) == ConnectionState::Reconnecting; }));
    QTest::qWait(300);
    Save(window, "reconnecting.png");
    alice.SignOut();
    friends.clear();
    std::filesystem::remove_all(home);
}

} // namespace
} // namespace corvid
