#pragma once

#include <memory>
#include <utility>

namespace foundation {

// Callbacks that run only while their owner lives. The owner keeps a Lifetime as a member (the
// last one, so it ends before the rest) and hands out `guard`ed callbacks or `watch`es; once
// the owner is gone they do nothing. The check and the call are not one atomic step: run the
// callbacks on the thread that destroys the owner (its main queue).
class Lifetime {
  public:
    // Tells whether the lifetime it came from still lasts; cheap to copy into a callback.
    class Watch {
      public:
        bool alive() const { return !token_.expired(); }

      private:
        friend class Lifetime;
        explicit Watch(std::weak_ptr<const char> token) : token_(std::move(token)) {}
        std::weak_ptr<const char> token_;
    };

    Lifetime() = default;
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    Watch watch() const { return Watch(token_); }

    // `callback`, called with whatever arguments it takes, while the lifetime lasts.
    template <typename Callback>
    auto guard(Callback callback) const {
        return [watch = watch(), callback = std::move(callback)](auto&&... arguments) {
            if (watch.alive()) {
                callback(std::forward<decltype(arguments)>(arguments)...);
            }
        };
    }

    // Ends the lifetime before the owner's destructor has finished.
    void end() { token_.reset(); }

  private:
    std::shared_ptr<const char> token_ = std::make_shared<const char>('\0');
};

}  // namespace foundation
