#include "ui/InputLinkHighlighter.h"

#include "ui/QtRichTextSink.h"

#include <QTextEdit>

namespace corvid {

InputLinkHighlighter::InputLinkHighlighter(QTextEdit& input)
    : QSyntaxHighlighter(input.document()) {}

void InputLinkHighlighter::highlightBlock(const QString& text) {
    QTextCharFormat link;
    link.setFontUnderline(true);
    link.setForeground(QtRichTextSink::LinkColor());
    for (const QtRichTextSink::Link& found : QtRichTextSink::FindLinks(text))
        setFormat(static_cast<int>(found.start), static_cast<int>(found.length), link);
}

} // namespace corvid
