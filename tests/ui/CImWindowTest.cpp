// The conversation window on a real messenger, talking through the real corvid-server to a
// second client. Set CORVID_DEMO_WINDOW=1 to keep the window of the demo test open.
#include "ui/CImWindow.h"

#include "EmoticonArt.h"
#include "app/CMessenger.h"
#include "contacts/CSettingsStore.h"
#include "core/ItemKey.h"
#include "home/Registration.h"
#include "support/FakeMainView.h"
#include "support/FakeUserFeedback.h"
#include "support/ServerProcess.h"
#include "support/TestClient.h"
#include "ui/CEmoticonPicker.h"
#include "ui/CNoticeBar.h"
#include "ui/QtDispatcher.h"
#include "ui/UiContext.h"
#include "ui/plugins/HistoryPrinting.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPrinter>
#include <QStatusBar>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace corvid {
namespace {

using test::FakeMainView;
using test::FakeProcessLauncher;
using test::FakeUserFeedback;
using test::ServerProcess;
using test::TestClient;

bool PumpUntil(const std::function<bool()>& condition, int milliseconds = 10000) {
    return QTest::qWaitFor(condition, milliseconds);
}

// Conversation windows as the main window makes them, keyed by conversation.
class TestWindows : public ConversationWindows {
  public:
    UiContext* ui = nullptr;
    std::map<ConversationId, QPointer<CImWindow>> windows;

