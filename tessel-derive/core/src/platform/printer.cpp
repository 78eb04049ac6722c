#include "printer.hpp"

namespace tessel {
namespace {

bool is_punct(const Token* t) { return t && t->kind == Kind::Punct; }

// Whether a blank goes between `prev` and `t`. The printed text must lex back
// to the same tokens, so a blank is left out only where no two tokens can
// merge and no punctuation can become joint: after joint punctuation, inside
// delimiters, before `,`, `;` and `:` that follow a non-punctuation token, and
// between `::` and an identifier.
bool blank_between(const Token* before_prev, const Token* prev, const Token& t) {
  if (!prev) return false;
  if (prev->kind == Kind::Open || t.kind == Kind::Close) return false;
  if (prev->kind == Kind::Punct && prev->spacing == Spacing::Joint) return false;
  if (t.kind == Kind::Punct && (t.ch == ',' || t.ch == ';' || t.ch == ':') && !is_punct(prev)) return false;
  const bool after_path_sep = prev->is_punct(':') && before_prev && before_prev->is_punct(':') &&
                              before_prev->spacing == Spacing::Joint;
  return !(after_path_sep && t.kind == Kind::Ident);
}

}  // namespace

String print(const TokenStream& ts) { return print(ts, 0, ts.size()); }

String print(const TokenStream& ts, std::size_t from, std::size_t to) {
  String out;
  const Token* before_prev = nullptr;
  const Token* prev = nullptr;  // the last visible token
  for (std::size_t i = from; i < to && i < ts.size(); ++i) {
    const Token& t = ts[i];
    if (t.delim == Delim::None && (t.kind == Kind::Open || t.kind == Kind::Close)) continue;  // content only
    if (blank_between(before_prev, prev, t)) out += ' ';
    switch (t.kind) {
      case Kind::Ident:
      case Kind::Literal: out += t.text; break;
      case Kind::Punct: out += t.ch; break;
      case Kind::Open: out += t.delim == Delim::Paren ? '(' : t.delim == Delim::Brace ? '{' : '['; break;
      case Kind::Close: out += t.delim == Delim::Paren ? ')' : t.delim == Delim::Brace ? '}' : ']'; break;
    }
    before_prev = prev;
    prev = &t;
  }
  return out;
}

}  // namespace tessel
