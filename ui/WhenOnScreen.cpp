#include "ui/WhenOnScreen.h"

#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <utility>

namespace corvid {
namespace {

// Lives on the window until the step has been posted, then goes.
class ExposureWatch : public QObject {
  public:
    ExposureWatch(QWidget& window, std::function<void()> step, std::chrono::milliseconds fallback)
        : QObject(&window), step_(std::move(step)) {
        window.windowHandle()->installEventFilter(this);
        QTimer::singleShot(fallback, this, [this] { Post(); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed())
            Post(); // after the expose has been painted
        return QObject::eventFilter(watched, event);
    }

  private:
    void Post() {
        if (!step_)
            return;
        QTimer::singleShot(0, parent(), std::exchange(step_, nullptr)); // the window's
        deleteLater();
    }

    std::function<void()> step_;
};

} // namespace

void WhenOnScreen(QWidget& window, std::function<void()> step,
                  std::chrono::milliseconds fallback) {
    QWindow* handle = window.windowHandle();
    if (!window.isVisible() || !handle || handle->isExposed()) {
        step();
        return;
    }
    new ExposureWatch(window, std::move(step), fallback);
}

} // namespace corvid
