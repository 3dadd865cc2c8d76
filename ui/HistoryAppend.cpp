#include "ui/HistoryAppend.h"

#include <QScrollBar>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

namespace corvid {

HistoryAppend::HistoryAppend(QTextBrowser& history, const EmoticonPictures* pictures)
    : history_(history), anchor_(history.textCursor().anchor()),
      position_(history.textCursor().position()), sink_(history) {
    sink_.UsePictures(pictures);
    if (!history_.document()->isEmpty())
        sink_.NewLine();
}

HistoryAppend::~HistoryAppend() {
    // Appending at the end would otherwise drag a selection that reaches the end along.
    QTextCursor kept(history_.document());
    kept.setPosition(anchor_);
    kept.setPosition(position_, QTextCursor::KeepAnchor);
    history_.setTextCursor(kept);
    history_.verticalScrollBar()->setValue(history_.verticalScrollBar()->maximum());
}

} // namespace corvid
