#include "ui/CChatRoomDlg.h"

#include "aim/CAimClient.h"
#include "aim/TocText.h"
#include "app/CMessenger.h"
#include "core/SafeFileName.h"
#include "core/Text.h"
#include "format/EmoticonAppend.h"
#include "format/Emoticons.h"
#include "ui/CAboutDlg.h"
#include "ui/CEmoticonPicker.h"
#include "ui/CInviteChatDlg.h"
#include "ui/EmoticonPictures.h"
#include "ui/FontConversion.h"
#include "ui/HistoryAppend.h"
#include "ui/HistoryFile.h"
#include "ui/InputLinkHighlighter.h"
#include "ui/QtRichTextSink.h"
#include "ui/SafeUrlOpener.h"
#include "ui/ToolButtonPictures.h"
#include "ui/UiContext.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QRandomGenerator>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace corvid {
namespace {

// Text-table slots of this window.
enum Slot {
    kFileMenu = 82,
    kPrint = 83,
    kSaveAs = 84,
    kExit = 85,
    kOptionsMenu = 86,
    kChangeFont = 87,
    kInviteBuddy = 88,
    kAlwaysOnTop = 89,
    kEditMenu = 90,
    kCut = 91,
    kCopy = 92,
    kPaste = 93,
    kSelectAll = 94,
    kHelpMenu = 95,
    kHelpOnWeb = 96,
    kAbout = 97,
    kChatRoomPage = 123,
    kPage = 124,
    kNowChatting = 125,
    kEntered = 126,
    kLeft = 127,
    kWhisper = 128,
    kTitle = 145,
    kNoAimEmoticon = 106,
};

constexpr std::size_t kNameWidth = 254;

// Members other than the user take these colours in turn; the user is always red.
const QColor kPalette[] = {{0, 0, 128},     {128, 128, 0},  {0, 128, 0},   {128, 0, 128},
                           {128, 128, 128}, {0, 255, 255},  {255, 0, 255}, {128, 0, 0},
                           {255, 128, 0},   {192, 192, 192}};
const QColor kOwnColor(255, 0, 0);

constexpr const char* kNotSignedIn = "The line was not sent: you are not signed in to AIM.";
constexpr const char* kNotSent = "The line was not sent to the room.";

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// A menu caption from the text table: "&" is shown, never taken as a shortcut mark.
QString MenuText(const CTextTable& texts, int slot) {
    return Q(texts.Text(slot)).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

CChatRoomDlg::CChatRoomDlg(UiContext& ui, ChatRoomKey room, std::string roomName, QWidget* parent)
    : QMainWindow(parent), ui_(ui), room_(std::move(room)), roomName_(std::move(roomName)),
      ownName_(NormalizeScreenName(ui.messenger.OwnName(ServiceKind::Aim))) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("chatRoom"));
    setWindowTitle(Q(ui_.Texts().Text(kTitle) + " " + roomName_));
    BuildMenus();
    setCentralWidget(BuildCentral());
    resize(540, 400);

    ApplyChatFont();
    UpdateSendButton();
    AppendSystemLine(ui_.Texts().Text(kNowChatting) + " " + roomName_);
    input_->setFocus();
    QTimer::singleShot(1, this, &CChatRoomDlg::BringToFront);
}

CChatRoomDlg::~CChatRoomDlg() = default;

void CChatRoomDlg::Suspend(const std::string& line) {
    suspended_ = true;
    // Who is there is told again when the room is joined again.
    members_.clear();
    memberList_->clear();
    AppendSystemLine(line);
}

void CChatRoomDlg::Resume(const ChatRoomKey& room) {
    room_ = room;
    suspended_ = false;
    AppendSystemLine(ui_.Texts().Text(kNowChatting) + " " + roomName_);
}

void CChatRoomDlg::BuildMenus() {
    const CTextTable& texts = ui_.Texts();
    auto text = [&](int slot) { return MenuText(texts, slot); };

    QMenu* file = menuBar()->addMenu(text(kFileMenu));
    file->addAction(text(kPrint), this, &CChatRoomDlg::Print);
    file->addAction(text(kSaveAs), this, &CChatRoomDlg::SaveAs);
    file->addSeparator();
    file->addAction(text(kExit), this, &QWidget::close);

    QMenu* options = menuBar()->addMenu(text(kOptionsMenu));
    options->addAction(text(kChangeFont), this, &CChatRoomDlg::ChangeFont);
    options->addSeparator();
    options->addAction(text(kInviteBuddy), this, &CChatRoomDlg::InviteBuddy);
    options->addSeparator();
    onTopAction_ = options->addAction(text(kAlwaysOnTop));
    onTopAction_->setCheckable(true);
    connect(onTopAction_, &QAction::toggled, this, [this](bool on) {
        setWindowFlag(Qt::WindowStaysOnTopHint, on);
        show(); // changing the flags hides the window
    });

    editMenu_ = menuBar()->addMenu(text(kEditMenu));
    editMenu_->addAction(text(kCut), this, [this] {
        QTextEdit* pane = EditTarget();
        Copy(pane);
        if (pane == input_)
            input_->textCursor().removeSelectedText();
    });
    editMenu_->addAction(text(kCopy), this, [this] { Copy(EditTarget()); });
    editMenu_->addAction(text(kPaste), this, [this] {
        if (EditTarget() == input_)
            input_->paste(); // plain text: the input takes no rich text
    });
    editMenu_->addAction(text(kSelectAll), this, [this] { EditTarget()->selectAll(); });

    QMenu* help = menuBar()->addMenu(text(kHelpMenu));
    help->addAction(text(kHelpOnWeb), this,
                    [this] { SafeUrlOpener::Open(Q(ui_.Texts().HelpPage())); });
    help->addAction(text(kAbout), this, &CChatRoomDlg::ShowAbout);
}

