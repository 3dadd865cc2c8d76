/*
 * Builds the modal "About" dialog from the text table and the branding. It shows an optional logo,
 * the enlarged bold program title, a wrapping credit text and an OK button that accepts the
 * dialog.
 */
#include "ui/CAboutDlg.h"

#include "ui/BmpPicture.h"
#include "ui/UiContext.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvid {

CAboutDlg::CAboutDlg(UiContext& ui, QWidget* parent) : QDialog(parent) {
    auto text = [&](int slot) { return QString::fromStdString(ui.Texts().Text(slot)); };
    setWindowTitle(text(134));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(10);

    // The logo is optional; when the file is missing or unreadable, no picture row is added.
    const QPixmap logo = BmpPixmap(ui.Asset("images/logos/logo.bmp"));
    if (!logo.isNull()) {
        auto* picture = new QLabel(this);
        picture->setPixmap(logo);
        picture->setAlignment(Qt::AlignCenter);
        layout->addWidget(picture);
    }
    auto* title = new QLabel(QString::fromStdString(ui.Texts().Title()), this);
    title->setObjectName("title");
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    auto* credit = new QLabel(text(135), this);
    credit->setObjectName("credit");
    credit->setWordWrap(true);
    credit->setAlignment(Qt::AlignCenter);
    credit->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Without a minimum width, the word-wrapped credit could shrink to a narrow, tall column.
    credit->setMinimumWidth(300);
    layout->addWidget(credit);

    auto* ok = new QPushButton(text(185), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addSpacing(6);
    layout->addWidget(ok, 0, Qt::AlignCenter);
    // The dialog takes its layout's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace corvid
