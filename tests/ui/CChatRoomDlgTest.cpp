// The chat room window in a real room of our TOC test server: members, lines, whispers,
// sending, closing, saving and printing.
#include "ui/CChatRoomDlg.h"

#include "AimChatFixture.h"
#include "EmoticonArt.h"
#include "format/HtmlConversion.h"
#include "ui/CEmoticonPicker.h"
#include "ui/CInviteChatDlg.h"
#include "ui/CJoinChatDlg.h"
#include "ui/plugins/HistoryPrinting.h"

#include <QClipboard>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPrinter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>

#include <fstream>
#include <sstream>

namespace corvid {
namespace {

using test::AimJsonQuote;

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Pages of a PDF written by Qt: one "/Type /Page" dictionary each ("/Pages" is the tree).
int PdfPages(const std::string& pdf) {
    int pages = 0;
    for (std::size_t at = pdf.find("/Type /Page"); at != std::string::npos;
         at = pdf.find("/Type /Page", at + 1))
        pages += pdf.compare(at, 12, "/Type /Pages") != 0 ? 1 : 0;
    return pages;
}

class CChatRoomDlgTest : public test::AimChatFixture {
  protected:
    // Signed in, in "Lobby" with the bot Bob, whose arrival the window has shown.
    CChatRoomDlg* LobbyWithBob() {
        SignIn();
        EXPECT_TRUE(Bot("Bob"));
        CChatRoomDlg* window = Join("Lobby");
        EXPECT_NE(window, nullptr);
        if (!window)
            return nullptr;
        EXPECT_TRUE(BotJoins("Bob", "Lobby"));
        EXPECT_TRUE(PumpUntil([&] { return window->Members().size() == 2; }));
        return window;
    }
    static QTextCharFormat HistoryFormat(QWidget* window, const QString& text) {
        QTextDocument* document = Part<QTextBrowser>(window, "history")->document();
        QTextCursor found =
            document->find(text, document->characterCount(), QTextDocument::FindBackward);
        EXPECT_FALSE(found.isNull()) << text.toStdString();
        QTextCursor cursor(document);
        cursor.setPosition(found.selectionStart() + 1);
        return cursor.charFormat();
    }
    static QListWidget* MemberList(QWidget* window) { return Part<QListWidget>(window, "members"); }
};

TEST_F(CChatRoomDlgTest, MembersComeAndGoAndTheirLinesAreShownAsText) {
    SignIn();
    for (const char* bot : {"Bob", "carol", "Dave"})
        ASSERT_TRUE(Bot(bot));
    ASSERT_TRUE(BotJoins("carol", "Lobby"));
    CChatRoomDlg* window = Join("Lobby");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("AIM ChatRoom Lobby"));
    ASSERT_TRUE(PumpUntil([&] { return window->Members().size() == 2; }));
    EXPECT_EQ(window->Members(), (std::vector<std::string>{"Al Ice", "carol"}));
    EXPECT_EQ(History(window), QStringLiteral("You are now chatting in Lobby"))
        << "the members already there are listed silently";

    ASSERT_TRUE(BotJoins("Bob", "Lobby"));
    ASSERT_TRUE(BotJoins("Dave", "Lobby"));
    ASSERT_TRUE(PumpUntil([&] { return window->Members().size() == 4; }));
    EXPECT_EQ(window->Members(), (std::vector<std::string>{"Al Ice", "Bob", "carol", "Dave"}))
        << "sorted without regard to case";

