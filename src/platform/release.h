// A release operation: what taking a lock or another resource gives back.
#pragma once

#include <functional>
#include <utility>

namespace orvel::platform {

// Calls its function once, when called or destroyed, whichever comes first.
class Release {
 public:
  Release() = default;
  explicit Release(std::function<void()> fn) : fn_(std::move(fn)) {}
  Release(Release&& o) noexcept : fn_(std::move(o.fn_)) { o.fn_ = nullptr; }
  Release& operator=(Release&& o) noexcept {
    if (this != &o) {
      (*this)();
      fn_ = std::move(o.fn_);
      o.fn_ = nullptr;
    }
    return *this;
  }
  Release(const Release&) = delete;
  Release& operator=(const Release&) = delete;
  ~Release() { (*this)(); }
  void operator()() {
    if (fn_) {
      auto fn = std::move(fn_);
      fn_ = nullptr;
      fn();
    }
  }

 private:
  std::function<void()> fn_;
};

}  // namespace orvel::platform