    void Open(Conversation& conversation) override {
        if (windows[conversation.id])
            return;
        auto* window = new CImWindow(*ui, conversation);
        windows[conversation.id] = window;
        window->show();
    }
    void Close(ConversationId id) override {
        QPointer<CImWindow> window = windows[id];
        windows.erase(id);
        if (window)
            window->CloseForRemoval();
    }
};

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CImWindowTest : public ::testing::Test {
  protected:
    // The window's own notice line (what did not go out and why), empty when none shows.
    static QString WindowNotice(QWidget* window, ServiceKind service = ServiceKind::Home) {
        auto* bar = window->findChild<CNoticeBar*>("notices");
        return bar ? bar->Text(service) : QString();
    }
    CImWindowTest()
        : home_(std::filesystem::temp_directory_path() /
                ("corvid-imwindow-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_ / "alice");
        paths_.assetRoot = home_ / "assets";                    // no pictures: the window must cope
        if (!qEnvironmentVariableIsEmpty("CORVID_DEMO_ASSETS")) // pictures for screenshots
            paths_.assetRoot = qEnvironmentVariable("CORVID_DEMO_ASSETS").toStdString();
        paths_.dataRoot = home_ / "alice";
        paths_.settingsDir = home_ / "alice";
        settingsStore_ = std::make_unique<CSettingsStore>(paths_.SettingsFile(), "1234");
    }
    ~CImWindowTest() override {
        messenger_.reset(); // closes every window it still links
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        bob_.reset();
        server_.reset();
        std::filesystem::remove_all(home_);
    }

    // Alice's messenger on this (the Qt) thread, not signed in.
    void MakeMessenger(const std::string& port = "1") {
        CTextTable texts;
        texts.SetText(1, "127.0.0.1");
        texts.SetText(2, port);
        messenger_ = std::make_unique<CMessenger>(
            MessengerContext{dispatcher_, dispatcher_, view_, windows_, feedback_, launcher_,
                             paths_.assetRoot, paths_.DataFolder()},
            texts);
        ui_ = std::make_unique<UiContext>(
            UiContext{*messenger_, dispatcher_, *settingsStore_, paths_, nullptr});
        windows_.ui = ui_.get();
    }

    // Alice here and bob in a client of his own, both signed in and on each other's lists.
    void Friends() {
        server_ = std::make_unique<ServerProcess>(home_ / "server.db");
        ASSERT_TRUE(server_->Running());
        for (const char* user : {"alice", "bob"})
            ASSERT_EQ(Register("127.0.0.1", server_->Port(), user, "pw",
                               std::string(user) + "@example.org"),
                      "OK");
        bob_ = std::make_unique<TestClient>(server_->Port(), home_ / "bob");
        ASSERT_TRUE(bob_->SignIn("bob", "pw"));
        MakeMessenger(server_->Port());
        messenger_->SetHomeCredentials("alice", "pw");
        messenger_->StartSignIn();
        ASSERT_TRUE(PumpUntil([&] { return messenger_->State() == UiState::SignedIn; }));
        messenger_->Operations().AddContact("bob", ServiceKind::Home);
        bob_->Run([](CMessenger& m) { m.Operations().AddContact("alice", ServiceKind::Home); });
        ASSERT_TRUE(PumpUntil([&] {
            const ContactRecord* bob = Bob();
            return bob && bob->listed && bob->status == StatusCode::Online;
        }));
        ASSERT_TRUE(bob_->WaitForStatus("alice", StatusCode::Online));
    }

    // A contact in the list without any server (for the window alone).
    ContactRecord& Offline(const std::string& name, StatusCode status = StatusCode::Online) {
        MakeMessenger();
        ContactRecord* record = messenger_->Store().AddOrUpdateContact(
            ServiceKind::Home, status, false, name, name + "@example.org");
        EXPECT_NE(record, nullptr);
        return *record;
    }

    ContactRecord* Bob() { return messenger_->Store().Find(MakeItemKey(ServiceKind::Home, "bob")); }
    // The conversation with the contact (made when there is none).
    Conversation& ConversationOf(const ContactRecord& record) {
        return messenger_->Conversations().With(record.service, record.key, record.loginName,
                                                record.displayName);
    }
    // A message from the contact, handed to its window as the home client hands it.
    // automatic: an AIM away reply.
    void Receive(ContactRecord& record, const std::string& text, bool automatic = false) {
        const bool html = record.service == ServiceKind::Aim; // TOC HTML
        IncomingMessage message;
        message.autoResponse = automatic;
        message.senderKey = record.key;
        message.senderLabel = record.loginName.str();
        message.text = text;
        message.format = messenger_->Texts().ChatFont();
        message.html = html;
        ASSERT_TRUE(messenger_->Conversations().Deliver(ConversationOf(record), message));
    }
    // The open window of the conversation with that contact, if any.
    CImWindow* WindowWith(const std::string& key) {
        for (auto& [id, window] : windows_.windows)
            if (window && window->Key() == key)
                return window;
        return nullptr;
    }
    CImWindow* OpenWindow(ContactRecord& record) {
        Conversation& conversation = ConversationOf(record);
        messenger_->Conversations().ShowWindow(conversation);
        return windows_.windows[conversation.id];
    }
    template <typename T> static T* Part(CImWindow* window, const char* name) {
        T* part = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(part, nullptr) << name;
        return part;
    }
    static QString History(CImWindow* window) {
        return Part<QTextBrowser>(window, "history")->toPlainText();
    }
    static QTextEdit* Input(CImWindow* window) { return Part<QTextEdit>(window, "input"); }
    // The format of the first character of the last occurrence of text in the history.
    static QTextCharFormat HistoryFormat(CImWindow* window, const QString& text) {
        QTextDocument* document = Part<QTextBrowser>(window, "history")->document();
        QTextCursor found =
            document->find(text, document->characterCount(), QTextDocument::FindBackward);
        EXPECT_FALSE(found.isNull()) << text.toStdString();
        QTextCursor cursor(document);
        cursor.setPosition(found.selectionStart() + 1);
        return cursor.charFormat();
    }
    int SoundCount(Sound sound) const {
        const auto sounds = feedback_.Sounds();
        return static_cast<int>(std::count(sounds.begin(), sounds.end(), sound));
    }

    std::filesystem::path home_;
    AppPaths paths_;
    std::unique_ptr<CSettingsStore> settingsStore_;
    QtDispatcher dispatcher_;
    FakeMainView view_;
    FakeUserFeedback feedback_;
    FakeProcessLauncher launcher_;
    TestWindows windows_;
    std::unique_ptr<ServerProcess> server_;
    std::unique_ptr<TestClient> bob_;
    std::unique_ptr<CMessenger> messenger_;
    std::unique_ptr<UiContext> ui_;
};

TEST_F(CImWindowTest, BuiltOnTheRecordAndUnlinkedWhenClosed) {
    ContactRecord& carol = Offline("carol");
    QPointer<CImWindow> window = OpenWindow(carol);
    ASSERT_TRUE(window);

    EXPECT_EQ(window->windowTitle(), QStringLiteral("IM carol"));
    EXPECT_EQ(Part<QLabel>(window, "header")->text(),
              QStringLiteral("To: carol <carol@example.org>"));
    const ConversationId id = window->Id();
    ASSERT_NE(messenger_->Conversations().Find(id), nullptr);
    EXPECT_EQ(messenger_->Conversations().Find(id)->window, window->Target());
    EXPECT_EQ(window->Key(), carol.key);
    EXPECT_TRUE(dispatcher_.alive(window->Target()));
    EXPECT_FALSE(Part<QToolButton>(window, "sendButton")->isEnabled()) << "input is empty";
    EXPECT_TRUE(Part<QToolButton>(window, "emoticonButton")->isEnabled());
    EXPECT_TRUE(Part<QLabel>(window, "timeStamp")->text().isEmpty());
    EXPECT_TRUE(History(window).isEmpty());

    QTest::keyClicks(Input(window), QStringLiteral("x"));
    EXPECT_TRUE(Part<QToolButton>(window, "sendButton")->isEnabled());

    const TargetId target = window->Target();
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window) << "the window deletes itself on close";
    EXPECT_EQ(messenger_->Conversations().Find(id), nullptr) << "the conversation ends with it";
    EXPECT_FALSE(dispatcher_.alive(target));
}

// A conversation opened before the list came (a name handed over at start) shows what the
// record knows then, and follows the record once the list fills it in.
TEST_F(CImWindowTest, HeaderAndAwayNoticeFollowTheRecord) {
    MakeMessenger();
    ContactRecord& dave =
        messenger_->Store().AddUnlisted(ServiceKind::Home, StatusCode::Online, false, "dave", "");
    CImWindow* window = OpenWindow(dave);
    EXPECT_EQ(Part<QLabel>(window, "header")->text(), QStringLiteral("To: dave <>"));
    EXPECT_FALSE(Part<QWidget>(window, "awayNotice")->isVisibleTo(window));

    messenger_->Store().AddOrUpdateContact(ServiceKind::Home, StatusCode::Away, false, "dave",
                                           "dave@example.org");
    EXPECT_EQ(Part<QLabel>(window, "header")->text(),
              QStringLiteral("To: dave <dave@example.org>"));
    EXPECT_TRUE(Part<QWidget>(window, "awayNotice")->isVisibleTo(window));
}

// Received HTML's formatting runs on within its message only: the next message starts from
// the sender's format again.
TEST_F(CImWindowTest, ReceivedHtmlFormattingStaysInItsMessage) {
    MakeMessenger();
    ContactRecord* ann = messenger_->Store().AddOrUpdateContact(
        ServiceKind::Aim, StatusCode::Online, false, "ann", "AOL");
    ASSERT_NE(ann, nullptr);
    CImWindow* window = OpenWindow(*ann);
    Receive(*ann, "<HTML><BODY>normal then <FONT COLOR=\"#0000FF\">blue</FONT> after</BODY></HTML>");
    Receive(*ann, "next plain");
    Receive(*ann, "<B>bold from here");
    Receive(*ann, "not bold");
    const QColor sender = HistoryFormat(window, "normal").foreground().color();
    ASSERT_NE(sender, QColor(0, 0, 255));
    EXPECT_EQ(HistoryFormat(window, "blue").foreground().color(), QColor(0, 0, 255));
    EXPECT_EQ(HistoryFormat(window, "after").foreground().color(), QColor(0, 0, 255))
        << "within the message the colour runs on";
    EXPECT_EQ(HistoryFormat(window, "next").foreground().color(), sender);
    EXPECT_TRUE(HistoryFormat(window, "from").font().bold());
    EXPECT_FALSE(HistoryFormat(window, "not bold").font().bold());
}

TEST_F(CImWindowTest, AnAutomaticReplyIsLabelledAsSuch) {
    MakeMessenger();
    ContactRecord* ann = messenger_->Store().AddOrUpdateContact(
        ServiceKind::Aim, StatusCode::Away, false, "ann", "AOL");
    ASSERT_NE(ann, nullptr);
    CImWindow* window = OpenWindow(*ann);
    Receive(*ann, "<HR><B>Away Message:</B> gone<HR>", true);
    Receive(*ann, "back now");
    EXPECT_EQ(History(window),
              QStringLiteral("Auto response from ann: Away Message: gone\nann: back now"));
}

TEST_F(CImWindowTest, ArrivingLinesLeaveTheUsersSelectionAlone) {
    ContactRecord& carol = Offline("carol");
    CImWindow* window = OpenWindow(carol);
    Receive(carol, "first line");
    auto* history = Part<QTextBrowser>(window, "history");
    history->selectAll();
    const QString selected = history->textCursor().selectedText();
    ASSERT_EQ(selected, QStringLiteral("carol: first line"));
    Receive(carol, "second line");
    EXPECT_EQ(history->textCursor().selectedText(), selected);
    EXPECT_EQ(History(window), QStringLiteral("carol: first line\ncarol: second line"));
}

TEST_F(CImWindowTest, EnterWithOnlyBlanksSendsNothingAndKeepsThem) {
    ContactRecord& carol = Offline("carol");
    CImWindow* window = OpenWindow(carol);
    QTest::keyClicks(Input(window), QStringLiteral("   "));
    QTest::keyClick(Input(window), Qt::Key_Return);
    QTest::keyClick(Input(window), Qt::Key_Enter);

    EXPECT_EQ(Input(window)->toPlainText(), QStringLiteral("   "));
    EXPECT_TRUE(History(window).isEmpty());
    EXPECT_EQ(SoundCount(Sound::MessageOut), 0);
    EXPECT_FALSE(window->SendInput());
}

TEST_F(CImWindowTest, ShiftEnterMakesANewLineAndEnterSendsBoth) {
    ContactRecord& carol = Offline("carol");
    CImWindow* window = OpenWindow(carol);
    messenger_->SetHomeCredentials("alice", "pw");
    QTest::keyClicks(Input(window), QStringLiteral("one"));
    QTest::keyClick(Input(window), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(Input(window), QStringLiteral("two  "));
    EXPECT_EQ(Input(window)->toPlainText(), QStringLiteral("one\ntwo  "));

    // Not signed in: nothing goes out, so nothing is shown as sent; the text stays for a
    // later try and the user is told why.
    QTest::keyClick(Input(window), Qt::Key_Return);
    EXPECT_TRUE(History(window).isEmpty());
    EXPECT_EQ(Input(window)->toPlainText(), QStringLiteral("one\ntwo"));
    EXPECT_TRUE(Part<QToolButton>(window, "sendButton")->isEnabled());
    EXPECT_EQ(SoundCount(Sound::MessageOut), 0);
    // In the window, in a line that waits for nobody.
    EXPECT_TRUE(feedback_.Messages().empty());
    EXPECT_EQ(WindowNotice(window).toStdString(), SendFailureText(SendFailure::NotSignedIn));
}

// What the service tells later about text that waited or went: lines that went out are shown,
// text that did not arrive comes back to the input before what was typed since, with the reason.
TEST_F(CImWindowTest, LaterSendResultsShowWhatWentAndGiveBackWhatDidNot) {
    ContactRecord& carol = Offline("carol");
    CImWindow* window = OpenWindow(carol);
    messenger_->SetHomeCredentials("alice", "pw");
    SendOutcome went;
    went.sent = {"first piece ", "second piece"};
    ASSERT_TRUE(dispatcher_.send(window->Target(), UM_SEND_RESULT, reinterpret_cast<WParam>(&went)));
    EXPECT_EQ(History(window), QStringLiteral("alice: first piece \nalice: second piece"));
    EXPECT_TRUE(feedback_.Messages().empty());

    QTest::keyClicks(Input(window), QStringLiteral("typed meanwhile"));
    SendOutcome lost;
    lost.failure = SendFailure::Unreachable;
    lost.unsent = "did not arrive";
    lost.reason = "This message did not reach the other side of the conversation";
    ASSERT_TRUE(dispatcher_.send(window->Target(), UM_SEND_RESULT, reinterpret_cast<WParam>(&lost)));
    EXPECT_EQ(Input(window)->toPlainText(), QStringLiteral("did not arrive\ntyped meanwhile"));
    EXPECT_TRUE(feedback_.Messages().empty());
    EXPECT_EQ(WindowNotice(window).toStdString(), lost.reason);
    EXPECT_FALSE(window->Waiting());
    EXPECT_FALSE(Input(window)->isReadOnly());
}

TEST_F(CImWindowTest, SentLineShowsHereAndReachesThePeer) {
    Friends();
    CImWindow* window = OpenWindow(*Bob());
    Settings settings = messenger_->Settings();
    settings.chatFont.effects = CharFormat::kItalic;
    settings.chatFont.color = MakeColor(0, 128, 0);
    messenger_->SetSettings(settings);

    QTest::keyClicks(Input(window), QStringLiteral("  hello bob  "));
    QTest::mouseClick(Part<QToolButton>(window, "sendButton"), Qt::LeftButton);

    EXPECT_EQ(History(window), QStringLiteral("alice: hello bob"));
    EXPECT_TRUE(Input(window)->toPlainText().isEmpty());
    EXPECT_EQ(SoundCount(Sound::MessageOut), 1);
    const QTextCharFormat own = HistoryFormat(window, QStringLiteral("hello"));
    EXPECT_TRUE(own.font().italic()) << "own lines are in the chat font";
    EXPECT_EQ(own.foreground().color(), QColor(0, 128, 0));

    ASSERT_TRUE(bob_->WaitForLines(1));
    const auto lines = bob_->conversations->Lines();
    EXPECT_EQ(lines[0].senderLabel, "alice");
    EXPECT_EQ(lines[0].text, "hello bob");
    EXPECT_EQ(lines[0].format.effects, CharFormat::kItalic);
    EXPECT_EQ(lines[0].format.color, MakeColor(0, 128, 0));

    QTest::keyClicks(Input(window), QStringLiteral("again"));
    QTest::keyClick(Input(window), Qt::Key_Return);
    EXPECT_EQ(History(window), QStringLiteral("alice: hello bob\nalice: again"));
    ASSERT_TRUE(bob_->WaitForLines(2));
}

// A paste longer than the server takes at once: the input keeps the rest read-only while it
// goes, each piece is shown once as it went, in order, and the input is free again at the end.
TEST_F(CImWindowTest, APasteShowsEachPieceAsItGoesAndKeepsTheRestUntilThen) {
    Friends();
    CImWindow* window = OpenWindow(*Bob());
    QString text;
    for (int i = 0; i < 3000; ++i)
        text += QStringLiteral("p%1").arg(10000 + i);
    Input(window)->setPlainText(text);
    // Shown so far and still in the input: together always the whole text, once.
    const auto shownPieces = [&] {
        QString shown;
        const QStringList lines = History(window).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            EXPECT_TRUE(line.startsWith(QStringLiteral("alice: "))) << line.toStdString();
            shown += line.mid(7);
        }
        return std::make_pair(static_cast<std::size_t>(lines.size()), shown);
    };
    QTest::keyClick(Input(window), Qt::Key_Return);
    ASSERT_TRUE(window->Waiting());
    EXPECT_TRUE(Input(window)->isReadOnly());
    auto [first, shownFirst] = shownPieces();
    EXPECT_GE(first, 1u);
    EXPECT_EQ(shownFirst + Input(window)->toPlainText(), text);

    ASSERT_TRUE(PumpUntil([&] { return shownPieces().first > first; }));
    if (window->Waiting()) {
        EXPECT_TRUE(Input(window)->isReadOnly());
        EXPECT_EQ(shownPieces().second + Input(window)->toPlainText(), text);
    }

    ASSERT_TRUE(PumpUntil([&] { return !window->Waiting(); }, 30000));
    EXPECT_FALSE(Input(window)->isReadOnly());
    EXPECT_TRUE(Input(window)->toPlainText().isEmpty());
    auto [count, shown] = shownPieces();
    EXPECT_EQ(shown, text);
    ASSERT_TRUE(bob_->WaitForLines(count));
    const auto lines = bob_->conversations->Lines();
    ASSERT_EQ(lines.size(), count) << "what was shown as sent is what arrived";
    const QStringList history = History(window).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (std::size_t i = 0; i < count; ++i)
        EXPECT_EQ(QStringLiteral("alice: ") + QString::fromStdString(lines[i].text),
                  history[static_cast<int>(i)])
            << i;
    EXPECT_TRUE(feedback_.Messages().empty());
}

TEST_F(CImWindowTest, IncomingMessageOpensTheWindowWithItsFormatAndTimeStamp) {
    Friends();
    bob_->Run([](CMessenger& m) {
        Settings settings = m.Settings();
        settings.chatFont.effects = CharFormat::kBold;
        settings.chatFont.color = MakeColor(255, 0, 0);
        settings.chatFont.height = 16 * 20;
        m.SetSettings(settings);
    });
    ASSERT_TRUE(bob_->SendTo("alice", "hi alice, see www.example.org"));

    const std::string key = MakeItemKey(ServiceKind::Home, "bob");
    ASSERT_TRUE(PumpUntil([&] {
        CImWindow* shown = WindowWith(key);
        return shown && History(shown).contains("see");
    }));
    CImWindow* window = WindowWith(key);
    EXPECT_EQ(History(window), QStringLiteral("bob: hi alice, see www.example.org"));
    const QTextCharFormat text = HistoryFormat(window, QStringLiteral("hi alice"));
    EXPECT_TRUE(text.font().bold());
    EXPECT_EQ(text.foreground().color(), QColor(255, 0, 0));
    EXPECT_DOUBLE_EQ(text.font().pointSizeF(), 16.0);
    EXPECT_EQ(HistoryFormat(window, QStringLiteral("www")).anchorHref(),
              QStringLiteral("http://www.example.org"));
    EXPECT_TRUE(Part<QLabel>(window, "timeStamp")
                    ->text()
                    .startsWith(QStringLiteral("Last message received on ")));
    EXPECT_EQ(SoundCount(Sound::MessageIn), 1);

    // Own and contact labels differ in colour; each line starts on its own line.
    window->SendInput(); // empty input: nothing
    QTest::keyClicks(Input(window), QStringLiteral("hi bob"));
    QTest::keyClick(Input(window), Qt::Key_Return);
    EXPECT_EQ(History(window), QStringLiteral("bob: hi alice, see www.example.org\nalice: hi bob"));
    EXPECT_NE(HistoryFormat(window, QStringLiteral("bob:")).foreground().color(),
              HistoryFormat(window, QStringLiteral("alice:")).foreground().color());
}

TEST_F(CImWindowTest, AwayNoticeFollowsTheContactsStatus) {
    Friends();
    CImWindow* window = OpenWindow(*Bob());
    QWidget* notice = Part<QWidget>(window, "awayNotice");
    EXPECT_TRUE(notice->isHidden()) << "bob is online";

    bob_->Run([](CMessenger& m) { m.SetMyStatus(MyStatus::Away); });
    ASSERT_TRUE(PumpUntil([&] { return !notice->isHidden(); }));
    const QList<QLabel*> labels = notice->findChildren<QLabel*>();
    const bool shown = std::any_of(labels.begin(), labels.end(), [](QLabel* label) {
        return label->text() == "User may not respond because his/her status is set to Away";
    });
    EXPECT_TRUE(shown);

    bob_->Run([](CMessenger& m) { m.SetMyStatus(MyStatus::Online); });
    ASSERT_TRUE(PumpUntil([&] { return notice->isHidden(); }));
}

TEST_F(CImWindowTest, BlockButtonTogglesTheRecordAndThePeerSeesItOffline) {
    Friends();
    CImWindow* window = OpenWindow(*Bob());
    QToolButton* block = Part<QToolButton>(window, "blockButton");
    EXPECT_FALSE(block->property("blocked").toBool());

    QTest::mouseClick(block, Qt::LeftButton);
    EXPECT_TRUE(Bob()->blocked);
    EXPECT_TRUE(block->property("blocked").toBool()) << "the button shows unblock";
    EXPECT_TRUE(bob_->WaitForStatus("alice", StatusCode::Offline)) << "ADDB reached the server";

    QTest::mouseClick(block, Qt::LeftButton);
    EXPECT_FALSE(Bob()->blocked);
    EXPECT_FALSE(block->property("blocked").toBool());
    EXPECT_TRUE(bob_->WaitForStatus("alice", StatusCode::Online)) << "REMB reached the server";
}

// Codes become pictures in received and own lines, by the table of the contact's service;
// a code inside an address stays text, and a saved history holds only the text.
TEST_F(CImWindowTest, EmoticonCodesShowAsPictures) {
    test::WriteEmoticonArt(paths_.assetRoot);
    ContactRecord& carol = Offline("carol"); // home: MSN's codes
    CImWindow* window = OpenWindow(carol);
    auto* history = Part<QTextBrowser>(window, "history");
    Receive(carol, "hi :) see http://x.org/:P :-) and :D");
    EXPECT_EQ(test::PicturesIn(*history),
              (std::vector<QString>{"corvid-emoticon:0@1x", "corvid-emoticon:1@1x"}));
    EXPECT_EQ(History(window),
              QStringLiteral("carol: hi \uFFFC see http://x.org/:P :-) and \uFFFC"));
    EXPECT_TRUE(HistoryFormat(window, QStringLiteral("x.org/:P")).isAnchor());
    const std::filesystem::path file = home_ / "saved.txt";
    ASSERT_TRUE(window->SaveHistory(QString::fromStdString(file.string())));
    EXPECT_EQ(ReadFile(file), "carol: hi  see http://x.org/:P :-) and ");

    ContactRecord* ann = messenger_->Store().AddOrUpdateContact(
        ServiceKind::Aim, StatusCode::Online, false, "ann", "AOL");
    ASSERT_NE(ann, nullptr);
    CImWindow* aim = OpenWindow(*ann);
    Receive(*ann, "<B>O:-)</B> :) :-X <I>:D</I>");
    EXPECT_EQ(test::PicturesIn(*Part<QTextBrowser>(aim, "history")),
              (std::vector<QString>{"corvid-emoticon:12@1x", "corvid-emoticon:0@1x",
                                    "corvid-emoticon:11@1x"}));
    EXPECT_TRUE(HistoryFormat(aim, QStringLiteral(":D")).font().italic());
}

TEST_F(CImWindowTest, OwnLinesShowEmoticonPicturesAndTheCodesTravel) {
    test::WriteEmoticonArt(paths_.assetRoot);
    Friends();
    CImWindow* window = OpenWindow(*Bob());
    QTest::keyClicks(Input(window), QStringLiteral("(L)(L) ok :-)"));
    QTest::keyClick(Input(window), Qt::Key_Return);
    EXPECT_EQ(test::PicturesIn(*Part<QTextBrowser>(window, "history")),
              (std::vector<QString>{"corvid-emoticon:14@1x", "corvid-emoticon:14@1x"}));
    EXPECT_EQ(History(window), QStringLiteral("alice: \uFFFC\uFFFC ok :-)"));
    ASSERT_TRUE(bob_->WaitForLines(1));
    EXPECT_EQ(bob_->conversations->Lines()[0].text, "(L)(L) ok :-)");
}

// The picker opens from the button, puts the picked code at the end of the input and closes;
// an AIM conversation refuses a picture without an AIM code with a notice.
TEST_F(CImWindowTest, EmoticonPickerPutsCodesIntoTheInput) {
    test::WriteEmoticonArt(paths_.assetRoot);
    ContactRecord& carol = Offline("carol");
    CImWindow* window = OpenWindow(carol);
    auto pick = [&](CImWindow* in, int picture) {
        QTest::mouseClick(Part<QToolButton>(in, "emoticonButton"), Qt::LeftButton);
        QPointer<CEmoticonPicker> picker = in->findChild<CEmoticonPicker*>("emoticonPicker");
        ASSERT_TRUE(picker);
        ASSERT_TRUE(picker->isVisible());
        EXPECT_EQ(picker->size(), QSize(161, 95));
        QTest::mouseClick(picker, Qt::LeftButton, {}, test::PickerCell(picture));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(picker) << "the picker closes after a click";
    };
    QTest::keyClicks(Input(window), QStringLiteral("hi "));
    pick(window, 20);
    pick(window, 11);
    EXPECT_EQ(Input(window)->toPlainText(), QStringLiteral("hi (*):|"));
    EXPECT_TRUE(Part<QToolButton>(window, "sendButton")->isEnabled());

    ContactRecord* ann = messenger_->Store().AddOrUpdateContact(
        ServiceKind::Aim, StatusCode::Online, false, "ann", "AOL");
    ASSERT_NE(ann, nullptr);
    CImWindow* aim = OpenWindow(*ann);
    pick(aim, 20);
    ASSERT_TRUE(PumpUntil([&] { return !WindowNotice(aim, ServiceKind::Aim).isEmpty(); }));
    EXPECT_EQ(WindowNotice(aim, ServiceKind::Aim), "No Acceptable AIM emoticon conversion");
    EXPECT_TRUE(Input(aim)->toPlainText().isEmpty());
    pick(aim, 12);
    pick(aim, 11);
    EXPECT_EQ(Input(aim)->toPlainText(), QStringLiteral("O:-):-\\"));
}

TEST_F(CImWindowTest, WithoutTheSheetThePickerDoesNotOpen) {
    ContactRecord& carol = Offline("carol");
    CImWindow* window = OpenWindow(carol);
    QTest::mouseClick(Part<QToolButton>(window, "emoticonButton"), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->findChild<CEmoticonPicker*>("emoticonPicker"), nullptr);
    Receive(carol, "no pictures :)");
    EXPECT_EQ(History(window), QStringLiteral("carol: no pictures :)")) << "the code stays";
}

TEST_F(CImWindowTest, SaveWritesThePlainHistory) {
    ContactRecord& carol = Offline("carol");
    CImWindow* window = OpenWindow(carol);
    for (const char* line : {"first", "second www.example.org"})
        Receive(carol, line);
    const std::filesystem::path file = home_ / "saved.txt";
    {
        std::ofstream old(file);
        old << "an older and much longer file that the save must replace entirely";
    }
    ASSERT_TRUE(window->SaveHistory(QString::fromStdString(file.string())));
    EXPECT_EQ(ReadFile(file), "carol: first\ncarol: second www.example.org");

    const std::filesystem::path nowhere = home_ / "missing" / "saved.txt";
    EXPECT_FALSE(window->SaveHistory(QString::fromStdString(nowhere.string())));
    EXPECT_FALSE(std::filesystem::exists(nowhere));

    const QString proposed = window->ProposedFileName();
    EXPECT_TRUE(proposed.startsWith(QStringLiteral("carol"))) << proposed.toStdString();
    EXPECT_TRUE(proposed.endsWith(QStringLiteral(".txt")));
    bool number = false;
    proposed.mid(5, proposed.size() - 9).toUInt(&number);
    EXPECT_TRUE(number) << proposed.toStdString();
}

TEST_F(CImWindowTest, PrintsTheHistoryToAPdf) {
    ContactRecord& carol = Offline("carol");
    CImWindow* window = OpenWindow(carol);
    QTest::keyClicks(Input(window), QStringLiteral("printed words"));
    QTest::keyClick(Input(window), Qt::Key_Return);
    const std::filesystem::path file = home_ / "history.pdf";
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(file.string()));
    ASSERT_TRUE(PrintHistoryTo(printer, window->PrintJob()));
    EXPECT_EQ(printer.docName(), QStringLiteral("Instant Messenger"));
    EXPECT_EQ(ReadFile(file).substr(0, 5), "%PDF-");
}