QWidget* CChatRoomDlg::BuildCentral() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(12);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    history_ = new QTextBrowser(central);
    history_->setObjectName(QStringLiteral("history"));
    history_->setOpenLinks(false); // links go to the safe opener, nothing is ever fetched
    history_->setContextMenuPolicy(Qt::CustomContextMenu);
    history_->installEventFilter(this);
    connect(history_, &QTextBrowser::anchorClicked, this,
            [](const QUrl& url) { SafeUrlOpener::Open(url); });
    memberList_ = new QListWidget(central);
    memberList_->setObjectName(QStringLiteral("members"));
    memberList_->setFixedWidth(110);
    top->addWidget(history_, 1);
    top->addWidget(memberList_);
    layout->addLayout(top, 1);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(16);
    input_ = new QTextEdit(central);
    input_->setObjectName(QStringLiteral("input"));
    input_->setAcceptRichText(false); // pasted text takes the chat font
    input_->setFixedHeight(48);
    input_->setContextMenuPolicy(Qt::CustomContextMenu);
    input_->installEventFilter(this);
    connect(input_, &QTextEdit::textChanged, this, [this] {
        KeepInputShort();
        UpdateSendButton();
    });
    new InputLinkHighlighter(*input_); // addresses typed show as links
    emoticonButton_ = new QToolButton(central);
    emoticonButton_->setObjectName(QStringLiteral("emoticonButton"));
    SetToolButtonPictures(emoticonButton_, ui_.Asset(QStringLiteral("images/toolbar/emocon.bmp")),
                          ui_.Asset(QStringLiteral("images/toolbar/emocon_r.bmp")),
                          ui_.Asset(QStringLiteral("images/toolbar/emocon.bmp")), QSize(28, 28));
    connect(emoticonButton_, &QToolButton::clicked, this, &CChatRoomDlg::OpenEmoticonPicker);
    sendButton_ = new QToolButton(central);
    sendButton_->setObjectName(QStringLiteral("sendButton"));
    SetToolButtonPictures(sendButton_, ui_.Asset(QStringLiteral("images/send_bu/send.bmp")),
                          ui_.Asset(QStringLiteral("images/send_bu/sendroll.bmp")),
                          ui_.Asset(QStringLiteral("images/send_bu/send_ina.bmp")), QSize(56, 48));
    connect(sendButton_, &QToolButton::clicked, this, [this] { SendInput(); });
    bottom->addWidget(input_, 1);
    bottom->addWidget(emoticonButton_, 0, Qt::AlignBottom);
    bottom->addWidget(sendButton_, 0, Qt::AlignBottom);
    layout->addLayout(bottom);

    // A right click in either pane pops up the Edit menu, working on that pane.
    editPane_ = history_;
    for (QTextEdit* pane : {static_cast<QTextEdit*>(history_), input_}) {
        connect(pane, &QWidget::customContextMenuRequested, this, [this, pane](QPoint at) {
            editPane_ = pane;
            pane->setFocus();
            editMenu_->popup(pane->viewport()->mapToGlobal(at));
        });
    }
    return central;
}

CAimClient* CChatRoomDlg::Session() const {
    CAimClient* client = ui_.messenger.AimClient();
    if (!client || client->Identity() != room_.session || client->SessionEnded())
        return nullptr;
    return client;
}

void CChatRoomDlg::AppendSystemLine(const std::string& text) {
    HistoryAppend append(*history_);
    append.Sink().AppendFormatted(Q(text), ToTextFormat(ui_.Texts().SecondFont()));
}

