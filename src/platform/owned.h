// An owned system resource (a file descriptor, a Windows handle), given back on destruction. The
// traits say which value means none, how a value is given back, and which other values also mean
// none. Platform files only.
#pragma once

namespace orvel::platform {

template <class Traits>
class Owned {
 public:
  using Value = typename Traits::Value;

  Owned() = default;
  explicit Owned(Value v) : v_(Traits::adopt(v)) {}
  Owned(Owned&& o) noexcept : v_(o.release()) {}
  Owned& operator=(Owned&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { reset(); }

  explicit operator bool() const { return v_ != Traits::none(); }
  Value get() const { return v_; }
  // Gives the resource up without closing it.
  Value release() {
    const Value v = v_;
    v_ = Traits::none();
    return v;
  }
  void reset(Value v = Traits::none()) {
    if (v_ != Traits::none()) Traits::close(v_);
    v_ = Traits::adopt(v);
  }

 private:
  Value v_ = Traits::none();
};

}  // namespace orvel::platform
