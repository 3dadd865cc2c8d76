// The emoticon picker: a popup sheet of 5 rows of 7 pictures. A click on a picture reports its
// number; any click, or the popup losing the focus, closes it.
#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace corvid {

class CEmoticonPicker : public QWidget {
    Q_OBJECT

  public:
    // The sheet comes from that file, or its double-density twin on a dense screen. The picker
    // deletes itself once closed; without a sheet it has nothing to show (Usable() is false).
    CEmoticonPicker(const QString& sheetPath, QWidget* owner);

    // The emoticon button's press: opens a picker above the button into `open`, or puts away
    // the one open there. A picture chosen goes to `chosen`.
    static void Toggle(QPointer<CEmoticonPicker>& open, const QString& sheetPath, QWidget* button,
                       const std::function<void(int)>& chosen);

    bool Usable() const { return !sheet_.isNull(); }
    // Shows the picker with its bottom left corner at that point of the screen (above a
    // button), or below it when there is no room above.
    void PopUpAbove(const QPoint& anchor);

  signals:
    void picked(int picture);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QPixmap sheet_;
};

} // namespace corvid
