// Error values: a message and the span range of the node it is about.
//
// Errors travel as values between layers. At the end of a macro call each one
// becomes a `::core::compile_error! { "..." }` invocation whose path carries
// the start span and whose braces carry the end span, so the compiler marks
// the whole node.
#pragma once

#include <initializer_list>

#include "opt.hpp"
#include "tokens.hpp"

namespace tessel {

struct Error {
  String message;
  SpanId start = kCallSite;
  SpanId end = kCallSite;
};

// Where an error points: from the node's first token to its last.
struct SpanRange {
  SpanId start = kCallSite;
  SpanId end = kCallSite;
};


inline Error error_at(SpanId span, String message) { return Error{move(message), span, span}; }
inline Error error_at(SpanRange r, String message) { return Error{move(message), r.start, r.end}; }

// Span range of the tokens [begin, end) of a stream: from the first token to
// the last one (a group's closing delimiter when the range ends with a group).
SpanRange span_of(const TokenStream& ts, std::size_t begin, std::size_t end);

TokenStream to_compile_error(const Error& e);
TokenStream to_compile_errors(const Vec<Error>& errors);

// A broken invariant of the core. It never crosses the C boundary: the entry
// point turns it into a compile error naming the failed expectation.
class InternalError : public std::exception {
 public:
  explicit InternalError(String what);
  ~InternalError() override;
  const char* what() const noexcept override;

 private:
  String what_;
};

// Reading the value of a failed result (or the error of a good one).
[[noreturn]] void bad_result_access();

// The result of an operation that may fail with one error value.
template <class T>
class Result {
 public:
  Result(T value) : ok_(true) { new (&value_) T(move(value)); }
  Result(Error error) : ok_(false) { new (&error_) Error(move(error)); }
  Result(const Result& o) : ok_(o.ok_) {
    if (ok_) new (&value_) T(o.value_);
    else new (&error_) Error(o.error_);
  }
  Result(Result&& o) noexcept : ok_(o.ok_) { take(o); }
  Result& operator=(Result o) noexcept {
    destroy();
    ok_ = o.ok_;
    take(o);
    return *this;
  }
  ~Result() { destroy(); }

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  T& value() { return ok_ ? value_ : (bad_result_access(), value_); }
  const T& value() const { return ok_ ? value_ : (bad_result_access(), value_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const { return ok_ ? (bad_result_access(), error_) : error_; }

 private:
  void take(Result& o) {
    if (ok_) new (&value_) T(move(o.value_));
    else new (&error_) Error(move(o.error_));
  }
  void destroy() {
    if (ok_) value_.~T();
    else error_.~Error();
  }
  union {
    T value_;
    Error error_;
  };
  bool ok_;
};

// For operations that give nothing on success.
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

}  // namespace tessel
