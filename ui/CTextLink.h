// A text drawn as a link (the palette's link colour, always underlined) that reports a left
// click released over the text, as a rich-text link in a label does; CLinkLabel instead
// underlines under the mouse and reacts to the press. It is plain text: no rich-text document
// is built to show it.
#pragma once

#include <QLabel>

namespace corvid {

class CTextLink : public QLabel {
    Q_OBJECT
  public:
    explicit CTextLink(const QString& text, QWidget* parent = nullptr);

  signals:
    void activated();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QRect TextRect() const;

    bool pressed_ = false;
};

} // namespace corvid
