/*
 * Turns Rust source text into a flat token stream in one forward pass, or into the first error
 * met. The main loop skips blanks and comments, then dispatches on the next byte; each scanner
 * looks ahead with a local index and moves the shared cursor `i_` once it has pushed its token.
 * Doc comments are the exception among comments: they add attribute tokens. Open groups sit on a
 * stack of token indices, which must be empty at the end. Scanners return false after recording an
 * error in `failed_`, and the loop hands that error back.
 */
#include "lexer.hpp"


#include "quote.hpp"

namespace tessel {
namespace {

// Setting bit 0x20 folds ASCII upper case to lower. Bytes from 0x80 up are accepted, so a
// multi-byte UTF-8 character stays whole inside an identifier without being decoded.
bool is_ident_start(unsigned char c) { return c == '_' || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c >= 0x80; }
bool is_ident_continue(unsigned char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(static_cast<unsigned char>(c)) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
bool is_punct_char(char c) {
  return Str("=<>!~+-*/%^&|@.,;:#$?'").find(c) != Str::npos;
}

class Lexer {
 public:
  Lexer(Str text, LexOptions options) : s_(text), opt_(options) {}

  Result<TokenStream> run() {
    while (true) {
      skip_blanks_and_comments();
      // This test must come before the end-of-text test: an unterminated block comment runs to the
      // end of the text and would otherwise pass for a normal finish.
      if (failed_) return *failed_;
      if (i_ >= s_.size()) break;
      if (!next_token()) return *failed_;
    }
    if (!open_.empty()) return fail_at(open_.back(), "unclosed delimiter");
    return move(out_);
  }

 private:
  Str s_;
  LexOptions opt_;
  std::size_t i_ = 0;
  TokenStream out_;
  // The innermost group is last, so a closing delimiter is checked against the back alone.
  Vec<std::size_t> open_;  // indices of unclosed Open tokens
  Opt<Error> failed_;

  // Past the end this gives NUL, which matches none of the characters looked for, so lookahead
  // needs no bounds check of its own.
  char at(std::size_t k) const { return k < s_.size() ? s_[k] : '\0'; }
  SpanId next_span() const {
    // With numbering on, token i gets `opt_.span + i`. This relies on the span being taken before
    // its token is pushed, while the stream's size is still that token's index.
    return opt_.number_spans ? opt_.span + static_cast<SpanId>(out_.size()) : opt_.span;
  }
  // Returns false so that a scanner can record the error and stop in one statement. For an
  // unfinished literal `i_` still stands at its first byte, so the message names where it begins.
  bool fail(String message) {
    failed_ = error_at(next_span(), move(message) + " at byte " + decimal(i_));
    return false;
  }
  Error fail_at(std::size_t token, String message) { return error_at(out_[token].span, move(message)); }

  void skip_blanks_and_comments() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++i_;
      } else if (c == '/' && at(i_ + 1) == '/') {
        line_comment();
      } else if (c == '/' && at(i_ + 1) == '*') {
        if (!block_comment()) return;
      } else {
        return;
      }
    }
  }

  void line_comment() {
    const std::size_t start = i_;
    while (i_ < s_.size() && s_[i_] != '\n') ++i_;
    const Str body = s_.substr(start, i_ - start);
    // Exactly three slashes make an outer doc comment; `////` is an ordinary one. The text after
    // the marker keeps its leading space.
    const bool outer = body.size() >= 3 && body[2] == '/' && !(body.size() >= 4 && body[3] == '/');
    const bool inner = body.size() >= 3 && body[2] == '!';
    if (outer || inner) doc_attribute(body.substr(3), inner);
  }

  bool block_comment() {
    const std::size_t start = i_;
    int depth = 0;
    while (i_ < s_.size()) {
      if (s_[i_] == '/' && at(i_ + 1) == '*') {
        ++depth;
        i_ += 2;
      } else if (s_[i_] == '*' && at(i_ + 1) == '/') {
        i_ += 2;
        if (--depth == 0) break;
      } else {
        ++i_;
      }
    }
    if (depth != 0) return fail("unterminated block comment");
    const Str body = s_.substr(start, i_ - start);
    const bool outer = body.size() > 4 && body[2] == '*' && body[3] != '*';
    const bool inner = body.size() > 4 && body[2] == '!';
    if (outer || inner) doc_attribute(body.substr(3, body.size() - 5), inner);
    return true;
  }

