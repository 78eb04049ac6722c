// Token model of the core: a flat, balanced sequence of tokens.
//
// A group is an `Open` token, its content and a `Close` token. The `Open`
// token knows the distance to its `Close`, so a group can be skipped or copied
// in one step, and copying any balanced range keeps those distances valid.
// Nothing here is recursive, so deep nesting costs no stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base.hpp"
#include "str.hpp"
#include "vec.hpp"

namespace tessel {

// Handle of a span in the compiler's span table. 0 is the macro call site.
using SpanId = std::uint32_t;
inline constexpr SpanId kCallSite = 0;

// Index of a token in the table of tokens that the compiler handed over.
inline constexpr std::uint32_t kNoOrigin = 0xFFFFFFFFu;

// Text checks: well-formed UTF-8, and the text of an identifier (`r#` for a
// raw one; beyond ASCII only the ASCII characters are judged, the compiler
// applies the Unicode rules). `utf8_sequence` is the length of the UTF-8
// sequence at `s[i]`, or 0 when it is not well formed.
std::size_t utf8_sequence(Str s, std::size_t i);
bool is_utf8(Str s);
bool is_ident_text(Str s);

// The text of an identifier or literal: one pointer to characters kept in a
// text arena, each text preceded there by a word (4 bytes) that holds its
// length and, checked once when it was stored, whether it is UTF-8 and
// whether it is an identifier. Constructing one copies the characters into
// the current arena of the thread.
class Text {
 public:
  static constexpr std::uint32_t kIdentFlag = 1u << 31;
  static constexpr std::uint32_t kUtf8Flag = 1u << 30;
  static constexpr std::uint32_t kMaxSize = kUtf8Flag - 1;

  // Which checks a new text needs: both, only the identifier check (of an
  // identifier's text), or none but recording UTF-8 (a literal's text,
  // already known to be UTF-8).
  enum class Check : std::uint8_t { Both, Ident, KnownUtf8 };

  Text() = default;
  explicit Text(Str s, Check check = Check::Both);

  std::size_t size() const { return word() & kMaxSize; }
  bool utf8() const { return (word() & kUtf8Flag) != 0; }
  bool ident() const { return (word() & kIdentFlag) != 0; }
  const char* data() const { return data_; }
  bool empty() const { return size() == 0; }
  Str view() const { return Str(data_, size()); }
  String str() const { return String(view()); }
  std::size_t find(Str part) const { return view().find(part); }

  friend bool operator==(const Text& a, const Text& b) { return a.view() == b.view(); }
  friend bool operator==(const Text& a, Str b) { return a.view() == b; }


 private:
  friend class TextArena;
  // `stored` follows its length in an arena.
  static Text at(const char* stored) {
    Text t;
    t.data_ = stored;
    return t;
  }
  static constexpr char kEmpty[4] = {};  // the length of the empty text
  std::uint32_t word() const {
    std::uint32_t w = 0;
    std::memcpy(&w, data_ - sizeof w, sizeof w);
    return w;
  }
  const char* data_ = kEmpty + sizeof kEmpty;
};

// Where the texts of tokens made by the core live: chunks of characters,
// filled from the front and released together. Each thread writes to its own
// arena; a macro call marks it on entry and releases back to the mark on exit
// (`TextScope`), so repeated calls never grow memory. Outside any call the
// texts stay until the thread ends.
class TextArena {
 public:
  TextArena() = default;
  ~TextArena();
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;

  // A copy of `s` that lives until the arena is released past it.
  Text store(Str s, Text::Check check = Text::Check::Both);

  struct Mark {
    std::size_t chunks = 0;
    std::size_t used = 0;
  };
  Mark mark() const { return Mark{chunks_.size(), used_}; }
  // Frees everything stored since `m`.
  void release(Mark m);

