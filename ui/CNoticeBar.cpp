#include "ui/CNoticeBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvid {

namespace {
const char* LineName(ServiceKind service) {
    switch (service) {
    case ServiceKind::Home:
        return "notice-home";
    case ServiceKind::Msn:
        return "notice-msn";
    case ServiceKind::Aim:
        return "notice-aim";
    default:
        return "notice";
    }
}
} // namespace

CNoticeBar::CNoticeBar(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
    setObjectName("notices");
    layout_->setContentsMargins(2, 2, 2, 2);
    layout_->setSpacing(2);
    hide();
}

void CNoticeBar::Show(const Notice& notice) {
    if (notice.text.empty()) {
        Dismiss(notice.service);
        return;
    }
    Line& line = lines_[notice.service];
    if (!line.row) {
        line.row = new QWidget(this);
        line.row->setObjectName(LineName(notice.service));
        line.row->setAutoFillBackground(true);
        auto* row = new QHBoxLayout(line.row);
        row->setContentsMargins(4, 2, 2, 2);
        line.text = new QLabel(line.row);
        // Texts carry names from servers and users: never markup.
        line.text->setTextFormat(Qt::PlainText);
        line.text->setWordWrap(true);
        line.text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        auto* close = new QToolButton(line.row);
        close->setObjectName("dismiss");
        close->setAutoRaise(true);
        close->setText(QStringLiteral("\u00d7"));
        close->setToolTip(tr("Dismiss"));
        close->setAccessibleName(tr("Dismiss"));
        const ServiceKind service = notice.service;
        connect(close, &QToolButton::clicked, this, [this, service] { Dismiss(service); });
        row->addWidget(line.text, 1);
        row->addWidget(close, 0, Qt::AlignTop);
        layout_->addWidget(line.row);
    }
    QPalette colours = line.row->palette();
    colours.setColor(QPalette::Window, notice.kind == MessageKind::Error ? QColor(0xff, 0xe8, 0xc0)
                                                                         : QColor(0xe0, 0xec, 0xff));
    colours.setColor(QPalette::WindowText, Qt::black);
    line.row->setPalette(colours);
    line.text->setPalette(colours);
    line.text->setText(QString::fromStdString(notice.text));
    show();
}

QString CNoticeBar::Text(ServiceKind service) const {
    auto it = lines_.find(service);
    return it == lines_.end() ? QString() : it->second.text->text();
}

void CNoticeBar::Dismiss(ServiceKind service) {
    auto it = lines_.find(service);
    if (it == lines_.end())
        return;
    it->second.row->deleteLater();
    lines_.erase(it);
    if (lines_.empty())
        hide();
}

} // namespace corvid
