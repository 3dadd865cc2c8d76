#include "ui/CImWindow.h"

#include "ui/CNoticeBar.h"
#include "app/CMessenger.h"
#include "contacts/CContactOperations.h"
#include "core/SafeFileName.h"
#include "core/Text.h"
#include "core/TimeStamp.h"
#include "format/EmoticonAppend.h"
#include "format/Emoticons.h"
#include "ui/BmpPicture.h"
#include "ui/CAboutDlg.h"
#include "ui/CEmoticonPicker.h"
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
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRandomGenerator>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <ctime>

namespace corvid {
namespace {

std::string Joined(const std::vector<std::string>& pieces) {
    std::string text;
    for (const std::string& piece : pieces)
        text += piece;
    return text;
}

// Tool bar and send buttons without their pictures.
constexpr QSize kToolButtonSize(28, 28);

// Text-table slots of this window.
enum Slot {
    kFileMenu = 67,
    kPrint = 68,
    kSaveAs = 69,
    kExit = 70,
    kViewMenu = 71,
    kChangeFont = 72,
    kAlwaysOnTop = 73,
    kEditMenu = 74,
    kCut = 75,
    kCopy = 76,
    kPaste = 77,
    kSelectAll = 78,
    kHelpMenu = 79,
    kHelpOnWeb = 80,
    kAbout = 81,
    kTo = 98,
    kLastMessage = 104,
    kNoAimEmoticon = 106,
    kAutoResponse = 132,
    kIsTyping = 103,
    kIm = 146,
    kAwayNotice = 147,
    kOffline = 204,
    // Colours: the user's own label, the contact's label, the header and the away notice.
    kOwnLabelColor = 209,
    kHeaderBackground = 210,
    kContactLabelColor = 214,
    kNoticeBackground = 208,
};

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

QString CssColor(Color color) {
    return ToQColor(color).name();
}

// Shown name of a contact's presence, as the status menu spells it.
std::string StatusName(const CTextTable& texts, StatusCode status) {
    switch (status) {
    case StatusCode::Online:
        return texts.Text(29);
    case StatusCode::Away:
        return texts.Text(31);
    case StatusCode::BeRightBack:
        return texts.Text(32);
    case StatusCode::Busy:
        return texts.Text(33);
    case StatusCode::OnThePhone:
        return texts.Text(34);
    case StatusCode::OutToLunch:
        return texts.Text(35);
    default:
        return texts.Text(kOffline);
    }
}

} // namespace

CImWindow::CImWindow(UiContext& ui, Conversation& conversation)
    : ui_(ui), id_(conversation.id), name_(conversation.shownName),
      service_(conversation.service) {
    setAttribute(Qt::WA_DeleteOnClose);
    const CTextTable& texts = ui_.Texts();
    setWindowTitle(Q(texts.Text(kIm) + " " + name_));
    setObjectName(QStringLiteral("imWindow"));
    BuildMenus();
    setCentralWidget(BuildCentral());
    stampPane_ = new QLabel(this);
    stampPane_->setObjectName(QStringLiteral("timeStamp"));
    statusBar()->addWidget(stampPane_, 1);
    typingPane_ = new QLabel(this);
    typingPane_->setObjectName(QStringLiteral("typing"));
    typingPane_->setTextFormat(Qt::PlainText);
    typingPane_->hide();
    statusBar()->addWidget(typingPane_, 1);
    typingShown_.setSingleShot(true);
    connect(&typingShown_, &QTimer::timeout, this, [this] {
        typingPane_->hide();
        stampPane_->show();
    });
    typingNoticeSent_.setSingleShot(true);
    resize(460, 440);

    ApplyChatFont();
    UpdateSendButton();

    target_ = ui_.dispatcher.addTarget(*this);
    linked_ = true;
    conversation.window = target_;
    // An MSN conversation may have its people before its window.
    if (!conversation.participantsText.empty()) {
        participantsText_ = conversation.participantsText;
        setWindowTitle(Q(texts.Text(kIm) + " " + participantsText_));
    }
    ShowContactState();
    input_->setFocus();
}

CImWindow::~CImWindow() {
    Unlink();
}

void CImWindow::BuildMenus() {
    const CTextTable& texts = ui_.Texts();
    auto text = [&](int slot) { return Q(texts.Text(slot)); };

    QMenu* file = menuBar()->addMenu(text(kFileMenu));
    file->addAction(text(kPrint), this, &CImWindow::Print);
    file->addAction(text(kSaveAs), this, &CImWindow::SaveAs);
    file->addSeparator();
    file->addAction(text(kExit), this, &QWidget::close);

    QMenu* view = menuBar()->addMenu(text(kViewMenu));
    view->addAction(text(kChangeFont), this, &CImWindow::ChangeFont);
    onTopAction_ = view->addAction(text(kAlwaysOnTop));
    onTopAction_->setCheckable(true);
    connect(onTopAction_, &QAction::toggled, this, [this](bool on) {
        setWindowFlag(Qt::WindowStaysOnTopHint, on);
        show(); // changing the flags hides the window
    });

    editMenu_ = menuBar()->addMenu(text(kEditMenu));
    editMenu_->addAction(text(kCut), this, [this] { EditTarget()->cut(); });
    editMenu_->addAction(text(kCopy), this, [this] { EditTarget()->copy(); });
    editMenu_->addAction(text(kPaste), this, [this] { EditTarget()->paste(); });
    editMenu_->addAction(text(kSelectAll), this, [this] { EditTarget()->selectAll(); });

    QMenu* help = menuBar()->addMenu(text(kHelpMenu));
    help->addAction(text(kHelpOnWeb), this,
                    [this] { SafeUrlOpener::Open(Q(ui_.Texts().HelpPage())); });
    help->addAction(text(kAbout), this, &CImWindow::ShowAbout);
}

QWidget* CImWindow::BuildCentral() {
    const CTextTable& texts = ui_.Texts();
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(8, 8, 8, 4);
    layout->setSpacing(6);

    header_ = new QLabel(central);
    header_->setObjectName(QStringLiteral("header"));
    header_->setTextFormat(Qt::PlainText); // names and infos may hold "<"
    header_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    header_->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; padding: 6px 8px; "
                                          "border-radius: 4px; font-weight: 600; }")
                               .arg(CssColor(texts.ColorSlot(kHeaderBackground)),
                                    CssColor(texts.ColorSlot(kOwnLabelColor))));
    layout->addWidget(header_);

    awayNotice_ = new QWidget(central);
    awayNotice_->setObjectName(QStringLiteral("awayNotice"));
    awayNotice_->setAttribute(Qt::WA_StyledBackground);
    awayNotice_->setStyleSheet(QStringLiteral("#awayNotice { background: %1; border-radius: 4px; }")
                                   .arg(CssColor(texts.ColorSlot(kNoticeBackground))));
    auto* noticeLayout = new QHBoxLayout(awayNotice_);
    noticeLayout->setContentsMargins(6, 4, 6, 4);
    auto* noticePicture = new QLabel(awayNotice_);
    noticePicture->setPixmap(BmpPixmap(ui_.Asset(QStringLiteral("images/toolbar/info.bmp"))));
    awayText_ = new QLabel(awayNotice_);
    awayText_->setWordWrap(true);
    noticeLayout->addWidget(noticePicture, 0, Qt::AlignTop);
    noticeLayout->addWidget(awayText_, 1);
    layout->addWidget(awayNotice_);

    // What did not go out and why: it stays until dismissed or replaced, and waits for nobody.
    notices_ = new CNoticeBar(central);
    layout->addWidget(notices_);

    history_ = new QTextBrowser(central);
    history_->setObjectName(QStringLiteral("history"));
    history_->setOpenLinks(false);
    history_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(history_, &QTextBrowser::anchorClicked, this, &CImWindow::OpenLink);
    layout->addWidget(history_, 1);

    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(8);
    auto picture = [&](const char* file) { return ui_.Asset(QString::fromLatin1(file)); };
    blockButton_ = new QToolButton(central);
    blockButton_->setObjectName(QStringLiteral("blockButton"));
    connect(blockButton_, &QToolButton::clicked, this,
            [this] { ui_.messenger.Operations().ToggleBlock(Key()); });
    fontButton_ = new QToolButton(central);
    fontButton_->setObjectName(QStringLiteral("fontButton"));
    fontButton_->setToolTip(Q(texts.Text(kChangeFont)));
    SetToolButtonPictures(fontButton_, picture("images/toolbar/font.bmp"),
                          picture("images/toolbar/font_r.bmp"), picture("images/toolbar/font.bmp"),
                          kToolButtonSize);
    connect(fontButton_, &QToolButton::clicked, this, &CImWindow::ChangeFont);
    emoticonButton_ = new QToolButton(central);
    emoticonButton_->setObjectName(QStringLiteral("emoticonButton"));
    SetToolButtonPictures(emoticonButton_, picture("images/toolbar/emocon.bmp"),
                          picture("images/toolbar/emocon_r.bmp"),
                          picture("images/toolbar/emocon.bmp"), kToolButtonSize);
    connect(emoticonButton_, &QToolButton::clicked, this, &CImWindow::OpenEmoticonPicker);
    toolbar->addWidget(blockButton_);
    toolbar->addWidget(fontButton_);
    toolbar->addWidget(emoticonButton_);
    toolbar->addStretch(1);
    layout->addLayout(toolbar);

    auto* bottom = new QHBoxLayout;
    input_ = new QTextEdit(central);
    input_->setObjectName(QStringLiteral("input"));
    input_->setAcceptRichText(false); // pasted text takes the chat font
    input_->setFixedHeight(72);
    input_->setContextMenuPolicy(Qt::CustomContextMenu);
    input_->installEventFilter(this);
    connect(input_, &QTextEdit::textChanged, this, &CImWindow::InputChanged);
    new InputLinkHighlighter(*input_);
    sendButton_ = new QToolButton(central);
    sendButton_->setObjectName(QStringLiteral("sendButton"));
    SetToolButtonPictures(sendButton_, picture("images/send_bu/send.bmp"),
                          picture("images/send_bu/sendroll.bmp"),
                          picture("images/send_bu/send_ina.bmp"), kToolButtonSize);
    connect(sendButton_, &QToolButton::clicked, this, [this] { SendInput(); });
    bottom->addWidget(input_, 1);
    bottom->addWidget(sendButton_, 0, Qt::AlignBottom);
    layout->addLayout(bottom);

    // A right click in either pane pops up the Edit menu, working on that pane.
    for (QTextEdit* pane : {static_cast<QTextEdit*>(history_), input_}) {
        connect(pane, &QWidget::customContextMenuRequested, this, [this, pane](QPoint at) {
            pane->setFocus();
            editMenu_->popup(pane->viewport()->mapToGlobal(at));
        });
    }
    return central;
}

