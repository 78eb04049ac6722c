// The few language helpers the core needs, written here so that no unit of
// the core parses the standard library's heavy headers: the core is compiled
// on every cold build of a user's crate, and those headers cost more to
// compile than most of the core's own code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>

// Keeps a function out of line: for cold paths and for code that would
// otherwise be copied into every caller.
#if defined(__GNUC__) || defined(__clang__)
#define TESSEL_NOINLINE __attribute__((noinline))
#elif defined(_MSC_VER)
#define TESSEL_NOINLINE __declspec(noinline)
#else
#define TESSEL_NOINLINE
#endif

namespace tessel {

template <class T> struct RemoveRef { using type = T; };
template <class T> struct RemoveRef<T&> { using type = T; };
template <class T> struct RemoveRef<T&&> { using type = T; };

template <class T> struct RemoveCvRef { using type = typename RemoveRef<T>::type; };
template <class T> struct RemoveCvRef<const T&> { using type = T; };
template <class T> struct RemoveCvRef<const T&&> { using type = T; };
template <class T> struct RemoveCvRef<const T> { using type = T; };

template <class A, class B> inline constexpr bool kSame = false;
template <class A> inline constexpr bool kSame<A, A> = true;

template <class T>
constexpr typename RemoveRef<T>::type&& move(T&& t) noexcept {
  return static_cast<typename RemoveRef<T>::type&&>(t);
}

template <class T>
constexpr T&& forward(typename RemoveRef<T>::type& t) noexcept {
  return static_cast<T&&>(t);
}

#if defined(__clang__) || defined(_MSC_VER)
#define TESSEL_TRIVIALLY_DESTRUCTIBLE(T) __is_trivially_destructible(T)
#else
#define TESSEL_TRIVIALLY_DESTRUCTIBLE(T) __has_trivial_destructor(T)
#endif

// Plain bytes: copied with memcpy, dropped without running code.
template <class T>
inline constexpr bool kTrivial = __is_trivially_copyable(T) && TESSEL_TRIVIALLY_DESTRUCTIBLE(T);

template <class T>
inline constexpr bool kTriviallyDestructible = TESSEL_TRIVIALLY_DESTRUCTIBLE(T);

template <class A, class B>
struct Pair {
  A first;
  B second;
};

// A view of bytes kept elsewhere.
class Bytes {
 public:
  constexpr Bytes() = default;
  constexpr Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  template <class V>
    requires requires(const V& v) {
      static_cast<const std::uint8_t*>(v.data());
      v.size();
    }
  constexpr Bytes(const V& v) : data_(v.data()), size_(v.size()) {}
  constexpr const std::uint8_t* data() const { return data_; }
  constexpr std::size_t size() const { return size_; }
  constexpr std::uint8_t operator[](std::size_t i) const { return data_[i]; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// Throws the allocation failure that the entry point reports as a compile error.
[[noreturn]] void out_of_memory();

}  // namespace tessel
