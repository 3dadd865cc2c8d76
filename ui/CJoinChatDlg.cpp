#include "ui/CJoinChatDlg.h"

#include "aim/CAimClient.h"
#include "app/CMessenger.h"
#include "core/Text.h"
#include "ui/CPictureButton.h"
#include "ui/UiContext.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QVBoxLayout>

namespace corvid {
namespace {
enum Slot { kMustEnterName = 25, kTitle = 155, kJoin = 156, kNameLabel = 157 };

std::string NotJoinedText(CAimClient::Refusal why) {
    switch (why) {
    case CAimClient::Refusal::NotSignedOn:
        return "The room was not joined: AIM is still signing on. Try again in a moment.";
    case CAimClient::Refusal::TooLong:
        return "The room was not joined: its name is too long.";
    default:
        return "The room was not joined: the request could not be sent to AIM.";
    }
}
} // namespace

CJoinChatDlg::CJoinChatDlg(UiContext& ui, QWidget* parent) : QDialog(parent), ui_(ui) {
    auto text = [&](int slot) { return QString::fromStdString(ui.Texts().Text(slot)); };
    setWindowTitle(text(kTitle));
    setModal(true);

    const CAimClient* client = ui.messenger.AimClient();
    const std::string own = client ? client->DisplayName() : ui.messenger.OwnName(ServiceKind::Aim);
    name_ = new QLineEdit(this);
    name_->setObjectName("name");
    name_->setMinimumWidth(240);
    name_->setMaxLength(kMaxName);
    name_->setText(QString::fromStdString(own) +
                   QString::number(QRandomGenerator::global()->bounded(32768u)));
    name_->selectAll();
    connect(name_, &QLineEdit::returnPressed, this, &CJoinChatDlg::OnDialogButton);

    join_ = new CPictureButton(ui.Asset("images/buttons/joiroom.bmp"),
                               ui.Asset("images/buttons/joiroomp.bmp"), text(kJoin), this);
    join_->setObjectName("join");
    connect(join_, &CPictureButton::clicked, this, &CJoinChatDlg::OnDialogButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 14);
    layout->setSpacing(12);
    auto* form = new QFormLayout;
    form->addRow(new QLabel(text(kNameLabel), this), name_);
    layout->addLayout(form);
    layout->addWidget(join_, 0, Qt::AlignRight);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void CJoinChatDlg::OnDialogButton() {
    CAimClient* client = ui_.messenger.AimClient();
    if (!client || client->SessionEnded()) {
        reject();
        return;
    }
    const std::string name = Trim(name_->text().toStdString());
    if (name.empty()) {
        ui_.messenger.Feedback().ShowMessage(ui_.Texts().Text(kMustEnterName), ui_.Texts().Title(),
                                             MessageKind::Error);
        // The box ran a loop of its own: AIM may have gone meanwhile.
        CAimClient* now = ui_.messenger.AimClient();
        if (!now || now->SessionEnded())
            reject();
        else
            name_->setFocus();
        return;
    }
    if (client->JoinChatRoom(name)) {
        accept();
        return;
    }
    // Not sent: the user is told, and the name stays for another try.
    ui_.messenger.Feedback().ShowMessage(NotJoinedText(client->LastRefusal()),
                                         ui_.Texts().Title(), MessageKind::Error);
    if (!ui_.messenger.AimClient())
        reject();
    else
        name_->setFocus();
}

} // namespace corvid
