// Appending to a conversation's history while the user may be reading or selecting in it:
// the selection stays where it was and the view follows the newest line.
#pragma once

#include "ui/QtRichTextSink.h"

class QTextBrowser;

namespace corvid {

class EmoticonPictures;

// Opens a new line (unless the history is empty); the destructor puts the user's selection
// back and scrolls to the end.
class HistoryAppend {
  public:
    // Emoticon pictures come from `pictures` (none: they are left out).
    explicit HistoryAppend(QTextBrowser& history, const EmoticonPictures* pictures = nullptr);
    ~HistoryAppend();
    HistoryAppend(const HistoryAppend&) = delete;
    HistoryAppend& operator=(const HistoryAppend&) = delete;

    QtRichTextSink& Sink() { return sink_; }

  private:
    QTextBrowser& history_;
    int anchor_;
    int position_;
    QtRichTextSink sink_;
};

} // namespace corvid
