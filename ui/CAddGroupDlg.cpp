/*
 * Builds the modeless "Add Group" dialog. It has a name field and a picture OK button; Return in
 * the field does the same as the button. Only a created group accepts the dialog. The dialog
 * deletes itself on close, and the done override emits closed exactly once.
 */
#include "ui/CAddGroupDlg.h"

#include "ui/CPictureButton.h"
#include "ui/UiContext.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace corvid {

CAddGroupDlg::CAddGroupDlg(UiContext& ui, QWidget* parent) : QDialog(parent), ui_(ui) {
    auto text = [&](int slot) { return QString::fromStdString(ui.Texts().Text(slot)); };
    setWindowTitle(text(143));
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);

    name_ = new QLineEdit(this);
    name_->setObjectName("name");
    name_->setMinimumWidth(220);
    ok_ = new CPictureButton(ui.Asset("images/buttons/addgrp.bmp"),
                             ui.Asset("images/buttons/addgrp_p.bmp"), text(185), this);
    ok_->setObjectName("ok");
    connect(ok_, &CPictureButton::clicked, this, &CAddGroupDlg::OnDialogButton);
    connect(name_, &QLineEdit::returnPressed, this, &CAddGroupDlg::OnDialogButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 14);
    layout->setSpacing(12);
    auto* form = new QFormLayout;
    form->addRow(new QLabel(text(144), this), name_);
    layout->addLayout(form);
    layout->addWidget(ok_, 0, Qt::AlignRight);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Accept, reject and closing the window all pass through done. closedSent_ keeps closed() from
// firing twice if done runs again.
void CAddGroupDlg::done(int result) {
    QDialog::done(result);
    if (!closedSent_) {
        closedSent_ = true;
        emit closed();
    }
}

void CAddGroupDlg::OnDialogButton() {
    CreateGroupResult result = ui_.messenger.Operations().CreateGroup(name_->text().toStdString());
    // Any result other than Created leaves the dialog open for another try.
    if (result == CreateGroupResult::Created)
        accept();
    else
        name_->setFocus();
}

} // namespace corvid
