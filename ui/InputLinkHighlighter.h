// Web and mail addresses typed into an input box show as links while they are typed; only
// their look changes, the text sent stays as typed.
#pragma once

#include <QSyntaxHighlighter>

class QTextEdit;

namespace corvid {

class InputLinkHighlighter : public QSyntaxHighlighter {
    Q_OBJECT

  public:
    explicit InputLinkHighlighter(QTextEdit& input);

  protected:
    void highlightBlock(const QString& text) override;
};

} // namespace corvid
