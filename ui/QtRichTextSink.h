// Message text appended to a Qt rich-text box; web and mail addresses become links.
#pragma once

#include "format/RichTextSink.h"

#include <QString>
#include <QTextCharFormat>

#include <vector>

class QTextEdit;

namespace corvid {

class QtRichTextSink : public RichTextSink {
  public:
    // A web or mail address found in a text: where it lies and the address it opens.
    struct Link {
        qsizetype start = 0;
        qsizetype length = 0;
        QString href;
    };

    // With detectLinks, http, https, mailto and "www." addresses are made clickable.
    explicit QtRichTextSink(QTextEdit& box, bool detectLinks = true);

    void AppendRun(const std::string& text, const CharFormat& format) override;
    // Text in a ready Qt format, taken as it is (labels, line breaks).
    void AppendFormatted(const QString& text, const QTextCharFormat& format);
    void NewLine();

    static std::vector<Link> FindLinks(const QString& text);

  private:
    void Insert(const QString& text, const QTextCharFormat& format);

    QTextEdit& box_;
    bool detectLinks_;
};

} // namespace corvid
