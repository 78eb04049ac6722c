// Quasi-quoting: token templates written as Rust text, with `#name` for an
// interpolated value, `#(...)*` for a part repeated once per element of the
// lists it names, and `#(...),*` for the same with a separator. A `#` before
// anything else (as in `#[inline]`) is an ordinary token.
//
// Template tokens carry the given span (the call site by default); punctuation
// is joint exactly where the template writes characters together. Each
// template text is lexed once per process and reused by every later call.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tokens.hpp"

namespace tessel {

// A stream built in consecutive parts, such as one per field. It stands for
// the concatenation of its parts, so that a long stream is copied once, into
// the output that holds it, rather than grown and then copied again.
struct Pieces {
  std::vector<TokenStream> parts;

  std::size_t size() const;
  TokenStream joined() const;
};

struct Var {
  Var(std::string_view n, const TokenStream& value) : name(n), one(&value) {}
  Var(std::string_view n, const std::vector<TokenStream>& values) : name(n), many(&values) {}
  Var(std::string_view n, const Pieces& value) : name(n), pieces(&value) {}
  std::string_view name;
  const TokenStream* one = nullptr;
  const std::vector<TokenStream>* many = nullptr;
  const Pieces* pieces = nullptr;
};

// A template text. Only a string literal converts to one, so its characters
// live as long as the process and the template cache knows it by address.
class Template {
 public:
  consteval Template(const char* text) : text_(text) {}
  std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

TokenStream quote(Template tmpl, std::initializer_list<Var> vars = {}, SpanId span = kCallSite);

// Appends the expansion to `out`.
void quote_into(TokenStream& out, Template tmpl, std::initializer_list<Var> vars = {}, SpanId span = kCallSite);

// A stream of one token.
TokenStream one(Token t);

// Literal texts and tokens.
std::string string_literal(std::string_view value);      // "..." with escapes
std::string raw_string_literal(std::string_view value);  // r"...", with as many # as needed
Token lit_str(std::string_view value, SpanId span = kCallSite);
Token lit_raw_str(std::string_view value, SpanId span = kCallSite);
Token lit_suffixed(std::uint64_t value, std::string_view suffix, SpanId span = kCallSite);  // 2u8
Token lit_unsuffixed(std::uint64_t value, SpanId span = kCallSite);                         // 2

}  // namespace tessel
