#include "ui/CInviteChatDlg.h"

#include "aim/CAimClient.h"
#include "aim/TocCommands.h"
#include "app/CMessenger.h"
#include "core/Text.h"
#include "ui/CPictureButton.h"
#include "ui/UiContext.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace corvid {
namespace {
enum Slot {
    kMustEnterNames = 24,
    kMustEnterMessage = 26,
    kInviteBuddy = 88,
    kDefaultMessage = 131,
    kTitle = 149,
    kHeading = 150,
    kRoomLabel = 151,
    kNamesLabel = 152,
    kNamesHint = 153,
    kMessageLabel = 154,
};

std::string NotSentText(CAimClient::Refusal why) {
    switch (why) {
    case CAimClient::Refusal::TooLong:
        return "The invitation was not sent: it is too long for one message. Invite fewer "
               "buddies at a time.";
    case CAimClient::Refusal::NotSignedOn:
        return "The invitation was not sent: AIM is still signing on. Try again in a moment.";
    default:
        return "The invitation was not sent: it could not be sent to AIM.";
    }
}
} // namespace

CInviteChatDlg::CInviteChatDlg(UiContext& ui, ChatRoomKey room, const std::string& roomName,
                               QWidget* parent)
    : QDialog(parent), ui_(ui), room_(std::move(room)) {
    auto text = [&](int slot) { return QString::fromStdString(ui.Texts().Text(slot)); };
    setWindowTitle(text(kTitle));
    setModal(true);

    auto* heading = new QLabel(text(kHeading), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);

    roomName_ = new QLineEdit(QString::fromStdString(roomName), this);
    roomName_->setObjectName("roomName");
    roomName_->setReadOnly(true);
    names_ = new QPlainTextEdit(this);
    names_->setObjectName("names");
    names_->setTabChangesFocus(true);
    names_->setFixedHeight(names_->fontMetrics().lineSpacing() * 3 + 12);
    auto* hint = new QLabel(text(kNamesHint), this);
    hint->setEnabled(false); // a quieter grey
    message_ = new QLineEdit(text(kDefaultMessage), this);
    message_->setObjectName("message");
    message_->setMinimumWidth(260);
    connect(message_, &QLineEdit::returnPressed, this, &CInviteChatDlg::OnDialogButton);

    send_ = new CPictureButton(ui.Asset("images/buttons/inbuddy.bmp"),
                               ui.Asset("images/buttons/inbuddyp.bmp"), text(kInviteBuddy), this);
    send_->setObjectName("send");
    connect(send_, &CPictureButton::clicked, this, &CInviteChatDlg::OnDialogButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 14, 18, 14);
    layout->setSpacing(10);
    layout->addWidget(heading);
    auto* form = new QFormLayout;
    form->addRow(new QLabel(text(kRoomLabel), this), roomName_);
    form->addRow(new QLabel(text(kNamesLabel), this), names_);
    form->addRow(QString(), hint);
    form->addRow(new QLabel(text(kMessageLabel), this), message_);
    layout->addLayout(form);
    layout->addWidget(send_, 0, Qt::AlignRight);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    names_->setFocus();
}

CAimClient* CInviteChatDlg::OpenRoom() const {
    CAimClient* client = ui_.messenger.AimClient();
    if (!client || client->Identity() != room_.session || client->SessionEnded())
        return nullptr;
    const ChatRecord* record = client->ChatRooms().Find(room_.roomId);
    return record && record->windowReady ? client : nullptr;
}

void CInviteChatDlg::Refuse(const std::string& text, QWidget* field) {
    ui_.messenger.Feedback().ShowMessage(text, ui_.Texts().Title(), MessageKind::Error);
    // The box ran a loop of its own: the room or its session may have gone meanwhile.
    if (!OpenRoom())
        reject();
    else
        field->setFocus();
}

void CInviteChatDlg::OnDialogButton() {
    CAimClient* client = OpenRoom();
    if (!client) {
        reject();
        return;
    }
    const std::string names = Trim(names_->toPlainText().toStdString());
    const std::string message = Trim(message_->text().toStdString());
    const CTextTable& texts = ui_.Texts();
    if (names.empty())
        return Refuse(texts.Text(kMustEnterNames), names_);
    if (message.empty())
        return Refuse(texts.Text(kMustEnterMessage), message_);
    if (InviteNameList(names).empty())
        return Refuse(texts.Text(kMustEnterNames), names_);
    if (client->InviteToChat(room_, message, names)) {
        accept();
        return;
    }
    // Not sent though the room was open: the user learns why.
    const std::string why = NotSentText(client->LastRefusal());
    if (OpenRoom() || client->LastRefusal() == CAimClient::Refusal::NotSent)
        Refuse(why, names_);
    else
        reject();
}

} // namespace corvid