  // Pushes `#[doc = "text"]`, or `#![doc = "text"]` for an inner comment, as if the attribute had
  // been written out.
  void doc_attribute(Str text, bool inner) {
    out_.push_punct('#', inner ? Spacing::Joint : Spacing::Alone, next_span());
    if (inner) out_.push_punct('!', Spacing::Alone, next_span());
    const std::size_t g = out_.open(Delim::Bracket, next_span());
    out_.push_ident("doc", next_span());
    out_.push_punct('=', Spacing::Alone, next_span());
    out_.push_literal(string_literal(text), next_span());
    out_.close(g, next_span());
  }

  bool next_token() {
    const char c = s_[i_];
    if (c == '(' || c == '[' || c == '{') return open_group(c);
    if (c == ')' || c == ']' || c == '}') return close_group(c);
    if (c == '"') return string_like(i_, i_ + 1);
    if (c == '\'') return quote_mark();
    if (is_digit(static_cast<unsigned char>(c))) return number();
    if (is_ident_start(static_cast<unsigned char>(c))) return word();
    if (is_punct_char(c)) return punct();
    return fail(concat({"unexpected character `", Str(&c, 1), "`"}));
  }

  bool open_group(char c) {
    const Delim d = c == '(' ? Delim::Paren : c == '[' ? Delim::Bracket : Delim::Brace;
    open_.push_back(out_.open(d, next_span()));
    ++i_;
    return true;
  }

  bool close_group(char c) {
    const Delim d = c == ')' ? Delim::Paren : c == ']' ? Delim::Bracket : Delim::Brace;
    // The delimiter must match the innermost open group, so `(]` fails here, as does a closer with
    // nothing open.
    if (open_.empty() || out_[open_.back()].delim != d) return fail("unexpected closing delimiter");
    out_.close(open_.back(), next_span());
    open_.pop_back();
    ++i_;
    return true;
  }

  // A lifetime (`'a`) or a character literal (`'a'`, `'\n'`).
  bool quote_mark() {
    if (starts_lifetime(i_)) {
      out_.push_punct('\'', Spacing::Joint, next_span());
      ++i_;
      return word();
    }
    return char_like(i_, i_ + 1);
  }

  // Scans the identifier after the quote mark and looks at what follows it: `'a'` ends in another
  // quote and is a character, `'a,` does not and is a lifetime.
  bool starts_lifetime(std::size_t k) const {
    if (!is_ident_start(static_cast<unsigned char>(at(k + 1)))) return false;
    std::size_t j = k + 2;
    while (j < s_.size() && is_ident_continue(static_cast<unsigned char>(s_[j]))) ++j;
    return at(j) != '\'';
  }

  // Identifiers, keywords, raw identifiers and prefixed literals
  // (`b"..."`, `br"..."`, `r"..."`, `r#"..."#`, `c"..."`, `b'x'`).
  bool word() {
    const std::size_t start = i_;
    const char c = s_[i_];
    const char n = at(i_ + 1);
    // Literal prefixes are tested before the identifier scan, which would otherwise take the `b`
    // of `b"x"` as a word. `start` stays on the prefix so that the literal's text includes it.
    if ((c == 'b' || c == 'c') && n == '"') return string_like(start, i_ + 2);
    if (c == 'b' && n == '\'') return char_like(start, i_ + 2);
    if ((c == 'b' || c == 'c') && n == 'r' && (at(i_ + 2) == '"' || at(i_ + 2) == '#')) {
      return raw_string(start, i_ + 2);
    }
    if (c == 'r' && (n == '"' || (n == '#' && at(i_ + 2) == '"') || (n == '#' && at(i_ + 2) == '#'))) {
      return raw_string(start, i_ + 1);
    }
    std::size_t j = i_;
    // For a raw identifier such as `r#type` the scan starts behind the `#`, while the pushed text
    // keeps the `r#`.
    if (c == 'r' && n == '#' && is_ident_start(static_cast<unsigned char>(at(i_ + 2)))) j = i_ + 2;
    while (j < s_.size() && is_ident_continue(static_cast<unsigned char>(s_[j]))) ++j;
    out_.push_ident(s_.substr(start, j - start), next_span());
    i_ = j;
    return true;
  }

  void suffix(std::size_t& j) const {
    if (j < s_.size() && is_ident_start(static_cast<unsigned char>(s_[j]))) {
      while (j < s_.size() && is_ident_continue(static_cast<unsigned char>(s_[j]))) ++j;
    }
  }

