/*
 * Holds the out-of-line half of the core's containers and strings: growth of raw storage, byte
 * operations, searching, and decimal printing. Growth goes through `grow_storage`, which uses
 * `realloc`, so a block it returns must be released with `free`. `String` builds on it, counting a
 * closing zero byte in its capacity but not in its size. Failures to allocate leave as
 * `std::bad_alloc`.
 */
#include "base.hpp"

#include <cstdlib>
#include <cstring>

#include "errors.hpp"
#include "opt.hpp"
#include "str.hpp"
#include "vec.hpp"

namespace tessel {

void out_of_memory() { throw std::bad_alloc(); }

void bad_optional_access() { throw InternalError("an empty optional value was read"); }

// `cap` changes only after success, so when this throws the old block and its capacity still hold.
// Without `exact`, capacity at least doubles: 8 with a need of 9 becomes 16, while `exact` gives
// 9.
void* grow_storage(void* data, std::size_t used, std::size_t& cap, std::size_t need, std::size_t elem,
                   bool exact) {
  std::size_t n = need;
  if (!exact) {
    if (n < cap * 2) n = cap * 2;
    if (n < 4) n = 4;
  }
  // Dividing first avoids a wrapped product, which would allocate too small a block.
  if (elem != 0 && n > static_cast<std::size_t>(-1) / elem) out_of_memory();
  void* grown = std::realloc(data, n * elem);
  if (!grown && n * elem != 0) out_of_memory();
  (void)used;  // realloc keeps the whole old block, which holds the elements
  cap = n;
  return grown;
}

void free_storage(void* data) noexcept { std::free(data); }

// The length test keeps null pointers of empty ranges away from `memcpy`.
void copy_bytes(void* to, const void* from, std::size_t n) noexcept {
  if (n) std::memcpy(to, from, n);
}

void move_bytes(void* to, const void* from, std::size_t n) noexcept {
  if (n) std::memmove(to, from, n);
}

void zero_bytes(void* to, std::size_t n) noexcept {
  if (n) std::memset(to, 0, n);
}

namespace {

int compare_bytes(const void* a, const void* b, std::size_t n) noexcept { return n ? std::memcmp(a, b, n) : 0; }

}  // namespace

std::size_t Str::find(Str part, std::size_t from) const {
  if (part.n_ > n_) return npos;
  for (std::size_t i = from; i + part.n_ <= n_; ++i) {
    if (compare_bytes(p_ + i, part.p_, part.n_) == 0) return i;
  }
  return npos;
}

std::size_t Str::rfind(Str part) const {
  if (part.n_ > n_) return npos;
  // The test comes before the decrement, so the unsigned index stops at 0 without wrapping. With 5
  // bytes and a part of 2, `i` runs from 3 to 0; an empty part matches at the end.
  for (std::size_t i = n_ - part.n_ + 1; i-- > 0;) {
    if (compare_bytes(p_ + i, part.p_, part.n_) == 0) return i;
  }
  return npos;
}

String::String(std::size_t n, char c) { append(n, c); }

String& String::operator=(const String& o) {
  if (this != &o) {
    clear();
    append(o.view());
  }
  return *this;
}

String& String::operator=(String&& o) noexcept {
  if (this != &o) {
    std::free(p_);
    p_ = o.p_;
    n_ = o.n_;
    cap_ = o.cap_;
    o.forget();
  }
  return *this;
}

String::~String() { std::free(p_); }

void String::reserve(std::size_t n) {
  if (n + 1 <= cap_) return;
  p_ = static_cast<char*>(grow_storage(p_, n_, cap_, n + 1, 1, true));
  // A first allocation is uninitialised, so the closing zero is written even for an empty string.
  p_[n_] = 0;
}

void String::reserve_more(std::size_t n) {
  p_ = static_cast<char*>(grow_storage(p_, n_, cap_, n_ + n + 1, 1, false));
  p_[n_] = 0;
}

String& String::append(Str s) {
  if (s.empty()) return *this;
  if (n_ + s.size() + 1 > cap_) {
    // `s` may be a view of this string.
    const bool inside = p_ && s.data() >= p_ && s.data() < p_ + n_;
    // Growing may move the block and leave `s` dangling; an offset survives the move.
    const std::size_t at = inside ? static_cast<std::size_t>(s.data() - p_) : 0;
    reserve_more(s.size());
    if (inside) s = Str(p_ + at, s.size());
  }
  std::memmove(p_ + n_, s.data(), s.size());
  n_ += s.size();
  p_[n_] = 0;
  return *this;
}

String& String::append(std::size_t n, char c) {
  if (n == 0) return *this;
  if (n_ + n + 1 > cap_) reserve_more(n);
  std::memset(p_ + n_, c, n);
  n_ += n;
  p_[n_] = 0;
  return *this;
}

String operator+(Str a, Str b) { return concat({a, b}); }

String concat(std::initializer_list<Str> parts) {
  std::size_t n = 0;
  // Summing the sizes first lets one exact reservation serve all the appends.
  for (const Str part : parts) n += part.size();
  String out;
  out.reserve(n);
  for (const Str part : parts) out.append(part);
  return out;
}

std::size_t write_decimal(char* out, std::uint64_t value) {
  // The largest 64-bit value has 20 digits. They come out lowest first, so 407 is stored as 7, 0,
  // 4 and then reversed; `do` makes zero print one digit.
  char digits[20];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  for (std::size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  return n;
}

String decimal(std::uint64_t value) {
  char digits[20];
  return String(Str(digits, write_decimal(digits, value)));
}

}  // namespace tessel
