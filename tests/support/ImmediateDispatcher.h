// A dispatcher for single-threaded tests: the calling thread is the user-interface thread.
#pragma once

#include "core/Dispatcher.h"

namespace corvid::test {

class ImmediateDispatcher : public Dispatcher {
  public:
    bool isUiThread() const override { return true; }

  protected:
    void post(std::function<void()> task) override { task(); }
};

} // namespace corvid::test