  void literal_until(std::size_t start, std::size_t j) {
    // A suffix directly behind the literal belongs to the same token, as in `1u8`.
    suffix(j);
    out_.push_literal(s_.substr(start, j - start), next_span());
    i_ = j;
  }

  // `body` indexes the first character after the opening quote.
  bool string_like(std::size_t start, std::size_t body) {
    std::size_t j = body;
    while (j < s_.size() && s_[j] != '"') j += s_[j] == '\\' ? 2 : 1;
    // An escape skips two bytes, so a backslash at the very end can carry `j` past the size; hence
    // `>=`.
    if (j >= s_.size()) return fail("unterminated string literal");
    literal_until(start, j + 1);
    return true;
  }

  bool char_like(std::size_t start, std::size_t body) {
    std::size_t j = body;
    while (j < s_.size() && s_[j] != '\'' && s_[j] != '\n') j += s_[j] == '\\' ? 2 : 1;
    // `j == body` rejects an empty literal, and stopping at a newline keeps a stray quote from
    // swallowing later lines.
    if (j >= s_.size() || s_[j] != '\'' || j == body) return fail("invalid character literal");
    literal_until(start, j + 1);
    return true;
  }

  // `hashes` indexes the first `#` or the opening quote after the `r`.
  bool raw_string(std::size_t start, std::size_t hashes) {
    std::size_t j = hashes;
    while (at(j) == '#') ++j;
    const std::size_t count = j - hashes;
    if (at(j) != '"') return fail("invalid raw string literal");
    const std::size_t end = closing_quote(j + 1, count);
    if (end == Str::npos) return fail("unterminated raw string literal");
    // In `r#"a"b"#` the count is 1: the quote at 4 is followed by `b` and passed over, the one at
    // 6 by `#`, so the literal ends at 6 + 1 + 1 = 8.
    literal_until(start, end + 1 + count);
    return true;
  }

  // The first `"` at or after `from` that is followed by `count` hashes.
  std::size_t closing_quote(std::size_t from, std::size_t count) const {
    for (std::size_t q = s_.find('"', from); q != Str::npos; q = s_.find('"', q + 1)) {
      std::size_t k = 0;
      while (k < count && at(q + 1 + k) == '#') ++k;
      if (k == count) return q;
    }
    return Str::npos;
  }

  bool number() {
    const std::size_t start = i_;
    std::size_t j = i_;
    const char n = at(i_ + 1);
    if (s_[i_] == '0' && (n == 'x' || n == 'o' || n == 'b')) {
      j += 2;
      while (j < s_.size() && (is_hex_digit(s_[j]) || s_[j] == '_')) ++j;
      literal_until(start, j);  // hex digits may look like a suffix; the suffix scan takes the rest
      return true;
    }
    while (j < s_.size() && (is_digit(static_cast<unsigned char>(s_[j])) || s_[j] == '_')) ++j;
    // A fraction only when the dot is not a range `..`, a method call or a field.
    if (at(j) == '.' && at(j + 1) != '.' && !is_ident_start(static_cast<unsigned char>(at(j + 1)))) {
      ++j;
      while (j < s_.size() && (is_digit(static_cast<unsigned char>(s_[j])) || s_[j] == '_')) ++j;
    }
    // An `e` opens an exponent only with a digit behind it or behind its sign; otherwise it is
    // left to the suffix scan. In `2.5e-3` the step of 2 passes `e-`, and the loop takes the `3`.
    if ((at(j) == 'e' || at(j) == 'E') &&
        (is_digit(static_cast<unsigned char>(at(j + 1))) ||
         ((at(j + 1) == '+' || at(j + 1) == '-') && is_digit(static_cast<unsigned char>(at(j + 2)))))) {
      j += 2;
      while (j < s_.size() && (is_digit(static_cast<unsigned char>(s_[j])) || s_[j] == '_')) ++j;
    }
    literal_until(start, j);
    return true;
  }

  // Operators come out one character per token, tied by spacing: `->` gives a joint `-` and then
  // `>`.
  bool punct() {
    const char c = s_[i_];
    const char n = at(i_ + 1);
    // A quote mark after punctuation begins a lifetime or a character
    // literal; a `#` after punctuation in a template begins an interpolation.
    const bool joint = is_punct_char(n) && n != '\'' && n != '#';
    out_.push_punct(c, joint ? Spacing::Joint : Spacing::Alone, next_span());
    ++i_;
    return true;
  }
};

}  // namespace

Result<TokenStream> lex(Str text, LexOptions options) { return Lexer(text, options).run(); }

}  // namespace tessel
