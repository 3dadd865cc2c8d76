// Cancels fetches from any thread: the running fetches of every fetcher that shares it end at
// once, and their later fetches fail without touching the network.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

namespace corvid {

class CFetchCancel {
  public:
    CFetchCancel() = default;
    CFetchCancel(const CFetchCancel&) = delete;
    CFetchCancel& operator=(const CFetchCancel&) = delete;

    // Final: there is no way back.
    void Cancel();
    bool IsCancelled() const;

  private:
    friend class CFetchSession;
    using Wake = void (*)(void* handle);
    // A running fetch registers the handle it waits on and how to wake it, so that Cancel()
    // can. Attach is false when the cancel is already set; Detach comes before the handle is
    // destroyed.
    bool Attach(void* handle, Wake wake);
    void Detach(void* handle);

    mutable std::mutex mutex_;
    bool cancelled_ = false;
    std::vector<std::pair<void*, Wake>> waiting_;
};

} // namespace corvid
