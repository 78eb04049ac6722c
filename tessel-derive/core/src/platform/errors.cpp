/*
 * Builds the tokens that report errors to the compiler and holds the out-of-line parts of the
 * internal error type. Several errors become one stream, their invocations appended in list order.
 */
#include "errors.hpp"

#include "quote.hpp"

namespace tessel {

InternalError::InternalError(String what) : what_(move(what)) {}
InternalError::~InternalError() = default;
const char* InternalError::what() const noexcept { return what_.c_str(); }

void bad_result_access() { throw InternalError("a result was read the wrong way"); }

SpanRange span_of(const TokenStream& ts, std::size_t begin, std::size_t end) {
  // An empty or out-of-range range gives the default call-site spans, so with `end` at 0 the index
  // `end - 1` is never computed.
  if (begin >= end || end > ts.size()) return SpanRange{};
  return SpanRange{ts[begin].span, ts[end - 1].span};
}

TokenStream to_compile_error(const Error& e) {
  TokenStream out;
  out.push_op("::", e.start);
  out.push_ident("core", e.start);
  out.push_op("::", e.start);
  out.push_ident("compile_error", e.start);
  out.push_punct('!', Spacing::Alone, e.start);
  const std::size_t g = out.open(Delim::Brace, e.end);
  out.push_literal(string_literal(e.message), e.end);
  out.close(g, e.end);
  return out;
}

TokenStream to_compile_errors(const Vec<Error>& errors) {
  TokenStream out;
  for (const Error& e : errors) out.append(to_compile_error(e));
  return out;
}

}  // namespace tessel
