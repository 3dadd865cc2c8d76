// Records the main window's states and own-status label; a launcher that records starts.
#pragma once

#include "core/MainView.h"
#include "core/ProcessLauncher.h"

#include <mutex>
#include <string>
#include <vector>

namespace corvid::test {

class FakeMainView : public MainView {
  public:
    void ShowState(UiState state) override {
        std::lock_guard lock(mutex_);
        states_.push_back(state);
    }
    void ShowOwnStatus(const std::string& label, MyStatus) override {
        std::lock_guard lock(mutex_);
        statusLabel_ = label;
    }
    std::vector<UiState> States() const {
        std::lock_guard lock(mutex_);
        return states_;
    }
    std::string StatusLabel() const {
        std::lock_guard lock(mutex_);
        return statusLabel_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<UiState> states_;
    std::string statusLabel_;
};

class FakeProcessLauncher : public ProcessLauncher {
  public:
    bool Start(const std::string& program, const std::vector<std::string>& arguments) override {
        std::lock_guard lock(mutex_);
        starts_.push_back(program);
        for (const std::string& argument : arguments)
            starts_.back() += " " + argument;
        return true;
    }
    std::vector<std::string> Starts() const {
        std::lock_guard lock(mutex_);
        return starts_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> starts_;
};

} // namespace corvid::test
