#include "tokens.hpp"

#include <cstring>

#include "errors.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define TESSEL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSEL_ASAN 1
#endif
#endif
#ifdef TESSEL_ASAN
#include <sanitizer/asan_interface.h>
#define TESSEL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define TESSEL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define TESSEL_POISON(p, n) ((void)(p), (void)(n))
#define TESSEL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace tessel {
namespace {

// Chunks double from the first size up to the largest; a longer text gets a
// chunk of its own size.
constexpr std::size_t kFirstChunk = 4096;
constexpr std::size_t kLargestChunk = std::size_t{1} << 20;

thread_local TextArena t_own;
thread_local TextArena* t_current = nullptr;

}  // namespace

TextArena::~TextArena() { release(Mark{}); }

Text TextArena::store(Str s, Text::Check check) {
  if (s.empty()) return Text();
  if (s.size() > Text::kMaxSize) throw InternalError("a text is too long for a token");
  std::uint32_t n = static_cast<std::uint32_t>(s.size());
  switch (check) {
    case Text::Check::Both:
      if (is_utf8(s)) n |= Text::kUtf8Flag;
      if (is_ident_text(s)) n |= Text::kIdentFlag;
      break;
    case Text::Check::Ident:  // an identifier's text is UTF-8
      if (is_ident_text(s)) n |= Text::kIdentFlag | Text::kUtf8Flag;
      break;
    case Text::Check::KnownUtf8: n |= Text::kUtf8Flag; break;
  }
  const std::size_t need = sizeof n + s.size();
  if (chunks_.empty() || chunks_.back().size - used_ < need) {
    std::size_t size = chunks_.empty() ? kFirstChunk : chunks_.back().size * 2;
    if (size > kLargestChunk) size = kLargestChunk;
    if (size < need) size = need;
    chunks_.reserve(chunks_.size() + 1);
    chunks_.push_back(Chunk{new char[size], size});
    TESSEL_POISON(chunks_.back().data, size);
    used_ = 0;
  }
  char* at = chunks_.back().data + used_;
  TESSEL_UNPOISON(at, need);
  std::memcpy(at, &n, sizeof n);
  std::memcpy(at + sizeof n, s.data(), s.size());
  used_ += need;
  return Text::at(at + sizeof n);
}

void TextArena::release(Mark m) {
  // A mark already released past (scopes out of order) frees nothing more.
  if (m.chunks > chunks_.size() || (m.chunks == chunks_.size() && m.used > used_)) return;
  while (chunks_.size() > m.chunks) {
    TESSEL_UNPOISON(chunks_.back().data, chunks_.back().size);
    delete[] chunks_.back().data;
    chunks_.pop_back();
    used_ = chunks_.empty() ? 0 : chunks_.back().size;
  }
  if (!chunks_.empty()) {
    // Texts released from a chunk that stays are unreadable under AddressSanitizer.
    TESSEL_POISON(chunks_.back().data + m.used, used_ - m.used);
    used_ = m.used;
  }
}

TextArena& current_arena() { return t_current ? *t_current : t_own; }

UseArena::UseArena(TextArena& arena) : previous_(t_current) { t_current = &arena; }
UseArena::~UseArena() { t_current = previous_; }

// Length of the UTF-8 sequence at `s[i]`, or 0 when it is not well formed.
std::size_t utf8_sequence(Str s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  if (c < 0xC2 || c > 0xF4) return 0;
  const std::size_t len = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  std::uint32_t cp = c & (0x7Fu >> len);
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3Fu);
  }
  const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

