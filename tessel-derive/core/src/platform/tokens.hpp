// Token model of the core: a flat, balanced sequence of tokens.
//
// A group is an `Open` token, its content and a `Close` token. The `Open`
// token knows the distance to its `Close`, so a group can be skipped or copied
// in one step, and copying any balanced range keeps those distances valid.
// Nothing here is recursive, so deep nesting costs no stack.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessel {

// Handle of a span in the compiler's span table. 0 is the macro call site.
using SpanId = std::uint32_t;
inline constexpr SpanId kCallSite = 0;

// Index of a token in the table of tokens that the compiler handed over.
inline constexpr std::uint32_t kNoOrigin = 0xFFFFFFFFu;

enum class Kind : std::uint8_t { Ident, Punct, Literal, Open, Close };
enum class Delim : std::uint8_t { Paren, Brace, Bracket, None };
enum class Spacing : std::uint8_t { Alone, Joint };

struct Token {
  Kind kind = Kind::Punct;
  Delim delim = Delim::None;       // Open and Close
  Spacing spacing = Spacing::Alone;  // Punct
  char ch = 0;                     // Punct
  SpanId span = kCallSite;         // Open: the whole group; Close: the closing delimiter
  // For a token received from the compiler: its index there. An `Open` with an
  // origin promises that the group's content is unchanged, so the whole group
  // can be handed back as the compiler's own.
  std::uint32_t origin = kNoOrigin;
  std::uint32_t skip = 0;          // Open: index distance to the matching Close
  std::string text;                // Ident (with `r#` when raw) and Literal

  bool is_punct(char c) const { return kind == Kind::Punct && ch == c; }
  bool is_ident(std::string_view s) const { return kind == Kind::Ident && text == s; }
  bool is_open(Delim d) const { return kind == Kind::Open && delim == d; }
};

Token make_ident(std::string_view text, SpanId span = kCallSite);
Token make_punct(char ch, Spacing spacing, SpanId span = kCallSite);
Token make_literal(std::string_view text, SpanId span = kCallSite);

class TokenStream {
 public:
  TokenStream() = default;

  std::size_t size() const { return toks_.size(); }
  bool empty() const { return toks_.empty(); }
  const Token& operator[](std::size_t i) const { return toks_[i]; }
  Token& operator[](std::size_t i) { return toks_[i]; }
  const std::vector<Token>& tokens() const { return toks_; }
  auto begin() const { return toks_.begin(); }
  auto end() const { return toks_.end(); }

  // Index one past the token tree that starts at `i` (a group counts whole).
  std::size_t tree_end(std::size_t i) const {
    return toks_[i].kind == Kind::Open ? i + toks_[i].skip + 1 : i + 1;
  }

  void push(Token t) { toks_.push_back(std::move(t)); }
  void push_ident(std::string_view text, SpanId span = kCallSite) { push(make_ident(text, span)); }
  void push_punct(char ch, Spacing sp = Spacing::Alone, SpanId span = kCallSite) {
    push(make_punct(ch, sp, span));
  }
  // Punctuation written together, such as "::" or "->": all but the last joint.
  void push_op(std::string_view op, SpanId span = kCallSite);
  void push_literal(std::string_view text, SpanId span = kCallSite) { push(make_literal(text, span)); }

  // Groups are built by opening, appending the content and closing.
  // `open` returns a handle for `close`.
  std::size_t open(Delim d, SpanId span = kCallSite);
  void close(std::size_t handle, SpanId close_span = kCallSite);

  void append(const TokenStream& other) { append(other, 0, other.size()); }
  void append(TokenStream&& other);
  // Appends the balanced range [from, to) of `other`.
  void append(const TokenStream& other, std::size_t from, std::size_t to);

  void reserve(std::size_t n) { toks_.reserve(n); }
  std::size_t capacity() const { return toks_.capacity(); }

  // True when every group is closed by a matching token.
  bool balanced() const;

 private:
  std::vector<Token> toks_;
};

}  // namespace tessel
