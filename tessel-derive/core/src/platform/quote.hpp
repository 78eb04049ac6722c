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

#include "tokens.hpp"

namespace tessel {

// A stream built in consecutive parts, such as one per field. It stands for
// the concatenation of its parts, so that a long stream is copied once, into
// the output that holds it, rather than grown and then copied again.
struct Pieces {
  Vec<TokenStream> parts;

  std::size_t size() const;
  TokenStream joined() const;
};

struct Var {
  Var(Str n, const Token& value) : name(n), token(&value) {}
  Var(Str n, const TokenStream& value) : name(n), one(&value) {}
  Var(Str n, const TokenSlice& value) : name(n), slice(&value) {}
  Var(Str n, const Vec<TokenStream>& values) : name(n), many(&values) {}
  Var(Str n, const Pieces& value) : name(n), pieces(&value) {}
  Str name;
  const Token* token = nullptr;
  const TokenStream* one = nullptr;
  const TokenSlice* slice = nullptr;
  const Vec<TokenStream>* many = nullptr;
  const Pieces* pieces = nullptr;
};

// A template text. Only a string literal converts to one, so its characters
// live as long as the process and the template cache knows it by address.
class Template {
 public:
  consteval Template(const char* text) : text_(text) {}
  Str text() const { return text_; }

 private:
  Str text_;
};

TokenStream quote(Template tmpl, std::initializer_list<Var> vars = {}, SpanId span = kCallSite);

// Appends the expansion to `out`.
void quote_into(TokenStream& out, Template tmpl, std::initializer_list<Var> vars = {}, SpanId span = kCallSite);

// A stream of one token.
TokenStream one(Token t);

// Literal texts and tokens.
String string_literal(Str value);      // "..." with escapes
String raw_string_literal(Str value);  // r"...", with as many # as needed
Token lit_str(Str value, SpanId span = kCallSite);
Token lit_raw_str(Str value, SpanId span = kCallSite);
Token lit_suffixed(std::uint64_t value, Str suffix, SpanId span = kCallSite);  // 2u8
Token lit_unsuffixed(std::uint64_t value, SpanId span = kCallSite);                         // 2

}  // namespace tessel
