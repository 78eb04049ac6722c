// Error values: a message and the span range of the node it is about.
//
// Errors travel as values between layers. At the end of a macro call each one
// becomes a `::core::compile_error! { "..." }` invocation whose path carries
// the start span and whose braces carry the end span, so the compiler marks
// the whole node.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tokens.hpp"

namespace tessel {

struct Error {
  std::string message;
  SpanId start = kCallSite;
  SpanId end = kCallSite;
};

// Where an error points: from the node's first token to its last.
struct SpanRange {
  SpanId start = kCallSite;
  SpanId end = kCallSite;
};

inline Error error_at(SpanId span, std::string message) { return Error{std::move(message), span, span}; }
inline Error error_at(SpanRange r, std::string message) { return Error{std::move(message), r.start, r.end}; }

// Span range of the tokens [begin, end) of a stream: from the first token to
// the last one (a group's closing delimiter when the range ends with a group).
SpanRange span_of(const TokenStream& ts, std::size_t begin, std::size_t end);

TokenStream to_compile_error(const Error& e);
TokenStream to_compile_errors(const std::vector<Error>& errors);

// A broken invariant of the core. It never crosses the C boundary: the entry
// point turns it into a compile error naming the failed expectation.
struct InternalError : std::logic_error {
  using std::logic_error::logic_error;
};

// The result of an operation that may fail with one error value.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// For operations that give nothing on success.
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

}  // namespace tessel
