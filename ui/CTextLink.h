// A text drawn as a link (the palette's link colour, underlined) that reports a left click
// released over the text. It is plain text: no rich-text document is built to show it.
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