TEST_F(CImWindowTest, SignOutOfTheServiceClosesTheWindow) {
    ContactRecord& carol = Offline("carol", StatusCode::Busy);
    QPointer<CImWindow> window = OpenWindow(carol);
    EXPECT_FALSE(Part<QWidget>(window, "awayNotice")->isHidden());
    const TargetId target = window->Target();
    messenger_->Store().RemoveService(ServiceKind::Home); // the record goes too
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
    EXPECT_FALSE(dispatcher_.alive(target));
}

TEST_F(CImWindowTest, RemovalWhileItsDialogIsOpenClosesOnceTheDialogReturns) {
    ContactRecord& carol = Offline("carol");
    QPointer<CImWindow> window = OpenWindow(carol);
    const TargetId target = window->Target();
    QAction* about = nullptr;
    for (QAction* action : window->findChildren<QAction*>())
        if (action->text() == QStringLiteral("About"))
            about = action;
    ASSERT_NE(about, nullptr);

    bool dialogShown = false;
    bool keptDuringDialog = false;
    QTimer::singleShot(0, window, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        dialogShown = dialog != nullptr;
        messenger_->Store().RemoveService(ServiceKind::Home);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        keptDuringDialog = window && !dispatcher_.alive(target);
        if (dialog)
            dialog->close();
    });
    about->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialogShown);
    EXPECT_TRUE(keptDuringDialog) << "unlinked at once, but not deleted under its dialog";
    EXPECT_FALSE(window) << "closed once the dialog returned";
}

