// Text: `Str`, a view of characters kept elsewhere, and `String`, an owned,
// growable text (always followed by a NUL, for `c_str`).
#pragma once

#include "base.hpp"

namespace tessel {

// Whether the `n` bytes at `a` and `b` are equal: inline, since the texts
// compared (names, keywords, punctuation) are short.
constexpr bool same_bytes(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

class Str {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  constexpr Str() = default;
  constexpr Str(const char* s) : p_(s), n_(length(s)) {}
  constexpr Str(const char* s, std::size_t n) : p_(s), n_(n) {}
  // Any contiguous text, such as a `String` (or, in tests, a standard string).
  template <class S>
    requires requires(const S& s) {
      static_cast<const char*>(s.data());
      s.size();
    }
  constexpr Str(const S& s) : p_(s.data()), n_(s.size()) {}

  constexpr const char* data() const { return p_; }
  constexpr std::size_t size() const { return n_; }
  constexpr bool empty() const { return n_ == 0; }
  constexpr char operator[](std::size_t i) const { return p_[i]; }
  constexpr const char* begin() const { return p_; }
  constexpr const char* end() const { return p_ + n_; }
  constexpr char front() const { return p_[0]; }
  constexpr char back() const { return p_[n_ - 1]; }

  constexpr Str substr(std::size_t pos, std::size_t n = npos) const {
    if (pos > n_) pos = n_;
    if (n > n_ - pos) n = n_ - pos;
    return Str(p_ + pos, n);
  }
  constexpr void remove_prefix(std::size_t n) {
    p_ += n;
    n_ -= n;
  }

  constexpr std::size_t find(char c, std::size_t from = 0) const {
    for (std::size_t i = from; i < n_; ++i) {
      if (p_[i] == c) return i;
    }
    return npos;
  }
  std::size_t find(Str part, std::size_t from = 0) const;
  constexpr std::size_t find_first_not_of(char c, std::size_t from = 0) const {
    for (std::size_t i = from; i < n_; ++i) {
      if (p_[i] != c) return i;
    }
    return npos;
  }
  std::size_t rfind(Str part) const;
  constexpr bool starts_with(Str s) const { return n_ >= s.n_ && same_bytes(p_, s.p_, s.n_); }

  friend constexpr bool operator==(Str a, Str b) { return a.n_ == b.n_ && same_bytes(a.p_, b.p_, a.n_); }

  static constexpr std::size_t length(const char* s) {
#if defined(__GNUC__) || defined(__clang__)
    if (!__builtin_is_constant_evaluated()) return __builtin_strlen(s);
#endif
    std::size_t n = 0;
    while (s[n]) ++n;
    return n;
  }

 private:
  const char* p_ = "";
  std::size_t n_ = 0;
};

class String {
 public:
  String() = default;
  String(Str s) { append(s); }
  String(const char* s) { append(Str(s)); }
  String(std::size_t n, char c);
  String(const String& o) { append(o.view()); }
  String(String&& o) noexcept : p_(o.p_), n_(o.n_), cap_(o.cap_) { o.forget(); }
  String& operator=(const String& o);
  String& operator=(String&& o) noexcept;
  ~String();

  const char* data() const { return p_ ? p_ : ""; }
  char* data() { return p_; }
  const char* c_str() const { return data(); }
  std::size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  char operator[](std::size_t i) const { return p_[i]; }
  char& operator[](std::size_t i) { return p_[i]; }
  char back() const { return p_[n_ - 1]; }
  const char* begin() const { return data(); }
  const char* end() const { return data() + n_; }
  Str view() const { return Str(data(), n_); }
  // Converts to any owned text type made from characters and a length, such
  // as the standard string that tests compare with.
  template <class S>
    requires requires { S(static_cast<const char*>(nullptr), std::size_t{0}).c_str(); }
  operator S() const {
    return S(data(), n_);
  }
  std::size_t find(Str part, std::size_t from = 0) const { return view().find(part, from); }
  std::size_t rfind(Str part) const { return view().rfind(part); }

  void reserve(std::size_t n);
  String& append(Str s);
  String& append(std::size_t n, char c);
  String& operator+=(Str s) { return append(s); }
  String& operator+=(char c) {
    if (n_ + 1 >= cap_) reserve_more(1);
    p_[n_++] = c;
    p_[n_] = 0;
    return *this;
  }
  void clear() {
    if (p_) p_[0] = 0;
    n_ = 0;
  }

  friend bool operator==(const String& a, const String& b) { return a.view() == b.view(); }
  friend bool operator==(const String& a, Str b) { return a.view() == b; }
  friend bool operator==(const String& a, const char* b) { return a.view() == Str(b); }

 private:
  void reserve_more(std::size_t n);
  void forget() {
    p_ = nullptr;
    n_ = 0;
    cap_ = 0;
  }
  char* p_ = nullptr;
  std::size_t n_ = 0;
  std::size_t cap_ = 0;  // bytes allocated, the NUL included
};

String operator+(Str a, Str b);

// Joins the parts of a message: one out-of-line call with one allocation.
String concat(std::initializer_list<Str> parts);

// `value` in decimal.
String decimal(std::uint64_t value);
// The same written at `out` (room for 20 characters); returns its length.
std::size_t write_decimal(char* out, std::uint64_t value);

}  // namespace tessel