 private:
  struct Chunk {
    char* data;
    std::size_t size;
  };
  Vec<Chunk> chunks_;
  std::size_t used_ = 0;  // bytes taken in the last chunk
};

// The arena that new texts of this thread go to.
TextArena& current_arena();

inline Text::Text(Str s, Check check) : Text(current_arena().store(s, check)) {}

// Releases, on destruction, every text stored in this thread's arena since
// construction. Tokens made in between must not be used afterwards.
class TextScope {
 public:
  TextScope() : arena_(current_arena()), mark_(arena_.mark()) {}
  ~TextScope() { arena_.release(mark_); }
  TextScope(const TextScope&) = delete;
  TextScope& operator=(const TextScope&) = delete;

 private:
  TextArena& arena_;
  TextArena::Mark mark_;
};

// Sends this thread's new texts to `arena` while it lives (the template
// cache lexes into storage of its own, kept for the whole process).
class UseArena {
 public:
  explicit UseArena(TextArena& arena);
  ~UseArena();
  UseArena(const UseArena&) = delete;
  UseArena& operator=(const UseArena&) = delete;

 private:
  TextArena* previous_;
};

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
  Text text;                       // Ident (with `r#` when raw) and Literal

  bool is_punct(char c) const { return kind == Kind::Punct && ch == c; }
  bool is_ident(Str s) const { return kind == Kind::Ident && text == s; }
  bool is_open(Delim d) const { return kind == Kind::Open && delim == d; }
};

// Tokens are plain bytes: vectors of them copy, grow and free without
// running any code per token.
static_assert(kTrivial<Token>);
static_assert(sizeof(Token) <= 24);

Token make_ident(Str text, SpanId span = kCallSite);
Token make_punct(char ch, Spacing spacing, SpanId span = kCallSite);
Token make_literal(Str text, SpanId span = kCallSite);

class TokenStream {
 public:
  TokenStream() = default;
  // Out of line: generators make many temporary streams, and each one's
  // destruction and exception clean-up would otherwise expand the vector's
  // code at every site.
  TokenStream(const TokenStream&);
  TokenStream(TokenStream&&) noexcept;
  TokenStream& operator=(const TokenStream&);
  TokenStream& operator=(TokenStream&&) noexcept;
  ~TokenStream();

  std::size_t size() const { return toks_.size(); }
  bool empty() const { return toks_.empty(); }
  const Token& operator[](std::size_t i) const { return toks_[i]; }
  Token& operator[](std::size_t i) { return toks_[i]; }
  const Vec<Token>& tokens() const { return toks_; }
  auto begin() const { return toks_.begin(); }
  auto end() const { return toks_.end(); }

  // Index one past the token tree that starts at `i` (a group counts whole).
  std::size_t tree_end(std::size_t i) const {
    return toks_[i].kind == Kind::Open ? i + toks_[i].skip + 1 : i + 1;
  }

  void push(const Token& t) { toks_.push_back(t); }
  void push_ident(Str text, SpanId span = kCallSite) { push(make_ident(text, span)); }
  void push_punct(char ch, Spacing sp = Spacing::Alone, SpanId span = kCallSite) {
    push(make_punct(ch, sp, span));
  }
  // Punctuation written together, such as "::" or "->": all but the last joint.
  void push_op(Str op, SpanId span = kCallSite);
  void push_literal(Str text, SpanId span = kCallSite) { push(make_literal(text, span)); }

  // Groups are built by opening, appending the content and closing.
  // `open` returns a handle for `close`.
  std::size_t open(Delim d, SpanId span = kCallSite);
  void close(std::size_t handle, SpanId close_span = kCallSite);

  void append(const TokenStream& other) { append(other, 0, other.size()); }
  void append(TokenStream&& other);
  // Appends the balanced range [from, to) of `other`.
  void append(const TokenStream& other, std::size_t from, std::size_t to);

  void reserve(std::size_t n) { toks_.reserve(n); }
  void clear() { toks_.clear(); }
  std::size_t capacity() const { return toks_.capacity(); }

  // True when every group is closed by a matching token.
  bool balanced() const;

 private:
  Vec<Token> toks_;
};

// A balanced range of a stream that lives elsewhere, such as a field's type
// in the parsed item: interpolated from there without a copy of its own.
struct TokenSlice {
  const TokenStream* stream = nullptr;
  std::size_t from = 0;
  std::size_t to = 0;

  std::size_t size() const { return to - from; }
};

}  // namespace tessel
