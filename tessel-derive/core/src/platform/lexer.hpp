// Lexer of Rust token text, for templates and for tools that read source text.
#pragma once


#include "errors.hpp"
#include "tokens.hpp"

namespace tessel {

struct LexOptions {
  // Span given to every token; with `number_spans` set, token i gets
  // `span + i` instead (distinct spans, used by tests to follow tokens).
  SpanId span = kCallSite;
  bool number_spans = false;
};

// Splits `text` into tokens as the compiler would: identifiers (raw ones keep
// their `r#`), lifetimes as a joint `'` followed by an identifier,
// punctuation joint when the next character is punctuation too, literals with
// their suffixes, and balanced groups. Comments are skipped; doc comments
// become `#[doc = "..."]` attributes as the compiler presents them.
Result<TokenStream> lex(Str text, LexOptions options = {});

}  // namespace tessel
