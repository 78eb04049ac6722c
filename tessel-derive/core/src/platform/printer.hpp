// Printer: tokens back to text.
#pragma once

#include <cstring>

#include "tokens.hpp"

namespace tessel {

// Prints tokens separated by single blanks, leaving them out where tokens
// cannot merge: after joint punctuation, inside delimiters, before `,` `;`
// `:` that follow a word, and between `::` and a name ("f (a: u8, b::C)").
// Invisible groups print their content only. Lexing the text gives the same
// tokens back (spans aside) for any stream without invisible groups.
String print(const TokenStream& ts);
String print(const TokenStream& ts, std::size_t from, std::size_t to);

// Appends the same text to `out`.
void print_append(Vec<std::uint8_t>& out, const TokenStream& ts, std::size_t from, std::size_t to);

// Copies `n` bytes, sizeof(Word) <= n <= 2 * sizeof(Word), as a first and a
// last word that may overlap.
template <class Word>
inline void copy_ends(std::uint8_t* to, const char* from, std::size_t n) {
  Word first, last;
  std::memcpy(&first, from, sizeof first);
  std::memcpy(&last, from + n - sizeof last, sizeof last);
  std::memcpy(to, &first, sizeof first);
  std::memcpy(to + n - sizeof last, &last, sizeof last);
}

// Copies `n` bytes, most of them short words, with a few fixed-size moves
// that never read past the source.
inline void copy_word(std::uint8_t* to, const char* from, std::size_t n) {
  if (n > 16) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    copy_ends<std::uint64_t>(to, from, n);
  } else if (n >= 4) {
    copy_ends<std::uint32_t>(to, from, n);
  } else if (n > 0) {
    // 1 to 3 bytes: the first, the middle and the last.
    to[0] = static_cast<std::uint8_t>(from[0]);
    to[n / 2] = static_cast<std::uint8_t>(from[n / 2]);
    to[n - 1] = static_cast<std::uint8_t>(from[n - 1]);
  }
}

// Per character, its sort of punctuation for the printer: 1 for `:`, 2 for
// `,` and `;`, 3 for the other punctuation characters, 0 for any other.
struct PunctSorts {
  std::uint8_t sorts[256] = {};
};
inline constexpr PunctSorts kPunctSorts = [] {
  PunctSorts table;
  for (const char c : "=<>!~+-*/%^&|@.#$?'") table.sorts[static_cast<unsigned char>(c)] = 3;
  table.sorts[static_cast<unsigned char>(',')] = table.sorts[static_cast<unsigned char>(';')] = 2;
  table.sorts[static_cast<unsigned char>(':')] = 1;
  table.sorts[0] = 0;  // the string's terminator
  return table;
}();

// Prints a stream one token at a time into room the caller has made: a
// token takes at most its text (one character for the others) and a blank.
//
// Whether a blank goes before a token depends on the class of the token and
// on what came before, which the printer keeps as one of a few states; each
// class has a mask with a bit per state in which it takes a blank.
class TokenPrinter {
 public:
  // Prints `t` at `at`; returns the end of what it printed.
  std::uint8_t* put(std::uint8_t* at, const Token& t) {
    switch (t.kind) {
      case Kind::Ident: return ident(at, t.text);
      case Kind::Literal: return literal(at, t.text);
      case Kind::Punct: return punct(at, t.ch, punct_sort(t.ch), t.spacing);
      case Kind::Open: return t.delim == Delim::None ? at : open(at, t.delim);
      case Kind::Close: return t.delim == Delim::None ? at : close(at, t.delim);
    }
    return at;
  }

  // The same for one kind of token (a visible delimiter for `open` and `close`).
  std::uint8_t* ident(std::uint8_t* at, const Text& text) { return word(blank(at, kBeforeIdent), text); }
  std::uint8_t* literal(std::uint8_t* at, const Text& text) { return word(blank(at, kBeforeOther), text); }
  // Punctuation: `c`, of the sort that `punct_sort` gives it.
  std::uint8_t* punct(std::uint8_t* at, char c, unsigned sort, Spacing spacing) {
    at = blank(at, kBeforePunct[sort]);
    *at = static_cast<std::uint8_t>(c);
    state_ = kAfterPunctSort[sort][spacing == Spacing::Joint][state_];
    return at + 1;
  }
  // `kPunctSorts` of `c`.
  static unsigned punct_sort(char c) { return kPunctSorts.sorts[static_cast<unsigned char>(c)]; }

  std::uint8_t* open(std::uint8_t* at, Delim d) {
    at = blank(at, kBeforeOther);
    *at = static_cast<std::uint8_t>(kOpens[static_cast<std::uint8_t>(d) & 3]);
    state_ = kStart;
    return at + 1;
  }
  std::uint8_t* close(std::uint8_t* at, Delim d) {
    *at = static_cast<std::uint8_t>(kCloses[static_cast<std::uint8_t>(d) & 3]);
    state_ = kAfterWord;
    return at + 1;
  }

 private:
  // What the last visible token was: nothing, an Open or joint punctuation
  // (no blank follows); an identifier, literal or Close; other punctuation;
  // the `:` that ends a `::`; a joint `:` (no blank follows either).
  enum State : std::uint8_t { kStart, kAfterWord, kAfterPunct, kAfterPathSep, kAfterJointColon };
  // Identifiers: not after `::`. Separators (`,` `;` `:`): after
  // punctuation only. Close: never. Everything else: after any visible token
  // but an Open or joint punctuation.
  static constexpr unsigned kBeforeIdent = 1u << kAfterWord | 1u << kAfterPunct;
  static constexpr unsigned kBeforeSeparator = 1u << kAfterPunct | 1u << kAfterPathSep;
  static constexpr unsigned kBeforeOther = kBeforeIdent | 1u << kAfterPathSep;
  // Per sort of punctuation: its mask, and the state after it, alone or
  // joint, by the state before.
  // Sort 0, a character that is no punctuation, prints as the last sort.
  static constexpr unsigned kBeforePunct[4] = {kBeforeOther, kBeforeSeparator, kBeforeSeparator, kBeforeOther};
  // (Rows of 8 states: the index is then put together by shifts.)
  static constexpr State kAfterPunctSort[4][2][8] = {
      {{kAfterPunct, kAfterPunct, kAfterPunct, kAfterPunct, kAfterPunct}, {}},
      {{kAfterPunct, kAfterPunct, kAfterPunct, kAfterPunct, kAfterPathSep},
       {kAfterJointColon, kAfterJointColon, kAfterJointColon, kAfterJointColon, kAfterJointColon}},
      {{kAfterPunct, kAfterPunct, kAfterPunct, kAfterPunct, kAfterPunct}, {}},
      {{kAfterPunct, kAfterPunct, kAfterPunct, kAfterPunct, kAfterPunct}, {}},
  };
  static constexpr char kOpens[] = "({[[";
  static constexpr char kCloses[] = ")}]]";

  std::uint8_t* blank(std::uint8_t* at, unsigned mask) const {
    *at = ' ';
    return at + ((mask >> state_) & 1);
  }
  std::uint8_t* word(std::uint8_t* at, const Text& text) {
    const std::size_t n = text.size();
    copy_word(at, text.data(), n);
    state_ = kAfterWord;
    return at + n;
  }

  State state_ = kStart;
};

}  // namespace tessel
