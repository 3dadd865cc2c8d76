#include "ui/QtRichTextSink.h"

#include "format/LinkFinder.h"
#include "ui/EmoticonPictures.h"
#include "ui/FontConversion.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextImageFormat>
#include <QUrl>

namespace corvid {
namespace {

const QColor kLinkColor(0, 102, 204);

} // namespace

QtRichTextSink::QtRichTextSink(QTextEdit& box, bool detectLinks)
    : box_(box), detectLinks_(detectLinks) {}

void QtRichTextSink::AppendRun(const std::string& text, const CharFormat& format) {
    if (text.empty())
        return;
    // The box keeps one kind of line break; received text may carry CR LF or a lone CR.
    QString run = QString::fromStdString(text);
    run.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    run.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QTextCharFormat plain = ToTextFormat(format);
    if (!detectLinks_) {
        Insert(run, plain);
        return;
    }
    qsizetype done = 0;
    for (const Link& link : FindLinks(run)) {
        Insert(run.mid(done, link.start - done), plain);
        QTextCharFormat anchor = plain;
        anchor.setAnchor(true);
        anchor.setAnchorHref(link.href);
        anchor.setFontUnderline(true);
        anchor.setForeground(kLinkColor);
        Insert(run.mid(link.start, link.length), anchor);
        done = link.start + link.length;
    }
    Insert(run.mid(done), plain);
}

bool QtRichTextSink::InsertPicture(int picture) {
    if (!pictures_)
        return false;
    const QImage image = pictures_->Picture(picture, box_.devicePixelRatioF());
    if (image.isNull())
        return false;
    // One resource per picture and density in the document; the image data is shared.
    const QString name = QStringLiteral("corvid-emoticon:%1@%2x")
                             .arg(picture)
                             .arg(static_cast<int>(image.devicePixelRatio()));
    box_.document()->addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat format;
    format.setName(name);
    format.setWidth(image.deviceIndependentSize().width());
    format.setHeight(image.deviceIndependentSize().height());
    format.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    QTextCursor cursor(box_.document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertImage(format);
    return true;
}

void QtRichTextSink::AppendFormatted(const QString& text, const QTextCharFormat& format) {
    Insert(text, format);
}

// Appending goes through a cursor of its own: the box's cursor, and so whatever the user
// has selected in it, is left alone.
void QtRichTextSink::NewLine() {
    QTextCursor cursor(box_.document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock();
}

void QtRichTextSink::Insert(const QString& text, const QTextCharFormat& format) {
    if (text.isEmpty())
        return;
    QTextCursor cursor(box_.document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text, format);
}

std::vector<QtRichTextSink::Link> QtRichTextSink::FindLinks(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const std::string_view bytes(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    // Positions in UTF-16 units: count the units of the bytes before and inside each address.
    auto units = [&](std::size_t from, std::size_t length) {
        return QString::fromUtf8(utf8.constData() + from, static_cast<qsizetype>(length)).size();
    };
    std::vector<Link> links;
    std::size_t done = 0;
    qsizetype position = 0;
    for (const LinkSpan& span : corvid::FindLinks(bytes)) {
        position += units(done, span.start - done);
        const qsizetype length = units(span.start, span.length);
        links.push_back({position, length, QString::fromStdString(span.href)});
        position += length;
        done = span.start + span.length;
    }
    return links;
}

QColor QtRichTextSink::LinkColor() {
    return kLinkColor;
}

} // namespace corvid
