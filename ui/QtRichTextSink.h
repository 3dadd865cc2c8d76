// Message text and emoticon pictures appended to a Qt rich-text box; web and mail addresses
// become links.
#pragma once

#include "format/RichTextSink.h"

#include <QString>
#include <QTextCharFormat>

#include <vector>

class QTextEdit;

namespace corvid {

class EmoticonPictures;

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

    // Where InsertPicture takes its pictures from; without any, it inserts none.
    void UsePictures(const EmoticonPictures* pictures) { pictures_ = pictures; }

    void AppendRun(const std::string& text, const CharFormat& format) override;
    bool InsertPicture(int picture) override;
    // Text in a ready Qt format, taken as it is (labels, line breaks).
    void AppendFormatted(const QString& text, const QTextCharFormat& format);
    void NewLine();

    // The addresses of the text, as the Qt-free finder finds them, in UTF-16 positions.
    static std::vector<Link> FindLinks(const QString& text);
    static QColor LinkColor();

  private:
    void Insert(const QString& text, const QTextCharFormat& format);

    QTextEdit& box_;
    bool detectLinks_;
    const EmoticonPictures* pictures_ = nullptr;
};

} // namespace corvid
