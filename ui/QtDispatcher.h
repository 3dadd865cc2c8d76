// The dispatcher and timers over the Qt event loop of the user-interface thread.
#pragma once

#include "core/Dispatcher.h"
#include "core/Timers.h"

#include <QObject>
#include <QTimer>

#include <map>
#include <memory>

namespace corvid {

class QtDispatcher : public Dispatcher, public Timers {
  public:
    // Lives on the thread that creates it, which must be the user-interface thread.
    QtDispatcher();
    ~QtDispatcher() override;

    bool isUiThread() const override;
    void startTimer(int id, std::chrono::milliseconds period, std::function<void()> tick) override;
    void stopTimer(int id) override;

  protected:
    void post(std::function<void()> task) override;

  private:
    QObject receiver_;
    std::map<int, std::unique_ptr<QTimer>> timers_;
};

} // namespace corvid
