// Lets a callback that runs later (the answer to a non-modal question) find out whether the
// object that asked is still there: the object holds a LifeToken, the callback a Watch.
#pragma once

#include <memory>
#include <utility>

namespace corvid {

class LifeToken {
  public:
    class Watch {
      public:
        bool Alive() const { return !token_.expired(); }

      private:
        friend class LifeToken;
        explicit Watch(std::weak_ptr<const char> token) : token_(std::move(token)) {}
        std::weak_ptr<const char> token_;
    };

    LifeToken() = default;
    // A copy is another object's life, not this one's.
    LifeToken(const LifeToken&) : LifeToken() {}
    LifeToken& operator=(const LifeToken&) { return *this; }

    Watch Observe() const { return Watch(token_); }
    // Everything watched so far counts as gone, as if the object had been destroyed.
    void Renew() { token_ = std::make_shared<const char>(0); }

  private:
    std::shared_ptr<const char> token_ = std::make_shared<const char>(0);
};

} // namespace corvid