namespace {

bool is_ascii(Str s) {
  unsigned char any = 0;
  for (const char c : s) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

}  // namespace

bool is_utf8(Str s) {
  if (is_ascii(s)) return true;  // the common case, checked without decoding
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = utf8_sequence(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Per byte: whether an ASCII identifier may start with it (2) or only
// continue with it (1); bytes beyond ASCII are marked 3.
namespace {

struct IdentTable {
  std::uint8_t flags[256] = {};
};
constexpr IdentTable kIdent = [] {
  IdentTable table;
  for (int c = 0; c < 256; ++c) {
    const bool start = c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    table.flags[c] = c >= 0x80 ? 3 : start ? 2 : (c >= '0' && c <= '9') ? 1 : 0;
  }
  return table;
}();

}  // namespace

// ASCII identifiers are checked fully. Beyond ASCII only the ASCII parts are
// checked here; the compiler applies the Unicode rules when the shim builds
// the identifier.
bool is_ident_text(Str s) {
  const bool raw = s.size() > 2 && s[0] == 'r' && s[1] == '#';
  if (raw) s.remove_prefix(2);
  if (s.empty() || kIdent.flags[static_cast<unsigned char>(s[0])] < 2) return false;
  bool ascii = true;
  for (const char c : s) {
    const std::uint8_t f = kIdent.flags[static_cast<unsigned char>(c)];
    if (f == 0) return false;
    ascii = ascii && f != 3;
  }
  if (!ascii && !is_utf8(s)) return false;
  if (raw && (s == "_" || s == "crate" || s == "self" || s == "Self" || s == "super")) return false;
  return true;
}

Token make_ident(Str text, SpanId span) {
  Token t;
  t.kind = Kind::Ident;
  t.text = Text(text, Text::Check::Ident);
  t.span = span;
  return t;
}

Token make_punct(char ch, Spacing spacing, SpanId span) {
  Token t;
  t.kind = Kind::Punct;
  t.ch = ch;
  t.spacing = spacing;
  t.span = span;
  return t;
}

Token make_literal(Str text, SpanId span) {
  Token t;
  t.kind = Kind::Literal;
  t.text = Text(text);
  t.span = span;
  return t;
}

void TokenStream::push_op(Str op, SpanId span) {
  for (std::size_t i = 0; i < op.size(); ++i) {
    push_punct(op[i], i + 1 < op.size() ? Spacing::Joint : Spacing::Alone, span);
  }
}

std::size_t TokenStream::open(Delim d, SpanId span) {
  Token t;
  t.kind = Kind::Open;
  t.delim = d;
  t.span = span;
  toks_.push_back(t);
  return toks_.size() - 1;
}

void TokenStream::close(std::size_t handle, SpanId close_span) {
  if (handle >= toks_.size() || toks_[handle].kind != Kind::Open) {
    throw InternalError("TokenStream::close without a matching open");
  }
  Token t;
  t.kind = Kind::Close;
  t.delim = toks_[handle].delim;
  t.span = close_span;
  toks_[handle].skip = static_cast<std::uint32_t>(toks_.size() - handle);
  toks_.push_back(t);
}

TokenStream::TokenStream(const TokenStream&) = default;
TokenStream::TokenStream(TokenStream&&) noexcept = default;
TokenStream& TokenStream::operator=(const TokenStream&) = default;
TokenStream& TokenStream::operator=(TokenStream&&) noexcept = default;
TokenStream::~TokenStream() = default;

void TokenStream::append(TokenStream&& other) {
  if (toks_.empty()) {
    toks_ = move(other.toks_);
    return;
  }
  if (other.toks_.size() > toks_.size() && other.toks_.capacity() - other.toks_.size() >= toks_.size()) {
    // The larger stream has room: shift it in place rather than move it into
    // a new buffer (large expansions append a large body to a small head).
    other.toks_.insert(0, toks_.begin(), toks_.end());
    toks_ = move(other.toks_);
    return;
  }
  toks_.append(other.toks_.begin(), other.toks_.end());
}

void TokenStream::append(const TokenStream& other, std::size_t from, std::size_t to) {
  if (from > to || to > other.size()) throw InternalError("TokenStream::append out of range");
  toks_.append(other.toks_.begin() + from, other.toks_.begin() + to);
}

bool TokenStream::balanced() const {
  Vec<std::size_t> open_at;
  for (std::size_t i = 0; i < toks_.size(); ++i) {
    const Token& t = toks_[i];
    if (t.kind == Kind::Open) {
      open_at.push_back(i);
    } else if (t.kind == Kind::Close) {
      if (open_at.empty()) return false;
      const std::size_t o = open_at.back();
      open_at.pop_back();
      if (toks_[o].delim != t.delim || toks_[o].skip != i - o) return false;
    }
  }
  return open_at.empty();
}

}  // namespace tessel
