// A widget that paints a picture file stretched over itself, read when first painted.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

namespace corvid {

class StretchedPicture : public QWidget {
    Q_OBJECT

  public:
    explicit StretchedPicture(QString file, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString file_;
    QPixmap picture_;
    bool read_ = false;
};

} // namespace corvid