TEST_F(CImWindowTest, EditMenuWorksOnTheInputWhenFocusedElseOnTheHistory) {
    ContactRecord& carol = Offline("carol");
    CImWindow* window = OpenWindow(carol);
    window->activateWindow();
    Receive(carol, "history line");
    QTest::keyClicks(Input(window), QStringLiteral("draft"));

    QAction* selectAll = nullptr;
    for (QAction* action : window->findChildren<QAction*>())
        if (action->text() == QStringLiteral("Select All"))
            selectAll = action;
    ASSERT_NE(selectAll, nullptr);
    auto* history = Part<QTextBrowser>(window, "history");

    Input(window)->setFocus();
    ASSERT_TRUE(PumpUntil([&] { return Input(window)->hasFocus(); }, 2000));
    selectAll->trigger();
    EXPECT_EQ(Input(window)->textCursor().selectedText(), QStringLiteral("draft"));
    EXPECT_FALSE(history->textCursor().hasSelection());

    history->setFocus();
    ASSERT_TRUE(PumpUntil([&] { return history->hasFocus(); }, 2000));
    selectAll->trigger();
    EXPECT_EQ(history->textCursor().selectedText(), QStringLiteral("carol: history line"));
}

// Not a check: shows a filled window for screenshots while CORVID_DEMO_WINDOW is set.
TEST_F(CImWindowTest, DemoWindow) {
    if (qEnvironmentVariableIsEmpty("CORVID_DEMO_WINDOW"))
        GTEST_SKIP() << "set CORVID_DEMO_WINDOW=1 to show the window";
    ContactRecord& carol = Offline("carol", StatusCode::Away);
    CImWindow* window = OpenWindow(carol);
    messenger_->SetHomeCredentials("alice", "pw");
    IncomingMessage message;
    message.senderLabel = "carol";
    message.text = "Hi! Did you see the notes at https://corvid.example/notes ?";
    message.format.effects = CharFormat::kBold;
    message.format.color = MakeColor(160, 0, 80);
    dispatcher_.send(window->Target(), UM_IM_ARRIVED, reinterpret_cast<WParam>(&message));
    QTest::keyClicks(Input(window), QStringLiteral("Yes, reading them now."));
    QTest::keyClick(Input(window), Qt::Key_Return);
    QTest::keyClicks(Input(window), QStringLiteral("One more thing"));
    window->move(40, 40);
    window->raise();
    QTest::qWait(qEnvironmentVariableIntValue("CORVID_DEMO_WINDOW") * 1000);
}

} // namespace
} // namespace corvid