const Conversation* CImWindow::Served() const {
    const Conversation* conversation = ui_.messenger.Conversations().Find(id_);
    return linked_ && conversation && conversation->window == target_ ? conversation : nullptr;
}

std::string CImWindow::Key() const {
    const Conversation* conversation = Served();
    return conversation ? conversation->contactKey : std::string();
}

ContactRecord* CImWindow::Record() const {
    const Conversation* conversation = Served();
    return conversation && !conversation->serviceLost
               ? ui_.messenger.Store().Find(conversation->contactKey)
               : nullptr;
}

void CImWindow::Unlink() {
    if (!linked_)
        return;
    const bool mine = Served() != nullptr;
    linked_ = false;
    ui_.dispatcher.removeTarget(target_);
    // The conversation ends with its window (MSN leaves its switchboard).
    if (mine)
        ui_.messenger.ConversationWindowClosed(id_);
}

void CImWindow::CloseForRemoval() {
    Unlink();
    if (modalDepth_ > 0)
        closePending_ = true; // a dialog of this window is open: close once it returns
    else
        close();
}

void CImWindow::closeEvent(QCloseEvent* event) {
    if (modalDepth_ > 0) {
        event->ignore();
        return;
    }
    Unlink();
    event->accept();
}

bool CImWindow::eventFilter(QObject* watched, QEvent* event) {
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

void CImWindow::handleEvent(Event event, WParam wParam, LParam) {
    switch (event) {
    case UM_IM_ARRIVED:
        if (wParam)
            ShowIncoming(*reinterpret_cast<const IncomingMessage*>(wParam));
        break;
    case UM_SEND_RESULT:
        if (wParam)
            ShowSendResult(*reinterpret_cast<const SendOutcome*>(wParam));
        break;
    case UM_CONTACT_STATE:
        ShowContactState();
        break;
    case UM_SHOW_NOTICE:
        notices_->Show({service_, ui_.Texts().Text(kNoAimEmoticon), MessageKind::Notice});
        break;
    case UM_TYPING:
        if (wParam)
            ShowTyping(*reinterpret_cast<const std::string*>(wParam));
        break;
    case UM_PARTICIPANTS:
        ShowParticipants();
        break;
    case UM_SWITCHBOARD_CLOSED:
        break; // the next send asks for a new one
    default:
        break;
    }
}

void CImWindow::ShowTyping(const std::string& label) {
    // The status bar says so for five seconds, then shows the time stamp again.
    typingPane_->setText(Q(label + " " + ui_.Texts().Text(kIsTyping)));
    typingPane_->show();
    stampPane_->hide();
    typingShown_.start(kTypingNoticeMs);
}

void CImWindow::ShowParticipants() {
    const Conversation* conversation = Served();
    if (!conversation)
        return;
    // The conversation may pass to another person of it: the window stays its own.
    name_ = conversation->shownName;
    participantsText_ = conversation->participantsText;
    setWindowTitle(Q(ui_.Texts().Text(kIm) + " " + participantsText_));
    ShowContactState();
}

void CImWindow::InputChanged() {
    UpdateSendButton();
    if (service_ != ServiceKind::Msn || typingNoticeSent_.isActive())
        return;
    // At most one typing notice every five seconds of typing.
    if (!waiting_ && !input_->document()->isEmpty() && ui_.messenger.SendTypingNotice(id_))
        typingNoticeSent_.start(kTypingNoticeMs);
}

bool CImWindow::SendInput() {
    const std::string typed = input_->toPlainText().toStdString();
    if (waiting_ || Trim(typed).empty())
        return false;
    const SendOutcome outcome = ui_.messenger.SendInstantMessage(id_, typed);
    // Only what went out is shown as sent, one line a message.
    ShowSent(outcome.sent);
    typingNoticeSent_.stop();
    if (outcome.Waiting()) {
        // The text waits (for the other side to join, or for the server's pace): it stays,
        // read-only, until it went.
        SetWaiting(true, Joined(outcome.queued));
        return true;
    }
    if (outcome.AllSent()) {
        notices_->Show({service_, {}, MessageKind::Error});
        input_->clear();
        ApplyChatFont();
        return true;
    }
    // What did not go out stays in the input for the user to send again.
    input_->setPlainText(QString::fromStdString(outcome.unsent));
    ApplyChatFont();
    input_->moveCursor(QTextCursor::End);
    notices_->Show({service_, SendFailureText(outcome), MessageKind::Error});
    return !outcome.sent.empty();
}

void CImWindow::ShowSent(const std::vector<std::string>& pieces) {
    const std::string ownName = ui_.messenger.OwnName(service_);
    for (const std::string& piece : pieces)
        AppendLine(ownName, true, piece, ui_.messenger.Settings().chatFont, false);
    if (!pieces.empty())
        ui_.messenger.Feedback().PlaySound(Sound::MessageOut);
}

void CImWindow::SetWaiting(bool waiting, const std::string& text) {
    waiting_ = waiting;
    input_->setReadOnly(waiting);
    if (waiting) {
        input_->setPlainText(Q(text));
        ApplyChatFont();
        typingShown_.stop();
        typingPane_->setText(
            ui_.messenger.StateOf(service_) == ConnectionState::Reconnecting
                ? QStringLiteral("Waiting for the connection to come back...")
            : service_ == ServiceKind::Msn
                ? QStringLiteral("Waiting for the other side to join the conversation...")
                : QStringLiteral("Sending the rest as fast as the server takes it..."));
        typingPane_->show();
        stampPane_->hide();
    } else {
        typingPane_->hide();
        stampPane_->show();
    }
    UpdateSendButton();
}

void CImWindow::ShowSendResult(const SendOutcome& outcome) {
    const bool wasWaiting = waiting_;
    ShowSent(outcome.sent);
    if (wasWaiting && outcome.Waiting()) {
        SetWaiting(true, Joined(outcome.queued)); // part went: the rest still waits
        return;
    }
    if (wasWaiting)
        SetWaiting(false, {});
    if (outcome.failure == SendFailure::None) {
        if (wasWaiting) {
            input_->clear();
            ApplyChatFont();
        }
        return;
    }
    // What did not go out comes back to the input (before anything typed since).
    if (!outcome.unsent.empty()) {
        const QString typed = wasWaiting ? QString() : input_->toPlainText();
        QString back = Q(outcome.unsent);
        if (!typed.trimmed().isEmpty())
            back += QStringLiteral("\n") + typed;
        input_->setPlainText(back);
        ApplyChatFont();
        input_->moveCursor(QTextCursor::End);
    }
    notices_->Show({service_, SendFailureText(outcome), MessageKind::Error});
}

void CImWindow::ShowIncoming(const IncomingMessage& message) {
    std::string label = message.senderLabel;
    if (message.autoResponse)
        label = ui_.Texts().Text(kAutoResponse) + " " + label;
    // AIM messages arrive as TOC HTML; the other services send plain text.
    AppendLine(label, false, message.text, message.format, message.html);
    ui_.messenger.Feedback().PlaySound(Sound::MessageIn);
    stampPane_->setText(
        Q(LastMessageStamp(ui_.Texts().Text(kLastMessage), LocalTime(std::time(nullptr)),
                           ui_.Texts().DayFirstDates())));
    QApplication::alert(this);
}

void CImWindow::AppendLine(const std::string& label, bool own, const std::string& text,
                           const CharFormat& format, bool html) {
    HistoryAppend append(*history_, &EmoticonPictures::Shared(
                                        ui_.Asset(QStringLiteral("images/emocons/emostrip.bmp"))));
    QtRichTextSink& sink = append.Sink();
    const bool aim = service_ == ServiceKind::Aim;
    CharFormat labelFormat = ui_.Texts().SecondFont();
    labelFormat.color = ui_.Texts().ColorSlot(own ? kOwnLabelColor : kContactLabelColor);
    sink.AppendFormatted(Q(label + ": "), ToTextFormat(labelFormat));
    if (html) {
        // Each message starts from the sender's format: what its tags leave behind (a colour
        // that "</FONT>" does not undo) runs on across its emoticons but never into the next.
        CharFormat running = format;
        AppendWithEmoticons(sink, text, running, aim, true);
    } else {
        CharFormat plain = format;
        AppendWithEmoticons(sink, text, plain, aim, false);
    }
}

void CImWindow::ShowContactState() {
    const Conversation* conversation = Served();
    ContactRecord* record = Record();
    if (conversation && conversation->serviceLost) {
        // The service has gone: the history stays, nothing can be sent from here.
        awayText_->setText(QStringLiteral("You are no longer signed in to this service: "
                                          "messages cannot be sent until you sign in again."));
        awayNotice_->setVisible(true);
        return;
    }
    if (!record)
        return;
    // The record may have been made before the list arrived: the header follows it.
    const std::string& to = ui_.Texts().Text(kTo);
    if (!participantsText_.empty())
        header_->setText(Q(participantsText_)); // MSN: every person of the conversation
    else
        header_->setText(Q(service_ == ServiceKind::Aim
                               ? to + ": " + name_
                               : to + ": " + name_ + " <" + record->info.str() + ">"));
    const bool online = record->status == StatusCode::Online;
    name_ = conversation ? conversation->shownName : name_;
    if (!online)
        awayText_->setText(
            Q(ui_.Texts().Text(kAwayNotice) + " " + StatusName(ui_.Texts(), record->status)));
    awayNotice_->setVisible(!online);
    ShowBlocked(record->blocked);
}

void CImWindow::ShowBlocked(bool blocked) {
    const QString base = blocked ? QStringLiteral("ublock") : QStringLiteral("block");
    auto picture = [&](const QString& suffix) {
        return ui_.Asset(QStringLiteral("images/toolbar/") + base + suffix);
    };
    SetToolButtonPictures(blockButton_, picture(QStringLiteral(".bmp")),
                          picture(QStringLiteral("_r.bmp")), picture(QStringLiteral(".bmp")),
                          kToolButtonSize);
    blockButton_->setProperty("blocked", blocked);
}

void CImWindow::ApplyChatFont() {
    const QTextCharFormat format = ToTextFormat(ui_.messenger.Settings().chatFont);
    input_->document()->setDefaultFont(format.font());
    QTextCursor all(input_->document());
    all.select(QTextCursor::Document);
    all.mergeCharFormat(format);
    input_->mergeCurrentCharFormat(format);
}

void CImWindow::UpdateSendButton() {
    sendButton_->setEnabled(!waiting_ && !input_->document()->isEmpty());
}

QTextEdit* CImWindow::EditTarget() const {
    return input_->hasFocus() ? input_ : static_cast<QTextEdit*>(history_);
}

void CImWindow::RunModal(const std::function<void()>& dialog) {
    ++modalDepth_;
    dialog();
    --modalDepth_;
    if (modalDepth_ == 0 && closePending_)
        close();
}

void CImWindow::ChangeFont() {
    RunModal([this] {
        if (ChooseChatFont(ui_, this))
            ApplyChatFont();
    });
    activateWindow();
    input_->setFocus();
}

QString CImWindow::ProposedFileName() const {
    const quint32 number = QRandomGenerator::global()->bounded(32768u);
    return Q(SafeFileName(name_)) + QString::number(number) + QStringLiteral(".txt");
}

bool CImWindow::SaveHistory(const QString& path) const {
    return SaveHistoryText(*history_, path);
}

void CImWindow::SaveAs() {
    RunModal([this] {
        const QString path =
            AskHistoryFileName(this, Q(ui_.Texts().Text(kSaveAs)), ProposedFileName());
        if (!path.isEmpty())
            SaveHistory(path);
    });
}

HistoryPrintJob CImWindow::PrintJob() const {
    HistoryPrintJob job;
    job.document = history_->document();
    job.docName = Q(ui_.Texts().Title());
    return job;
}

void CImWindow::Print() {
    RunModal([this] { PrintHistoryWithDialog(this, PrintJob()); });
}

void CImWindow::ShowAbout() {
    RunModal([this] {
        CAboutDlg dialog(ui_, this);
        dialog.exec();
    });
}

void CImWindow::OpenEmoticonPicker() {
    CEmoticonPicker::Toggle(picker_, ui_.Asset(QStringLiteral("images/emocons/emomain.bmp")),
                            emoticonButton_, [this](int picture) { InsertEmoticon(picture); });
}

void CImWindow::InsertEmoticon(int picture) {
    const bool aim = service_ == ServiceKind::Aim;
    const std::string_view code = PickedEmoticonCode(picture, aim);
    if (code.empty()) {
        // AIM has no code for it: the window tells the user once this click is over.
        if (aim && linked_)
            ui_.dispatcher.notify(target_, UM_SHOW_NOTICE);
        return;
    }
    if (waiting_)
        return; // the input is held for the other side to join
    QTextCursor end = input_->textCursor();
    end.movePosition(QTextCursor::End);
    end.insertText(QString::fromUtf8(code.data(), static_cast<qsizetype>(code.size())));
    input_->setTextCursor(end);
    input_->setFocus();
}

void CImWindow::OpenLink(const QUrl& url) {
    SafeUrlOpener::Open(url);
}

} // namespace corvid
