// A button drawn from two pictures, normal and pressed; clicking it runs its
// dialog's main action. Without its pictures it draws a plain rounded button
// with its text.
#pragma once

#include <QAbstractButton>
#include <QPixmap>

namespace corvid {

class CPictureButton : public QAbstractButton {
    Q_OBJECT
  public:
    CPictureButton(const QString& normalPicture, const QString& pressedPicture, const QString& text,
                   QWidget* parent);

    QSize sizeHint() const override;
    bool HasPictures() const { return !normal_.isNull(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPixmap normal_;
    QPixmap pressed_;
};

} // namespace corvid
