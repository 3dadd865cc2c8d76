#include "ui/QtDispatcher.h"

#include <QThread>

namespace corvid {

QtDispatcher::QtDispatcher() = default;

// Tasks still queued are dropped with the receiver; waiters are released first.
QtDispatcher::~QtDispatcher() { releaseAll(); }

bool QtDispatcher::isUiThread() const { return QThread::currentThread() == receiver_.thread(); }

void QtDispatcher::post(std::function<void()> task) {
    QMetaObject::invokeMethod(&receiver_, std::move(task), Qt::QueuedConnection);
}

void QtDispatcher::startTimer(int id, std::chrono::milliseconds period,
                              std::function<void()> tick) {
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(period);
    QObject::connect(timer.get(), &QTimer::timeout, &receiver_, std::move(tick));
    timer->start();
    timers_[id] = std::move(timer);
}

void QtDispatcher::stopTimer(int id) { timers_.erase(id); }

} // namespace corvid
