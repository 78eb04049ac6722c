// The core's growable array.
//
// Elements are moved by copying their bytes (storage grows with realloc), so
// an element type must not point into itself; every type of the core is such
// a type (it holds plain values, pointers elsewhere and other `Vec`s). Growth
// is one out-of-line function shared by all element types, which keeps the
// code each instantiation adds small.
#pragma once

#include "base.hpp"

namespace tessel {

// Storage for `need` elements of `elem` bytes (at least twice `cap` unless
// `exact`) holding the first `used` bytes of `data`; `cap` is updated.
// Throws on allocation failure.
void* grow_storage(void* data, std::size_t used, std::size_t& cap, std::size_t need, std::size_t elem,
                   bool exact);
void free_storage(void* data) noexcept;
void copy_bytes(void* to, const void* from, std::size_t n) noexcept;
void move_bytes(void* to, const void* from, std::size_t n) noexcept;
void zero_bytes(void* to, std::size_t n) noexcept;

// Types whose value-initialised form is all zero bytes.
template <class T> inline constexpr bool kZeroInit = false;
template <class T> inline constexpr bool kZeroInit<T*> = true;
template <> inline constexpr bool kZeroInit<bool> = true;
template <> inline constexpr bool kZeroInit<char> = true;
template <> inline constexpr bool kZeroInit<unsigned char> = true;
template <> inline constexpr bool kZeroInit<unsigned int> = true;
template <> inline constexpr bool kZeroInit<int> = true;
template <> inline constexpr bool kZeroInit<unsigned long> = true;
template <> inline constexpr bool kZeroInit<long> = true;

template <class T>
class Vec {
 public:
  Vec() = default;
  explicit Vec(std::size_t n) { resize(n); }
  Vec(std::size_t n, const T& value) {
    reserve(n);
    for (; size_ < n; ++size_) new (data_ + size_) T(value);
  }
  Vec(std::initializer_list<T> list) { append(list.begin(), list.end()); }
  Vec(const T* first, const T* last) { append(first, last); }
  Vec(const Vec& o) { append(o.begin(), o.end()); }
  Vec(Vec&& o) noexcept : data_(o.data_), size_(o.size_), cap_(o.cap_) { o.forget(); }
  Vec& operator=(const Vec& o) {
    if (this != &o) {
      clear();
      append(o.begin(), o.end());
    }
    return *this;
  }
  Vec& operator=(Vec&& o) noexcept {
    if (this != &o) {
      destroy();
      data_ = o.data_;
      size_ = o.size_;
      cap_ = o.cap_;
      o.forget();
    }
    return *this;
  }
  ~Vec() { destroy(); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity() const { return cap_; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& front() { return data_[0]; }
  const T& front() const { return data_[0]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }

  void reserve(std::size_t n) {
    if (n > cap_) data_ = static_cast<T*>(grow_storage(data_, size_ * sizeof(T), cap_, n, sizeof(T), true));
  }

  T& push_back(const T& x) {
    if (size_ == cap_) return push_grown(T(x));
    new (data_ + size_) T(x);
    return data_[size_++];
  }
  T& push_back(T&& x) {
    if (size_ == cap_) return push_grown(move(x));
    new (data_ + size_) T(move(x));
    return data_[size_++];
  }
  template <class... A>
  T& emplace_back(A&&... a) {
    // Arguments may refer into this vector, so growth waits until the new
    // element is built.
    if (size_ == cap_) return push_grown(T(forward<A>(a)...));
    new (data_ + size_) T(forward<A>(a)...);
    return data_[size_++];
  }

  void pop_back() {
    --size_;
    if constexpr (!kTriviallyDestructible<T>) data_[size_].~T();
  }
  void clear() {
    if constexpr (!kTriviallyDestructible<T>) destroy_elements();
    size_ = 0;
  }
  // Grows with value-initialised elements, or drops the tail.
  void resize(std::size_t n) {
    while (size_ > n) pop_back();
    reserve(n);
    if constexpr (kZeroInit<T>) {
      if (size_ < n) zero_bytes(data_ + size_, (n - size_) * sizeof(T));
      size_ = n;
    }
    for (; size_ < n; ++size_) new (data_ + size_) T();
  }

  // Appends copies of [first, last), which may lie in this vector.
  void append(const T* first, const T* last) {
    const std::size_t n = static_cast<std::size_t>(last - first);
    if (n == 0) return;
    if (size_ + n > cap_) {
      if (first >= data_ && first < data_ + size_) {
        const std::size_t at = static_cast<std::size_t>(first - data_);
        reserve_more(n);
        first = data_ + at;
      } else {
        reserve_more(n);
      }
    }
    if constexpr (kTrivial<T>) {
      copy_bytes(data_ + size_, first, n * sizeof(T));
      size_ += n;
    } else {
      for (std::size_t i = 0; i < n; ++i, ++size_) new (data_ + size_) T(first[i]);
    }
  }

  // Makes room for `n` more elements, left uninitialised, and returns it.
  T* grow_by(std::size_t n) {
    static_assert(kTrivial<T>, "the new elements are not constructed");
    if (size_ + n > cap_) reserve_more(n);
    T* at = data_ + size_;
    size_ += n;
    return at;
  }

  // Room for at least `n` more elements past the end, left uninitialised;
  // the caller writes there and then marks them with `grown_to`.
  T* room(std::size_t n) {
    static_assert(kTrivial<T>, "the new elements are not constructed");
    if (size_ + n > cap_) reserve_more(n);
    return data_ + size_;
  }
  std::size_t spare() const { return cap_ - size_; }
  void grown_to(std::size_t n) { size_ = n; }

  // Hands the storage over to the caller, who frees it with `free_storage`
  // (it is `realloc` storage), and leaves the vector empty. Null when the
  // vector has none.
  T* release() {
    static_assert(kTriviallyDestructible<T>, "the elements are not destroyed");
    T* data = data_;
    forget();
    return data;
  }

  // Inserts copies of [first, last), from outside this vector, before index `at`.
  void insert(std::size_t at, const T* first, const T* last) {
    static_assert(kTrivial<T>, "insert moves elements bytewise");
    const std::size_t n = static_cast<std::size_t>(last - first);
    if (n == 0) return;
    if (size_ + n > cap_) reserve_more(n);
    move_bytes(data_ + at + n, data_ + at, (size_ - at) * sizeof(T));
    copy_bytes(data_ + at, first, n * sizeof(T));
    size_ += n;
  }

 private:
  void reserve_more(std::size_t n) {
    data_ = static_cast<T*>(grow_storage(data_, size_ * sizeof(T), cap_, size_ + n, sizeof(T), false));
  }
  // Out of line, once per element type: the element's destructor (often a
  // tree of vectors) is expanded here rather than wherever a vector dies.
  TESSEL_NOINLINE void destroy_elements() {
    for (std::size_t i = 0; i < size_; ++i) data_[i].~T();
  }
  TESSEL_NOINLINE T& push_grown(T&& x) {
    reserve_more(1);
    new (data_ + size_) T(move(x));
    return data_[size_++];
  }
  void destroy() {
    if (!data_) return;
    clear();
    free_storage(data_);
  }
  void forget() {
    data_ = nullptr;
    size_ = 0;
    cap_ = 0;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t cap_ = 0;
};

}  // namespace tessel
