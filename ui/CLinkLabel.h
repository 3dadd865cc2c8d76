// A text that behaves like a link: hand cursor, underlined while the mouse is
// over it, and a clicked() signal for a left or right button press.
#pragma once

#include <QLabel>

namespace corvid {

// The look every link label shares: plain text in the palette's link colour, hand cursor.
void ShowAsLink(QLabel& label);

class CLinkLabel : public QLabel {
    Q_OBJECT
  public:
    CLinkLabel(const QString& text, QWidget* parent);

  signals:
    void clicked();

  protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void SetUnderlined(bool underlined);
};

} // namespace corvid