void CChatRoomDlg::AppendLabelled(const std::string& label, const QColor& color,
                                  const std::string& html) {
    HistoryAppend append(*history_, &EmoticonPictures::Shared(
                                        ui_.Asset(QStringLiteral("images/emocons/emostrip.bmp"))));
    QTextCharFormat labelFormat = ToTextFormat(ui_.Texts().SecondFont());
    labelFormat.setForeground(color);
    append.Sink().AppendFormatted(Q(label + ": "), labelFormat);
    // Every line starts from the received format: one member's open tags do not run on into
    // the next member's line.
    CharFormat format = ui_.Texts().DefaultFormat();
    AppendWithEmoticons(append.Sink(), html, format, true, true);
}

void CChatRoomDlg::ShowLine(const std::string& sender, const std::string& html, bool whisper) {
    auto it = members_.find(NormalizeScreenName(sender));
    if (it == members_.end())
        return;
    const Member& member = it->second;
    std::string label = member.name;
    if (whisper) {
        label = ui_.Texts().Text(kWhisper) + " " + member.name;
        const QList<QListWidgetItem*> found =
            memberList_->findItems(Q(member.name), Qt::MatchExactly);
        if (!found.isEmpty())
            memberList_->setCurrentItem(found.constFirst());
    }
    AppendLabelled(label, member.color, html);
}

void CChatRoomDlg::AddMember(const std::string& name, bool announce) {
    const std::string folded = NormalizeScreenName(name);
    if (folded.empty())
        return;
    Member member;
    member.name = CutToWidth(name, kNameWidth);
    if (folded == ownName_) {
        member.color = kOwnColor;
    } else {
        member.color = kPalette[nextColor_];
        nextColor_ = (nextColor_ + 1) % static_cast<int>(std::size(kPalette));
    }
    // A second entry for the same name replaces the first, in the list as well.
    auto old = members_.find(folded);
    if (old != members_.end())
        for (QListWidgetItem* item : memberList_->findItems(Q(old->second.name), Qt::MatchExactly))
            delete item;
    members_[folded] = member;

    // The list is sorted as a list box sorts: without regard to letter case.
    const QString shown = Q(member.name);
    int row = 0;
    while (row < memberList_->count() &&
           QString::compare(memberList_->item(row)->text(), shown, Qt::CaseInsensitive) <= 0)
        ++row;
    auto* item = new QListWidgetItem(shown);
    item->setForeground(member.color);
    memberList_->insertItem(row, item);

    if (announce)
        AppendSystemLine(member.name + " " + ui_.Texts().Text(kEntered));
}

void CChatRoomDlg::RemoveMember(const std::string& name) {
    auto it = members_.find(NormalizeScreenName(name));
    if (it == members_.end())
        return;
    const std::string shown = it->second.name;
    members_.erase(it);
    const QList<QListWidgetItem*> found = memberList_->findItems(Q(shown), Qt::MatchExactly);
    if (found.isEmpty())
        return;
    delete found.constFirst();
    AppendSystemLine(shown + " " + ui_.Texts().Text(kLeft));
}

std::vector<std::string> CChatRoomDlg::Members() const {
    std::vector<std::string> names;
    for (int row = 0; row < memberList_->count(); ++row)
        names.push_back(memberList_->item(row)->text().toStdString());
    return names;
}

bool CChatRoomDlg::RequestClose() {
    if (modalDepth_ > 0) {
        closePending_ = true; // a dialog of this window is open: close once it returns
        return false;
    }
    close();
    return true;
}

void CChatRoomDlg::closeEvent(QCloseEvent* event) {
    if (modalDepth_ > 0) {
        event->ignore();
        return;
    }
    event->accept();
    if (!closing_) {
        closing_ = true;
        emit closed();
    }
}

bool CChatRoomDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn && (watched == input_ || watched == history_))
        editPane_ = static_cast<QTextEdit*>(watched);
    if (watched == input_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && !(key->modifiers() & Qt::ShiftModifier)) {
            SendInput();
            return true; // Enter never lands in the input; Shift+Enter makes a new line
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool CChatRoomDlg::SendInput() {
    const std::string typed = Trim(input_->toPlainText().toStdString());
    if (typed.empty())
        return false;
    CAimClient* client = Session();
    // The own line is not written here: the room sends it back like every other line.
    if (client && client->SendChatLine(room_, typed)) {
        input_->clear();
        ApplyChatFont();
        return true;
    }
    // What did not go out stays in the input for the user to send again.
    const std::string reason = client ? kNotSent : kNotSignedIn;
    RunModal([&] { ui_.messenger.Feedback().ShowMessage(reason, "AIM", MessageKind::Error); });
    return false;
}

void CChatRoomDlg::KeepInputShort() {
    QTextDocument* document = input_->document();
    int excess = document->characterCount() - 1 - kMaxInput;
    if (excess <= 0)
        return;
    // What was just typed or pasted ends at the caret: the characters that do not fit go.
    const int end = input_->textCursor().position();
    int start = std::max(0, end - excess);
    if (start > 0 && document->characterAt(start - 1).isHighSurrogate())
        --start; // never half a character
    QTextCursor cut(document);
    cut.setPosition(start);
    cut.setPosition(end, QTextCursor::KeepAnchor);
    cut.removeSelectedText(); // changes the text again: this runs once more and finds it short
    excess = document->characterCount() - 1 - kMaxInput;
    if (excess > 0) {
        cut.movePosition(QTextCursor::End);
        cut.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor, excess);
        cut.removeSelectedText();
    }
}

