// An optional value.
#pragma once

#include "base.hpp"

namespace tessel {

// Holds a value of type T in place, inside a union, so an empty Opt constructs no T. `has_` alone
// says whether `value_` is alive: assignment goes through reset() and emplace(), and reading an
// empty one ends in bad_optional_access(), which does not return.
struct NoValue {};
inline constexpr NoValue kNoValue{};

[[noreturn]] void bad_optional_access();

template <class T>
class Opt {
 public:
  Opt() : none_() {}
  Opt(NoValue) : none_() {}
  Opt(const T& v) : has_(true) { new (&value_) T(v); }
  Opt(T&& v) : has_(true) { new (&value_) T(move(v)); }
  Opt(const Opt& o) : has_(o.has_) {
    if (has_) new (&value_) T(o.value_);
  }
  // The source keeps `has_` set after a move, so it still holds a moved-from T that its own
  // destructor ends.
  Opt(Opt&& o) noexcept : has_(o.has_) {
    if (has_) new (&value_) T(move(o.value_));
  }
  Opt& operator=(const Opt& o) {
    if (this != &o) {
      reset();
      if (o.has_) emplace(o.value_);
    }
    return *this;
  }
  Opt& operator=(Opt&& o) noexcept {
    if (this != &o) {
      reset();
      if (o.has_) emplace(move(o.value_));
    }
    return *this;
  }
  ~Opt() { reset(); }

  bool has_value() const { return has_; }
  explicit operator bool() const { return has_; }
  T& value() { return has_ ? value_ : (bad_optional_access(), value_); }
  const T& value() const { return has_ ? value_ : (bad_optional_access(), value_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  friend bool operator==(const Opt& a, const Opt& b) {
    return a.has_ == b.has_ && (!a.has_ || a.value_ == b.value_);
  }

  T value_or(const T& fallback) const { return has_ ? value_ : fallback; }

  template <class... A>
  T& emplace(A&&... a) {
    reset();
    new (&value_) T(forward<A>(a)...);
    // Set only once the constructor has returned: if it throws, the Opt is empty and no destructor
    // runs on `value_`.
    has_ = true;
    return value_;
  }
  void reset() {
    if (has_) {
      if constexpr (!kTriviallyDestructible<T>) value_.~T();
      has_ = false;
    }
  }

 private:
  union {
    char none_;
    T value_;
  };
  bool has_ = false;
};

}  // namespace tessel
