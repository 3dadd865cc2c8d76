/*
 * Builds the modal, always-on-top "Add Contact" dialog. It has a contact name, a choice of service
 * and a picture OK button. Pressing Return in the name field runs the same action as the button.
 * The MSN and AIM choices are visible only while that service is signed in, and never in home-only
 * builds. Home is preselected, so a hidden choice is never the checked one. The link above the
 * name opens the members page from the branding.
 */
#include "ui/CAddContactDlg.h"

#include "ui/CLinkLabel.h"
#include "ui/CPictureButton.h"
#include "ui/SafeUrlOpener.h"
#include "ui/UiContext.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

namespace corvid {

CAddContactDlg::CAddContactDlg(UiContext& ui, QWidget* parent) : QDialog(parent), ui_(ui) {
    auto text = [&](int slot) { return QString::fromStdString(ui.Texts().Text(slot)); };
    setWindowTitle(text(136));
    setModal(true);
    setWindowFlag(Qt::WindowStaysOnTopHint);

    auto* memberList = new CLinkLabel(text(137), this);
    memberList->setObjectName("memberList");
    connect(memberList, &CLinkLabel::clicked, this, &CAddContactDlg::OpenMemberList);

    auto* nameLabel = new QLabel(text(138), this);
    nameLabel->setObjectName("nameLabel");
    nameLabel->setFont(QFont("New Times Roman", 9, 700));
    name_ = new QLineEdit(this);
    name_->setObjectName("name");
    name_->setMinimumWidth(240);
    connect(name_, &QLineEdit::returnPressed, this, &CAddContactDlg::OnDialogButton);

    home_ = new QRadioButton(text(140), this);
    home_->setObjectName("home");
    msn_ = new QRadioButton(text(141), this);
    msn_->setObjectName("msn");
    aim_ = new QRadioButton(text(142), this);
    aim_->setObjectName("aim");
    home_->setChecked(true);
    // A service can take new contacts only once it has signed in; home-only
    // builds never offer the others.
    const bool homeOnly = ui.Texts().HomeServiceOnly();
    // Visibility is decided once, at construction; a sign-in or sign-out later does not change the
    // dialog.
    msn_->setVisible(ui.messenger.MsnSignedIn() && !homeOnly);
    aim_->setVisible(ui.messenger.AimSignedOn() && !homeOnly);

    ok_ = new CPictureButton(ui.Asset("images/buttons/addbud.bmp"),
                             ui.Asset("images/buttons/addbud_p.bmp"), text(185), this);
    ok_->setObjectName("ok");
    connect(ok_, &CPictureButton::clicked, this, &CAddContactDlg::OnDialogButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 14, 18, 14);
    layout->setSpacing(8);
    layout->addWidget(memberList, 0, Qt::AlignRight);
    layout->addWidget(nameLabel);
    layout->addWidget(name_);
    layout->addSpacing(4);
    layout->addWidget(new QLabel(text(139), this));
    auto* services = new QHBoxLayout;
    services->setSpacing(14);
    services->addWidget(home_);
    services->addWidget(msn_);
    services->addWidget(aim_);
    services->addStretch();
    layout->addLayout(services);
    layout->addSpacing(4);
    layout->addWidget(ok_, 0, Qt::AlignRight);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Home is the default whenever neither other button is checked. For example, a checked MSN button
// gives ServiceKind::Msn.
void CAddContactDlg::OnDialogButton() {
    ServiceKind service = ServiceKind::Home;
    if (msn_->isChecked())
        service = ServiceKind::Msn;
    else if (aim_->isChecked())
        service = ServiceKind::Aim;
    AddContactResult result =
        ui_.messenger.Operations().AddContact(name_->text().toStdString(), service);
    // Only an empty name keeps the dialog open, with focus back in the field. Any other result
    // closes it, including a skipped add.
    if (result == AddContactResult::EmptyName)
        name_->setFocus();
    else
        accept();
}

void CAddContactDlg::OpenMemberList() {
    // The address comes from the branding data: only web pages are opened.
    SafeUrlOpener::OpenHttp(QString::fromStdString(ui_.Texts().MembersPage()));
}

} // namespace corvid