void CChatRoomDlg::OpenEmoticonPicker() {
    CEmoticonPicker::Toggle(picker_, ui_.Asset(QStringLiteral("images/emocons/emomain.bmp")),
                            emoticonButton_, [this](int picture) { InsertEmoticon(picture); });
}

void CChatRoomDlg::InsertEmoticon(int picture) {
    const std::string_view code = PickedEmoticonCode(picture, true);
    if (code.empty()) {
        RunModal([this] {
            ui_.messenger.Feedback().ShowMessage(ui_.Texts().Text(kNoAimEmoticon), "AIM",
                                                 MessageKind::Error);
        });
        return;
    }
    QTextCursor end = input_->textCursor();
    end.movePosition(QTextCursor::End);
    end.insertText(QString::fromUtf8(code.data(), static_cast<qsizetype>(code.size())));
    input_->setTextCursor(end);
    input_->setFocus();
}

void CChatRoomDlg::UpdateSendButton() {
    sendButton_->setEnabled(!input_->toPlainText().trimmed().isEmpty());
}

void CChatRoomDlg::ApplyChatFont() {
    const QTextCharFormat format = ToTextFormat(ui_.messenger.Settings().chatFont);
    input_->document()->setDefaultFont(format.font());
    QTextCursor all(input_->document());
    all.select(QTextCursor::Document);
    all.mergeCharFormat(format);
    input_->mergeCurrentCharFormat(format);
}

void CChatRoomDlg::Copy(QTextEdit* pane) const {
    const QTextCursor cursor = pane->textCursor();
    if (cursor.hasSelection())
        QGuiApplication::clipboard()->setText(cursor.selection().toPlainText());
}

QTextEdit* CChatRoomDlg::EditTarget() const {
    return editPane_;
}

void CChatRoomDlg::RunModal(const std::function<void()>& dialog) {
    ++modalDepth_;
    dialog();
    --modalDepth_;
    if (modalDepth_ == 0 && closePending_)
        close();
}

void CChatRoomDlg::BringToFront() {
    if (closing_)
        return;
    raise();
    activateWindow();
}

void CChatRoomDlg::ChangeFont() {
    RunModal([this] {
        if (ChooseChatFont(ui_, this))
            ApplyChatFont();
    });
    BringToFront();
    input_->setFocus();
}

void CChatRoomDlg::InviteBuddy() {
    RunModal([this] {
        CInviteChatDlg dialog(ui_, room_, roomName_, this);
        dialog.exec();
    });
    BringToFront();
}

QString CChatRoomDlg::ProposedFileName() const {
    const quint32 number = QRandomGenerator::global()->bounded(32768u);
    return Q(SafeFileName(roomName_)) + QLatin1Char('_') + QString::number(number) +
           QStringLiteral(".txt");
}

bool CChatRoomDlg::SaveHistory(const QString& path) const {
    return SaveHistoryText(*history_, path);
}

void CChatRoomDlg::SaveAs() {
    RunModal([this] {
        const QString path =
            AskHistoryFileName(this, Q(ui_.Texts().Text(kSaveAs)), ProposedFileName());
        if (!path.isEmpty())
            SaveHistory(path);
    });
    BringToFront();
}

QString CChatRoomDlg::PageHeader() const {
    return Q(ui_.Texts().Text(kChatRoomPage) + " - " + roomName_);
}

QString CChatRoomDlg::PageFooter(int page) const {
    return Q(ui_.Texts().Text(kPage)) + QLatin1Char(' ') + QString::number(page);
}

HistoryPrintJob CChatRoomDlg::PrintJob() const {
    HistoryPrintJob job;
    job.document = history_->document();
    job.docName = PageHeader();
    job.bands = true;
    job.header = PageHeader();
    job.pageWord = Q(ui_.Texts().Text(kPage));
    job.bandFont = ToQFont(ui_.Texts().SecondFont());
    job.bandFont.setPointSizeF(9);
    job.offerPrintToFile = false;
    return job;
}

void CChatRoomDlg::Print() {
    RunModal([this] { PrintHistoryWithDialog(this, PrintJob()); });
    BringToFront();
}

void CChatRoomDlg::ShowAbout() {
    RunModal([this] {
        CAboutDlg dialog(ui_, this);
        dialog.exec();
    });
    BringToFront();
}

} // namespace corvid