    ASSERT_TRUE(BotSays("Bob", "Lobby", "at 10:30: <B>hi</B> &lt;b> <IMG SRC=\"http://x/y.gif\">"));
    ASSERT_TRUE(Control(R"({"cmd":"bot_chat_whisper","name":"Dave","room":"Lobby","to":"alice",)"
                        R"("text":"psst see https://example.org/a?b=1"})"));
    ASSERT_TRUE(Control(R"({"cmd":"bot_chat_leave","name":"carol","room":"Lobby"})"));
    ASSERT_TRUE(PumpUntil([&] { return window->Members().size() == 3; }));

    EXPECT_EQ(History(window), QStringLiteral("You are now chatting in Lobby\n"
                                              "Bob has entered the room\n"
                                              "Dave has entered the room\n"
                                              "Bob: at 10:30: hi <b> \n"
                                              "Whisper Dave: psst see https://example.org/a?b=1\n"
                                              "carol has left the room"));
    EXPECT_EQ(window->Members(), (std::vector<std::string>{"Al Ice", "Bob", "Dave"}));
    EXPECT_TRUE(HistoryFormat(window, QStringLiteral("hi")).font().bold());
    EXPECT_FALSE(HistoryFormat(window, QStringLiteral("<b>")).font().bold());
    EXPECT_EQ(HistoryFormat(window, QStringLiteral("example.org")).anchorHref(),
              QStringLiteral("https://example.org/a?b=1"));
    ASSERT_NE(MemberList(window)->currentItem(), nullptr);
    EXPECT_EQ(MemberList(window)->currentItem()->text(), QStringLiteral("Dave"))
        << "a whisper selects its sender";

    // Each member keeps a colour of the palette in the order they came; the user is red.
    EXPECT_EQ(HistoryFormat(window, QStringLiteral("Bob:")).foreground().color(),
              QColor(128, 128, 0))
        << "carol took the first colour, Bob the second";
    EXPECT_EQ(HistoryFormat(window, QStringLiteral("Whisper Dave:")).foreground().color(),
              QColor(0, 128, 0));
    EXPECT_EQ(MemberList(window)->item(0)->foreground().color(), QColor(255, 0, 0));
    EXPECT_TRUE(feedback_.Messages().empty());
}

TEST_F(CChatRoomDlgTest, LinesOfStrangersAreDroppedAndNamesStayText) {
    SignIn();
    ASSERT_TRUE(Client());
    auto* window = new CChatRoomDlg(*ui_, ChatRoomKey{Client()->Identity(), "77"}, "R&D <b>");
    QPointer<CChatRoomDlg> guard = window;
    EXPECT_EQ(window->windowTitle(), QStringLiteral("AIM ChatRoom R&D <b>"));
    window->ShowLine("nobody", "hello", false);
    window->AddMember("<i>Eve</i> & co", true);
    window->ShowLine("I EVE I CO", "hi <i>there</i>", false); // the same name, folded
    window->RemoveMember("Stranger");
    window->RemoveMember("ieveico");
    EXPECT_EQ(History(window), QStringLiteral("You are now chatting in R&D <b>\n"
                                              "<i>Eve</i> & co has entered the room\n"
                                              "<i>Eve</i> & co: hi there\n"
                                              "<i>Eve</i> & co has left the room"));
    EXPECT_TRUE(window->Members().empty());
    window->close(); // another session's room: nothing to leave
    DeleteClosed();
    EXPECT_TRUE(guard.isNull());
}

// The user is red; every other member takes the next palette colour, the eleventh the
// first one again. A second entry of a name replaces the first.
TEST_F(CChatRoomDlgTest, PaletteWrapsAfterTenAndTheUserIsRed) {
    SignIn();
    CChatRoomDlg window(*ui_, ChatRoomKey{Client()->Identity(), "1"}, "Colours");
    window.AddMember("Al Ice", false);
    for (int i = 0; i < 11; ++i)
        window.AddMember("m" + std::to_string(i), false);
    window.AddMember("M0", false); // replaces m0
    const std::vector<std::pair<std::string, QColor>> expected = {{"Al Ice", QColor(255, 0, 0)},
                                                                  {"m1", QColor(128, 128, 0)},
                                                                  {"m10", QColor(0, 0, 128)},
                                                                  {"m9", QColor(192, 192, 192)},
                                                                  {"M0", QColor(128, 128, 0)}};
    for (const auto& [name, color] : expected) {
        const auto items =
            MemberList(&window)->findItems(QString::fromStdString(name), Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << name;
        EXPECT_EQ(items[0]->foreground().color(), color) << name;
    }
    EXPECT_EQ(window.Members().size(), 12u);
    window.ShowLine("al ice", "me", false);
    EXPECT_EQ(HistoryFormat(&window, QStringLiteral("Al Ice:")).foreground().color(),
              QColor(255, 0, 0));
}

// Members' lines show AIM's codes as pictures, in the line's running format; the picker puts
// AIM codes into the input and refuses pictures that have none.
TEST_F(CChatRoomDlgTest, EmoticonPicturesAndPicker) {
    test::WriteEmoticonArt(paths_.assetRoot);
    MakeMessenger();
    CChatRoomDlg window(*ui_, ChatRoomKey{0, "1"}, "Smiles");
    window.show();
    window.AddMember("Bob", false);
    window.ShowLine("Bob", "<I>wink;-)</I> <B>:-D:-D</B> (*) www.x.org/:-)", false);
    EXPECT_EQ(test::PicturesIn(*Part<QTextBrowser>(&window, "history")),
              (std::vector<QString>{"corvid-emoticon:2@1x", "corvid-emoticon:1@1x",
                                    "corvid-emoticon:1@1x"}));
    EXPECT_TRUE(HistoryFormat(&window, QStringLiteral("wink")).font().italic());
    EXPECT_TRUE(HistoryFormat(&window, QStringLiteral("www")).isAnchor());
    EXPECT_TRUE(History(&window).endsWith(QStringLiteral(" (*) www.x.org/:-)")));

    auto pick = [&](int picture) {
        QTest::mouseClick(Part<QToolButton>(&window, "emoticonButton"), Qt::LeftButton);
        QPointer<CEmoticonPicker> picker = window.findChild<CEmoticonPicker*>("emoticonPicker");
        ASSERT_TRUE(picker && picker->isVisible());
        QTest::mouseClick(picker, Qt::LeftButton, {}, test::PickerCell(picture));
        DeleteClosed();
        EXPECT_FALSE(picker);
    };
    pick(6);
    pick(0);
    EXPECT_EQ(Input(&window)->toPlainText(), QStringLiteral(">:o:-)"));
    EXPECT_TRUE(Part<QToolButton>(&window, "sendButton")->isEnabled());
    pick(33);
    ASSERT_EQ(feedback_.Messages().size(), 1u);
    EXPECT_EQ(feedback_.Messages()[0].text, "No Acceptable AIM emoticon conversion");
    EXPECT_EQ(feedback_.Messages()[0].caption, "AIM");
    EXPECT_EQ(Input(&window)->toPlainText(), QStringLiteral(">:o:-)"));
}

// Addresses typed into the input look like links; the text itself stays as typed.
TEST_F(CChatRoomDlgTest, TypedAddressesShowAsLinks) {
    MakeMessenger();
    CChatRoomDlg window(*ui_, ChatRoomKey{0, "1"}, "Links");
    window.show();
    QTest::keyClicks(Input(&window), QStringLiteral("see www.example.org, ok"));
    const QTextBlock block = Input(&window)->document()->firstBlock();
    const QList<QTextLayout::FormatRange> ranges = block.layout()->formats();
    ASSERT_EQ(ranges.size(), 1);
    EXPECT_EQ(block.text().mid(ranges[0].start, ranges[0].length),
              QStringLiteral("www.example.org"));
    EXPECT_TRUE(ranges[0].format.fontUnderline());
    EXPECT_FALSE(block.begin().fragment().charFormat().fontUnderline())
        << "the document's own formats stay the chat font";
    EXPECT_EQ(Input(&window)->toPlainText(), QStringLiteral("see www.example.org, ok"));
}

TEST_F(CChatRoomDlgTest, EnterSendsTheLineWhichComesBackFromTheRoom) {
    CChatRoomDlg* window = LobbyWithBob();
    ASSERT_NE(window, nullptr);
    const std::string id = RoomId("Lobby");
    QToolButton* send = Part<QToolButton>(window, "sendButton");
    EXPECT_FALSE(send->isEnabled());
    QTest::keyClicks(Input(window), QStringLiteral("   "));
    EXPECT_FALSE(send->isEnabled()) << "blanks are nothing to send";
    QTest::keyClick(Input(window), Qt::Key_Return);
    EXPECT_EQ(Input(window)->toPlainText(), QStringLiteral("   "));

    Input(window)->clear();
    QTest::keyClicks(Input(window), QStringLiteral(" hello (all)"));
    QTest::keyClick(Input(window), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(Input(window), QStringLiteral("line two "));
    EXPECT_TRUE(send->isEnabled());
    QTest::keyClick(Input(window), Qt::Key_Return);
    EXPECT_TRUE(Input(window)->toPlainText().isEmpty());
    const std::string html = WrapOutgoingHtml("hello (all)\nline two", messenger_->ChatFont());
    EXPECT_TRUE(WaitSent("Bob", "CHAT_IN:" + id + ":Al Ice:F:" + html));
    ASSERT_TRUE(PumpUntil([&] { return History(window).contains("Al Ice: hello (all)"); }))
        << History(window).toStdString();
    EXPECT_TRUE(feedback_.Messages().empty());

    QTest::keyClicks(Input(window), QStringLiteral("by button"));
    QTest::mouseClick(send, Qt::LeftButton);
    EXPECT_TRUE(WaitSent("Bob", ">by button</FONT>"));
}

// A line that cannot go out is never shown as sent: it stays in the input and the user is told.
TEST_F(CChatRoomDlgTest, ALineThatCannotGoOutStaysInTheInput) {
    struct Case {
        const char* what;
        bool signedIn;
        bool thisSession;
        const char* told;
    };
    const Case cases[] = {
        {"not signed in", false, false, "The line was not sent: you are not signed in to AIM."},
        {"a room of an ended session", true, false,
         "The line was not sent: you are not signed in to AIM."},
        {"a room the session is not in", true, true, "The line was not sent to the room."},
    };
    MakeMessenger();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.signedIn && !Client())
            SignIn();
        const LParam session = c.thisSession ? Client()->Identity() : 424242;
        CChatRoomDlg window(*ui_, ChatRoomKey{session, "9999"}, "Nowhere");
        const std::size_t before = feedback_.Messages().size();
        QTest::keyClicks(Input(&window), QStringLiteral("still here"));
        QTest::keyClick(Input(&window), Qt::Key_Return);
        EXPECT_EQ(Input(&window)->toPlainText(), QStringLiteral("still here"));
        EXPECT_EQ(History(&window), QStringLiteral("You are now chatting in Nowhere"));
        ASSERT_EQ(feedback_.Messages().size(), before + 1);
        EXPECT_EQ(feedback_.Messages().back().text, c.told);
        EXPECT_EQ(feedback_.Messages().back().caption, "AIM");
        EXPECT_EQ(feedback_.Messages().back().kind, MessageKind::Error);
        EXPECT_FALSE(window.SendInput());
    }
    ASSERT_TRUE(RoundTrip());
    EXPECT_FALSE(Holds(Received(), "toc_chat_send")) << "nothing went to the server";
}

TEST_F(CChatRoomDlgTest, TheInputTakesAtMost225Characters) {
    MakeMessenger();
    CChatRoomDlg window(*ui_, ChatRoomKey{1, "1"}, "Short");
    QTest::keyClicks(Input(&window), QString(230, QLatin1Char('a')));
    EXPECT_EQ(Input(&window)->toPlainText(), QString(225, QLatin1Char('a')));

    // A paste in the middle keeps what was there and loses the pasted text that does not fit.
    Input(&window)->clear();
    QTest::keyClicks(Input(&window), QStringLiteral("startend"));
    QTextCursor cursor = Input(&window)->textCursor();
    cursor.setPosition(5);
    Input(&window)->setTextCursor(cursor);
    QGuiApplication::clipboard()->setText(QString(300, QLatin1Char('x')));
    Input(&window)->paste();
    EXPECT_EQ(Input(&window)->toPlainText(),
              QStringLiteral("start") + QString(217, QLatin1Char('x')) + QStringLiteral("end"));

    // Characters outside the basic plane are never cut in half.
    Input(&window)->clear();
    QTest::keyClicks(Input(&window), QString(224, QLatin1Char('b')));
    Input(&window)->insertPlainText(QString::fromUtf8("\xF0\x9F\x98\x80"));
    EXPECT_EQ(Input(&window)->toPlainText(), QString(224, QLatin1Char('b')));
}

TEST_F(CChatRoomDlgTest, ClosingLeavesTheRoomAndTheServerTakesTheUserOut) {
    CChatRoomDlg* lobby = LobbyWithBob();
    ASSERT_NE(lobby, nullptr);
    CChatRoomDlg* back = Join("Back Room");
    ASSERT_NE(back, nullptr);
    const std::string lobbyId = RoomId("Lobby");
    const std::string backId = RoomId("Back Room");
    QPointer<CChatRoomDlg> lobbyGuard = lobby;
    QPointer<CChatRoomDlg> backGuard = back;

    ActionNamed(lobby, QStringLiteral("Exit"))->trigger();
    EXPECT_TRUE(WaitReceived("toc_chat_leave " + lobbyId));
    EXPECT_TRUE(WaitSent("Bob", "CHAT_UPDATE_BUDDY:" + lobbyId + ":F:Al Ice"));
    DeleteClosed();
    EXPECT_TRUE(lobbyGuard.isNull());
    EXPECT_EQ(chatWindows_.Count(), 1);

    // The server takes the user out of the other room: the window closes and says nothing.
    ASSERT_TRUE(
        Control(R"({"cmd":"chat_left","user":"alice","room_id":)" + AimJsonQuote(backId) + "}"));
    ASSERT_TRUE(PumpUntil([&] { return chatWindows_.Count() == 0; }));
    DeleteClosed();
    EXPECT_TRUE(backGuard.isNull());
    ASSERT_TRUE(RoundTrip());
    EXPECT_FALSE(Holds(Received(), "toc_chat_leave " + backId));
    EXPECT_TRUE(server_.Violations("alice").empty());
}

// A close while one of the window's dialogs is up waits for the dialog; the session that
// ended meanwhile is not left again, nor is the newer session that joined the same room.
TEST_F(CChatRoomDlgTest, AWindowOfAnEndedSessionSendsNothing) {
    CChatRoomDlg* window = LobbyWithBob();
    ASSERT_NE(window, nullptr);
    const std::string id = RoomId("Lobby");
    QPointer<CChatRoomDlg> old = window;
    CChatRoomDlg* rejoined = nullptr;
    WhileModal([&] { ActionNamed(window, QStringLiteral("About"))->trigger(); },
               [&](QWidget*) {
                   messenger_->SignOut();
                   EXPECT_TRUE(old) << "kept under its dialog";
                   SignIn();
                   rejoined = Join("Lobby");
               });
    ASSERT_NE(rejoined, nullptr);
    EXPECT_NE(rejoined, old.data());
    EXPECT_EQ(RoomId("Lobby"), id) << "Bob kept the room: the same id in a new session";
    DeleteClosed();
    EXPECT_TRUE(old.isNull()) << "closed once its dialog returned";
    ASSERT_TRUE(RoundTrip());
    EXPECT_FALSE(Holds(Received(), "toc_chat_leave")) << "the new session is still in the room";
    EXPECT_EQ(chatWindows_.Window(KeyOf("Lobby")), rejoined);
    EXPECT_EQ(chatWindows_.Count(), 1);

    rejoined->close();
    EXPECT_TRUE(WaitReceived("toc_chat_leave " + id));
}

TEST_F(CChatRoomDlgTest, InviteBuddyOpensTheInviteDialogForThisRoom) {
    CChatRoomDlg* window = LobbyWithBob();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(Bot("Carol"));
    WhileModal([&] { ActionNamed(window, QStringLiteral("Invite Buddy"))->trigger(); },
               [&](QWidget* dialog) {
                   ASSERT_NE(dialog, nullptr);
                   EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Invite Buddy To Chat"));
                   EXPECT_EQ(Part<QLineEdit>(dialog, "roomName")->text(), QStringLiteral("Lobby"));
                   // A close of the room meanwhile waits for the dialog.
                   EXPECT_FALSE(chatWindows_.Close(KeyOf("Lobby")));
               });
    DeleteClosed();
    EXPECT_EQ(chatWindows_.Count(), 0) << "closed once the dialog returned";
    EXPECT_TRUE(WaitReceived("toc_chat_leave " + RoomId("Lobby")));
}

TEST_F(CChatRoomDlgTest, MenusTakeTheirCaptionsFromTheTextTable) {
    MakeMessenger([](CTextTable& texts) {
        texts.SetText(86, "Tools & Toys");
        texts.SetText(88, "Ask & Invite");
    });
    CChatRoomDlg window(*ui_, ChatRoomKey{1, "1"}, "Menus");
    QStringList menus;
    for (QAction* action : window.menuBar()->actions())
        menus << action->text();
    EXPECT_EQ(menus, (QStringList{"File", "Tools && Toys", "Edit", "Help"}))
        << "\"&\" is shown, never a shortcut mark";
    for (const char* item :
         {"Print", "Save As...", "Exit", "Change Font", "Ask && Invite", "Always On Top", "Cut",
          "Copy", "Paste", "Select All", "Get Help on the Web", "About"})
        EXPECT_NE(ActionNamed(&window, QString::fromLatin1(item)), nullptr);

    QAction* onTop = ActionNamed(&window, QStringLiteral("Always On Top"));
    EXPECT_FALSE(onTop->isChecked());
    onTop->trigger();
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    onTop->trigger();
    EXPECT_FALSE(window.windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(CChatRoomDlgTest, EditCommandsWorkOnThePaneLastUsed) {
    MakeMessenger();
    CChatRoomDlg window(*ui_, ChatRoomKey{1, "1"}, "Edit");
    window.show();
    window.activateWindow();
    window.AddMember("Bob", false);
    window.ShowLine("Bob", "<B>bold</B> words", false);
    auto* history = Part<QTextBrowser>(&window, "history");
    QClipboard* clipboard = QGuiApplication::clipboard();

    history->setFocus();
    ASSERT_TRUE(PumpUntil([&] { return history->hasFocus(); }, 2000));
    ActionNamed(&window, QStringLiteral("Select All"))->trigger();
    ActionNamed(&window, QStringLiteral("Cut"))->trigger();
    EXPECT_EQ(clipboard->text(), QStringLiteral("You are now chatting in Edit\nBob: bold words"));
    EXPECT_EQ(History(&window), clipboard->text()) << "the history is never cut";

    QTest::keyClicks(Input(&window), QStringLiteral("draft"));
    Input(&window)->setFocus();
    ASSERT_TRUE(PumpUntil([&] { return Input(&window)->hasFocus(); }, 2000));
    ActionNamed(&window, QStringLiteral("Select All"))->trigger();
    ActionNamed(&window, QStringLiteral("Cut"))->trigger();
    EXPECT_EQ(clipboard->text(), QStringLiteral("draft"));
    EXPECT_TRUE(Input(&window)->toPlainText().isEmpty());
    ActionNamed(&window, QStringLiteral("Paste"))->trigger();
    ActionNamed(&window, QStringLiteral("Paste"))->trigger();
    EXPECT_EQ(Input(&window)->toPlainText(), QStringLiteral("draftdraft"));
}

// One line's tags never colour the next line, be it the same member's or another's.
TEST_F(CChatRoomDlgTest, ReceivedHtmlFormattingStaysInItsLine) {
    MakeMessenger();
    CChatRoomDlg window(*ui_, ChatRoomKey{1, "1"}, "Colours");
    window.show();
    window.AddMember("Bob", false);
    window.AddMember("Cy", false);
    window.ShowLine("Bob", "<HTML><BODY>normal then <FONT COLOR=\"#0000FF\">blue</FONT> after"
                           "</BODY></HTML>", false);
    window.ShowLine("Bob", "next plain", false);
    window.ShowLine("Bob", "<B>bold from here", false);
    window.ShowLine("Cy", "not bold", false);
    const QColor received = HistoryFormat(&window, "normal").foreground().color();
    ASSERT_NE(received, QColor(0, 0, 255));
    EXPECT_EQ(HistoryFormat(&window, "blue").foreground().color(), QColor(0, 0, 255));
    EXPECT_EQ(HistoryFormat(&window, "after").foreground().color(), QColor(0, 0, 255));
    EXPECT_EQ(HistoryFormat(&window, "next").foreground().color(), received);
    EXPECT_TRUE(HistoryFormat(&window, "from").font().bold());
    EXPECT_FALSE(HistoryFormat(&window, "not bold").font().bold());
}

TEST_F(CChatRoomDlgTest, SavesAndPrintsTheHistory) {
    CChatRoomDlg* window = LobbyWithBob();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(BotSays("Bob", "Lobby", "first <I>line</I>"));
    ASSERT_TRUE(PumpUntil([&] { return History(window).contains("first line"); }));

    const std::filesystem::path file = home_ / "saved.txt";
    std::ofstream(file) << "an older and much longer file that the save must replace entirely";
    ASSERT_TRUE(window->SaveHistory(QString::fromStdString(file.string())));
    EXPECT_EQ(ReadFile(file),
              "You are now chatting in Lobby\nBob has entered the room\nBob: first line");
    const std::filesystem::path nowhere = home_ / "missing" / "saved.txt";
    EXPECT_FALSE(window->SaveHistory(QString::fromStdString(nowhere.string())));
    EXPECT_FALSE(std::filesystem::exists(nowhere));

    const QString proposed = window->ProposedFileName();
    ASSERT_TRUE(proposed.startsWith(QStringLiteral("Lobby_"))) << proposed.toStdString();
    ASSERT_TRUE(proposed.endsWith(QStringLiteral(".txt")));
    bool number = false;
    EXPECT_LT(proposed.mid(6, proposed.size() - 10).toUInt(&number), 32768u);
    EXPECT_TRUE(number) << proposed.toStdString();

    EXPECT_EQ(window->PageHeader(), QStringLiteral("Aim Chat Room - Lobby"));
    EXPECT_EQ(window->PageFooter(3), QStringLiteral("Page 3"));
    auto print = [&](const char* name) {
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString((home_ / name).string()));
        EXPECT_TRUE(PrintHistoryTo(printer, window->PrintJob()));
        EXPECT_EQ(printer.docName(), QStringLiteral("Aim Chat Room - Lobby"));
        return ReadFile(home_ / name);
    };
    const std::string shortPdf = print("short.pdf");
    EXPECT_EQ(shortPdf.substr(0, 5), "%PDF-");
    EXPECT_EQ(PdfPages(shortPdf), 1);

    for (int i = 0; i < 150; ++i)
        window->ShowLine("Bob", "line number " + std::to_string(i), false);
    const std::string longPdf = print("long.pdf");
    EXPECT_GE(PdfPages(longPdf), 3) << "150 lines do not fit one page";
}

// Not a check: with CORVID_DEMO_WINDOW=N shows a filled window for N seconds; with
// CORVID_SCREENSHOTS=<folder> saves pictures of the window and its dialogs there
// (CORVID_DEMO_ASSETS=<the program folder holding images/> for the pictures).
TEST_F(CChatRoomDlgTest, DemoWindow) {
    const QString shots = qEnvironmentVariable("CORVID_SCREENSHOTS");
    if (qEnvironmentVariableIsEmpty("CORVID_DEMO_WINDOW") && shots.isEmpty())
        GTEST_SKIP() << "set CORVID_DEMO_WINDOW=N or CORVID_SCREENSHOTS=<folder>";
    if (!qEnvironmentVariableIsEmpty("CORVID_DEMO_ASSETS"))
        paths_.assetRoot = qEnvironmentVariable("CORVID_DEMO_ASSETS").toStdString();
    CChatRoomDlg* window = LobbyWithBob();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(Bot("Carol"));
    ASSERT_TRUE(BotJoins("Carol", "Lobby"));
    ASSERT_TRUE(BotSays("Bob", "Lobby", "Morning all! Notes at https://corvid.example/notes"));
    ASSERT_TRUE(BotSays("Carol", "Lobby", "<B>Great</B>, reading them <I>now</I>."));
    ASSERT_TRUE(Control(R"({"cmd":"bot_chat_whisper","name":"Carol","room":"Lobby","to":"alice",)"
                        R"("text":"coffee after?"})"));
    ASSERT_TRUE(PumpUntil([&] { return History(window).contains("coffee"); }));
    QTest::keyClicks(Input(window), QStringLiteral("See you at ten"));
    auto save = [&](QWidget& widget, const char* name) {
        if (shots.isEmpty())
            return;
        widget.show();
        QTest::qWait(200);
        EXPECT_TRUE(widget.grab().save(shots + QLatin1Char('/') + QLatin1String(name))) << name;
    };
    save(*window, "chat-room.png");
    CJoinChatDlg join(*ui_, nullptr);
    save(join, "join-chat.png");
    CInviteChatDlg invite(*ui_, KeyOf("Lobby"), "Lobby", nullptr);
    save(invite, "invite-chat.png");
    if (!qEnvironmentVariableIsEmpty("CORVID_DEMO_WINDOW"))
        QTest::qWait(qEnvironmentVariableIntValue("CORVID_DEMO_WINDOW") * 1000);
}

} // namespace
} // namespace corvid
