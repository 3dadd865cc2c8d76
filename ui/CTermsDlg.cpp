#include "ui/CTermsDlg.h"

#include "ui/UiContext.h"

#include <QCheckBox>
#include <QFile>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace corvid {

CTermsDlg::CTermsDlg(UiContext& ui, QWidget* parent) : QDialog(parent) {
    auto text = [&](int slot) { return QString::fromStdString(ui.Texts().Text(slot)); };
    setWindowTitle(text(192));
    setModal(true);
    setWindowFlag(Qt::WindowStaysOnTopHint);

    terms_ = new QTextEdit(this);
    terms_->setObjectName("terms");
    terms_->setReadOnly(true);
    terms_->setFont(QFont("Times New Roman", 11));
    QFile file(ui.Asset("terms/tos.txt"));
    if (file.open(QIODevice::ReadOnly))
        terms_->setPlainText(QString::fromUtf8(file.readAll()));

    accept_ = new QCheckBox(text(193), this);
    accept_->setObjectName("accept");
    auto* cancel = new QPushButton(text(194), this);
    cancel->setObjectName("cancel");
    next_ = new QPushButton(text(195), this);
    next_->setObjectName("next");
    next_->setEnabled(false);
    next_->setDefault(true);

    connect(accept_, &QCheckBox::toggled, this, &CTermsDlg::OnAcceptToggled);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(next_, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(next_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 14);
    layout->setSpacing(10);
    layout->addWidget(terms_, 1);
    layout->addWidget(accept_);
    layout->addLayout(buttons);
    resize(560, 460);
}

void CTermsDlg::OnAcceptToggled(bool ticked) {
    next_->setEnabled(ticked);
    if (ticked)
        next_->setFocus();
}

} // namespace corvid
