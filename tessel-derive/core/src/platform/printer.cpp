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

// Copies `n` bytes, most of them short words, with a few fixed-size moves
// that never read past the source.
void copy_word(std::uint8_t* to, const char* from, std::size_t n) {
  if (n > 16) {
    copy_bytes(to, from, n);
  } else if (n >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) to[i] = static_cast<std::uint8_t>(from[i]);
  }
}

// Calls `emit(blank, token)` for each visible token of [from, to): invisible
// groups print their content only.
template <class Emit>
void walk(const TokenStream& ts, std::size_t from, std::size_t to, Emit&& emit) {
  const Token* before_prev = nullptr;
  const Token* prev = nullptr;  // the last visible token
  for (std::size_t i = from; i < to && i < ts.size(); ++i) {
    const Token& t = ts[i];
    if (t.delim == Delim::None && (t.kind == Kind::Open || t.kind == Kind::Close)) continue;
    emit(blank_between(before_prev, prev, t), t);
    before_prev = prev;
    prev = &t;
  }
}

char delimiter(const Token& t) {
  const bool open = t.kind == Kind::Open;
  switch (t.delim) {
    case Delim::Paren: return open ? '(' : ')';
    case Delim::Brace: return open ? '{' : '}';
    default: return open ? '[' : ']';
  }
}

}  // namespace

void print_append(Vec<std::uint8_t>& out, const TokenStream& ts, std::size_t from, std::size_t to) {
  // Written through a cursor into reserved room; the room is checked, not
  // the vector's size kept, at each token.
  std::uint8_t* at = out.room(0);
  std::uint8_t* end = at + out.spare();
  walk(ts, from, to, [&](bool blank, const Token& t) {
    const bool text = t.kind == Kind::Ident || t.kind == Kind::Literal;
    const std::size_t n = text ? t.text.size() : 1;
    if (static_cast<std::size_t>(end - at) < n + 1) {
      out.grown_to(static_cast<std::size_t>(at - out.data()));
      at = out.room(n + 1 + 256);
      end = at + out.spare();
    }
    if (blank) *at++ = ' ';
    if (text) {
      copy_word(at, t.text.data(), n);
      at += n;
    } else {
      *at++ = static_cast<std::uint8_t>(t.kind == Kind::Punct ? t.ch : delimiter(t));
    }
  });
  out.grown_to(static_cast<std::size_t>(at - out.data()));
}

String print(const TokenStream& ts) { return print(ts, 0, ts.size()); }

String print(const TokenStream& ts, std::size_t from, std::size_t to) {
  Vec<std::uint8_t> bytes;
  print_append(bytes, ts, from, to);
  return String(Str(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace tessel
