#include "bridge.hpp"

#include <cstdlib>
#include <cstring>

#include "../lib.hpp"
#include "printer.hpp"
#include "stack.hpp"

namespace tessel::bridge {
namespace {

// Token numbers must leave room for span handle number + 1 and for kNoOrigin.
constexpr std::size_t kMaxTokens = 0xFFFFFFF0u;

constexpr Str kPunctChars = "=<>!~+-*/%^&|@.,;:#$?'";

// One flag per byte value: whether it is one of `kPunctChars`.
struct PunctTable {
  bool flags[256] = {};
};
constexpr PunctTable kIsPunct = [] {
  PunctTable table;
  for (const char c : kPunctChars) table.flags[static_cast<unsigned char>(c)] = true;
  return table;
}();

bool is_punct_char(char c) { return kIsPunct.flags[static_cast<unsigned char>(c)]; }

// Reads one section of the input buffer; the first fault stops it.
class Reader {
 public:
  Reader(Bytes bytes, std::size_t begin, std::size_t end)
      : bytes_(bytes), pos_(begin), end_(end) {}

  bool done() const { return pos_ >= end_; }
  std::size_t pos() const { return pos_; }
  std::size_t left() const { return pos_ < end_ ? end_ - pos_ : 0; }

  bool u8(std::uint8_t& v) {
    if (end_ - pos_ < 1) return false;
    v = bytes_[pos_++];
    return true;
  }

  bool u32(std::uint32_t& v) {
    if (end_ - pos_ < 4) return false;
    v = 0;
    for (int k = 3; k >= 0; --k) v = (v << 8) | bytes_[pos_ + static_cast<std::size_t>(k)];
    pos_ += 4;
    return true;
  }

  bool text(Str& v) {
    std::uint32_t len = 0;
    if (!u32(len) || end_ - pos_ < len) return false;
    v = Str(reinterpret_cast<const char*>(bytes_.data() + pos_), len);
    pos_ += len;
    return true;
  }

 private:
  Bytes bytes_;
  std::size_t pos_;
  std::size_t end_;
};

String at_byte(String what, std::size_t pos) { return concat({what, " at byte ", decimal(pos)}); }

// Reads one token's payload into `t` and `o`; returns a fault or "".
const char* read_leaf(Reader& r, Tag tag, Token& t, Original& o) {
  if (tag == Tag::Punct) {
    std::uint8_t ch = 0, spacing = 0;
    if (!r.u8(ch) || !r.u8(spacing)) return "truncated token";
    if (!is_punct_char(static_cast<char>(ch))) return "invalid punctuation character";
    if (spacing > 1) return "invalid spacing";
    t.kind = o.kind = Kind::Punct;
    t.ch = o.ch = static_cast<char>(ch);
    t.spacing = o.spacing = spacing ? Spacing::Joint : Spacing::Alone;
    return nullptr;
  }
  Str text;
  if (!r.text(text)) return "truncated token";
  if (!is_utf8(text)) return "text is not UTF-8";
  t.kind = o.kind = tag == Tag::Ident ? Kind::Ident : Kind::Literal;
  t.text = Text(text, t.kind == Kind::Ident ? Text::Check::Ident : Text::Check::KnownUtf8);
  o.text = text;
  return nullptr;
}

// Decodes the tokens of one section into a stream, numbering them on from
// the size of the table. Each step returns a fault or "".
class SectionReader {
 public:
  SectionReader(Reader& r, TokenStream& ts, Vec<Original>& table) : r_(r), ts_(ts), table_(table) {}

  String read() {
    // About what a section of short tokens holds (each takes 1 to 9 bytes and more).
    ts_.reserve(ts_.size() + r_.left() / 3);
    table_.reserve(table_.size() + r_.left() / 3);
    while (!r_.done()) {
      const std::size_t start = r_.pos();
      if (table_.size() >= kMaxTokens) return at_byte("too many tokens", start);
      std::uint8_t tag = 0;
      r_.u8(tag);
      if (const char* fault = token(tag)) {
        return at_byte(fault == kUnknownTag ? concat({fault, " ", decimal(tag)}) : String(fault), start);
      }
    }
    if (!open_.empty()) return "group not closed at the end of a section";
    return "";
  }

 private:
  Reader& r_;
  TokenStream& ts_;
  Vec<Original>& table_;
  Vec<std::size_t> open_;  // positions in `ts_` of the groups not yet closed

  static constexpr const char* kUnknownTag = "unknown tag";

  // Reads one token; returns its fault, or nothing.
  const char* token(std::uint8_t tag) {
    const auto index = static_cast<std::uint32_t>(table_.size());
    Original o;
    if (tag == static_cast<std::uint8_t>(Tag::Open)) {
      std::uint8_t delim = 0;
      if (!r_.u8(delim)) return "truncated token";
      if (delim > 3) return "invalid delimiter";
      o.kind = Kind::Open;
      o.delim = static_cast<Delim>(delim);
      open_.push_back(ts_.open(o.delim, index + 1));
      ts_[open_.back()].origin = index;
    } else if (tag == static_cast<std::uint8_t>(Tag::Close)) {
      if (open_.empty()) return "close without an open group";
      const std::size_t h = open_.back();
      open_.pop_back();
      ts_.close(h, index + 1);
      ts_[ts_.size() - 1].origin = index;
      o.kind = Kind::Close;
      o.delim = ts_[h].delim;
      table_[ts_[h].origin].skip = ts_[h].skip;
    } else if (tag <= static_cast<std::uint8_t>(Tag::Literal)) {
      Token t;
      if (const char* fault = read_leaf(r_, static_cast<Tag>(tag), t, o)) return fault;
      t.origin = index;
      t.span = index + 1;
      ts_.push(move(t));
    } else {
      return kUnknownTag;
    }
    table_.push_back(o);
    return nullptr;
  }
};

// Writes `v` at `at` in the buffer's little-endian order.
void put_u32(std::uint8_t* at, std::uint32_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(at, &v, 4);
#else
  for (int k = 0; k < 4; ++k) at[k] = static_cast<std::uint8_t>(v >> (8 * k));
#endif
}

class Writer {
 public:
  void u8(std::uint8_t v) { *bytes_.grow_by(1) = v; }
  void u32(std::uint32_t v) { put_u32(bytes_.grow_by(4), v); }
  void text(Str s) {
    if (s.size() > 0xFFFFFFFFu) throw InternalError("a text is too long for the buffer format");
    u32(static_cast<std::uint32_t>(s.size()));
    copy_bytes(bytes_.grow_by(s.size()), s.data(), s.size());
  }
  void tag(Tag t) { u8(static_cast<std::uint8_t>(t)); }
  Vec<std::uint8_t> take() { return move(bytes_); }

 private:
  Vec<std::uint8_t> bytes_;
};

void write_section(Writer& w, const TokenStream& ts) {
  for (const Token& t : ts) {
    switch (t.kind) {
      case Kind::Ident: w.tag(Tag::Ident); w.text(t.text); break;
      case Kind::Literal: w.tag(Tag::Literal); w.text(t.text); break;
      case Kind::Punct:
        w.tag(Tag::Punct);
        w.u8(static_cast<std::uint8_t>(t.ch));
        w.u8(t.spacing == Spacing::Joint ? 1 : 0);
        break;
      case Kind::Open: w.tag(Tag::Open); w.u8(static_cast<std::uint8_t>(t.delim)); break;
      case Kind::Close: w.tag(Tag::Close); break;
    }
  }
}

[[noreturn]] void unbalanced() { throw InternalError("the expansion is not a balanced token stream"); }

// Throws unless the leaf `t` can be sent.
void check_leaf(const Token& t) {
  switch (t.kind) {
    case Kind::Ident:
      if (!t.text.ident()) throw InternalError(concat({"invalid identifier `", t.text, "`"}));
      return;
    case Kind::Literal:
      if (t.text.empty() || !t.text.utf8()) throw InternalError("invalid literal");
      return;
    case Kind::Punct:
      if (!is_punct_char(t.ch)) throw InternalError("invalid punctuation character");
      if (t.spacing != Spacing::Alone && t.spacing != Spacing::Joint) throw InternalError("invalid spacing");
      return;
    default:
      throw InternalError("invalid token kind");
  }
}

[[noreturn]] TESSEL_NOINLINE void refuse(const Token& t) {
  check_leaf(t);
  throw InternalError("invalid token");
}

// True when `t` is exactly the compiler's token it names (for an Open: the
// delimiter token and the group's length; the content is checked apart).
bool same_as_original(const Token& t, const Vec<Original>& table) {
  if (t.origin >= table.size() || t.span != t.origin + 1) return false;
  const Original& o = table[t.origin];
  if (o.kind != t.kind) return false;
  switch (t.kind) {
    case Kind::Ident:
    case Kind::Literal: return o.text == t.text;
    case Kind::Punct: return o.ch == t.ch && o.spacing == t.spacing;
    case Kind::Open: return o.delim == t.delim && o.skip == t.skip;
    case Kind::Close: return o.delim == t.delim;
  }
  return false;
}

// Checks that the Close at `i` ends the innermost group of `open`, and takes
// that group off; returns where it starts.
std::size_t close_group(const TokenStream& out, Vec<std::size_t>& open, std::size_t i) {
  if (open.empty()) unbalanced();
  const std::size_t at = open.back();
  if (out[at].delim != out[i].delim || out[at].skip != i - at) unbalanced();
  open.pop_back();
  return at;
}

bool is_fresh_leaf(const Token& t) { return t.span == kCallSite && t.kind <= Kind::Literal; }

// How a token (a whole tree for an Open) may be sent: as ORIG, or inside a
// TEXT run. A Close has neither flag.
constexpr std::uint8_t kSendOrig = 1;
constexpr std::uint8_t kSendText = 2;

// Checks every token of `out` but the new call-site leaves (the encoder
// checks those as it writes them) and the nesting, and sets the flags of each
// token; throws on a fault. Returns a bound of the bytes the output takes.
//
// A tree is sent as ORIG when each of its tokens is the original it names
// and their origins follow one another; it may go as text when each of its
// tokens but the Closes is a new call-site token and it holds no invisible
// group. Both are known for a group at its Close, from the run of original
// tokens that ends there and from the last token that cannot be text.
std::size_t plan_tokens(const TokenStream& out, const Vec<Original>& table, std::uint8_t* flags) {
  const std::size_t n = out.size();
  const std::size_t table_size = table.size();
  // Each token takes at most 9 bytes and its text in the output: as a token
  // of its own, or printed with a blank (a TEXT run's head is less than the
  // 9 bytes of its first token).
  std::size_t bound = 9 * n;
  // Tokens [same_from, i) are originals with consecutive origins; a next
  // original continues them if its origin is `next_origin`.
  std::size_t same_from = 0;
  std::uint32_t next_origin = kNoOrigin;
  std::size_t plain_end = 0;  // one past the last token that cannot be text
  Vec<std::size_t> open;      // the groups not yet closed
  open.reserve(32);           // deeper nesting is rare
  const Token* const toks = out.tokens().data();
  for (std::size_t i = 0; i < n; ++i) {
    if (is_fresh_leaf(toks[i])) {
      // The common case, most often many in a row: text, and never originals.
      do {
        bound += toks[i].text.size();
        flags[i] = kSendText;
      } while (++i < n && is_fresh_leaf(toks[i]));
      same_from = i;
      if (i == n) break;
    }
    const Token& t = toks[i];
    bound += t.text.size();
    if (t.span == kCallSite && (t.kind == Kind::Open || t.kind == Kind::Close)) {
      // A new call-site delimiter: no original either.
      if (static_cast<std::uint8_t>(t.delim) > 3) throw InternalError("invalid delimiter");
      same_from = i + 1;
      if (t.kind == Kind::Open) {
        open.push_back(i);
        if (t.delim == Delim::None) plain_end = i + 1;
      } else {
        const std::size_t at = close_group(out, open, i);
        flags[at] = plain_end <= at ? kSendText : 0;
        flags[i] = 0;
      }
      continue;
    }
    if (t.span > table_size) throw InternalError("a token has an unknown span");
    if (t.kind == Kind::Open || t.kind == Kind::Close) {
      if (static_cast<std::uint8_t>(t.delim) > 3) throw InternalError("invalid delimiter");
    } else {
      check_leaf(t);
    }
    const std::size_t at = t.kind == Kind::Close ? close_group(out, open, i) : 0;
    const bool same = t.origin != kNoOrigin && same_as_original(t, table);
    if (!same || t.origin != next_origin) same_from = same ? i : i + 1;
    next_origin = same ? t.origin + 1 : kNoOrigin;
    if (t.kind == Kind::Open) {
      open.push_back(i);
      plain_end = i + 1;  // from the compiler: no text
    } else if (t.kind == Kind::Close) {
      flags[at] = static_cast<std::uint8_t>((same_from <= at ? kSendOrig : 0) | (plain_end <= at ? kSendText : 0));
      flags[i] = 0;
    } else {
      flags[i] = same ? kSendOrig : 0;
      plain_end = i + 1;
    }
  }
  if (!open.empty()) unbalanced();
  return bound;
}

// Checks the tokens of `out` one after the other, all of them, with the
// nesting; throws at the first fault. Run once the plan has found one, so
// that the fault named is the first in the stream.
TESSEL_NOINLINE void check_in_order(const TokenStream& out, std::size_t table_size) {
  Vec<std::size_t> open;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const Token& t = out[i];
    if (t.span > table_size) throw InternalError("a token has an unknown span");
    if (t.kind == Kind::Open || t.kind == Kind::Close) {
      if (static_cast<std::uint8_t>(t.delim) > 3) throw InternalError("invalid delimiter");
    } else {
      check_leaf(t);
    }
    if (t.kind == Kind::Open) open.push_back(i);
    if (t.kind != Kind::Close) continue;
    if (open.empty()) unbalanced();
    const Token& o = out[open.back()];
    if (o.delim != t.delim || o.skip != i - open.back()) unbalanced();
    open.pop_back();
  }
  if (!open.empty()) unbalanced();
}

std::size_t plan_output(const TokenStream& out, const Vec<Original>& table, std::uint8_t* flags) {
  try {
    return plan_tokens(out, table, flags);
  } catch (const InternalError&) {
    check_in_order(out, table.size());
    throw;
  }
}

// Writes the output buffer of a planned stream through a cursor, into room
// for the bound of its plan.
class Encoder {
 public:
  Encoder(const TokenStream& out, const std::uint8_t* flags, std::uint8_t* at, std::size_t text_min_tokens)
      : out_(out), flags_(flags), start_(at), at_(at), text_min_tokens_(text_min_tokens) {}

  // Writes every token; returns the bytes written.
  std::size_t run() {
    for (std::size_t i = 0; i < out_.size();) {
      const Token& t = out_[i];
      if (flags_[i] & kSendOrig) {
        orig(t.origin);
        i = out_.tree_end(i);
      } else if (flags_[i] & kSendText) {
        i = text_run(i);
      } else {
        token(t);
        ++i;
      }
    }
    return static_cast<std::size_t>(at_ - start_);
  }

  // Turns every ORIG of a tree that is handed back again later into COPY.
  void mark_copies(std::size_t table_size) {
    if (origs_.empty()) return;
    Vec<std::uint8_t> later(table_size);
    for (std::size_t i = origs_.size(); i-- > 0;) {
      std::uint8_t* at = start_ + origs_[i];
      std::uint32_t origin = 0;
      for (int k = 3; k >= 0; --k) origin = (origin << 8) | at[1 + k];
      if (later[origin]) at[0] = static_cast<std::uint8_t>(Op::Copy);
      later[origin] = 1;
    }
  }

 private:
  const TokenStream& out_;
  const std::uint8_t* flags_;
  std::uint8_t* start_;
  std::uint8_t* at_;
  std::size_t text_min_tokens_;
  Vec<std::size_t> origs_;  // offsets of the ORIG ops written

  void orig(std::uint32_t origin) {
    if (origs_.empty()) origs_.reserve(32);
    origs_.push_back(static_cast<std::size_t>(at_ - start_));
    at_[0] = static_cast<std::uint8_t>(Op::Orig);
    put_u32(at_ + 1, origin);
    at_ += 5;
  }

  // Writes a checked token as an op of its own.
  void token(const Token& t) {
    switch (t.kind) {
      case Kind::Ident:
      case Kind::Literal: {
        const std::size_t n = t.text.size();  // below 2^30: fits the length field
        at_[0] = static_cast<std::uint8_t>(t.kind == Kind::Ident ? Op::Ident : Op::Literal);
        put_u32(at_ + 1, t.span);
        put_u32(at_ + 5, static_cast<std::uint32_t>(n));
        copy_word(at_ + 9, t.text.data(), n);
        at_ += 9 + n;
        break;
      }
      case Kind::Punct:
        at_[0] = static_cast<std::uint8_t>(Op::Punct);
        at_[1] = static_cast<std::uint8_t>(t.ch);
        at_[2] = t.spacing == Spacing::Joint ? 1 : 0;
        put_u32(at_ + 3, t.span);
        at_ += 7;
        break;
      case Kind::Open:
        at_[0] = static_cast<std::uint8_t>(Op::Open);
        at_[1] = static_cast<std::uint8_t>(t.delim);
        put_u32(at_ + 2, t.span);
        at_ += 6;
        break;
      case Kind::Close: *at_++ = static_cast<std::uint8_t>(Op::Close); break;
    }
  }

  // Writes the run of text trees that starts at `i`; returns the index after
  // it. The run is printed as it is found; trailing joint punctuation then
  // goes out token by token, and so does a run too short for TEXT.
  std::size_t text_run(std::size_t i) {
    const Token* const toks = out_.tokens().data();
    const std::size_t n = out_.size();
    std::uint8_t* const head = at_;
    std::uint8_t* at = head + 5;
    TokenPrinter printer;
    std::size_t cut = i;  // one past the last token that is not joint
    std::uint8_t* cut_at = at;
    std::size_t depth = 0;
    std::size_t k = i;
    for (; k < n; ++k) {
      const Token& t = toks[k];
      // Between trees, a tree that is no text ends the run (so does the
      // Close of the enclosing group); a text group holds text only.
      if (depth == 0 && !(flags_[k] & kSendText)) break;
      switch (t.kind) {
        case Kind::Ident:
          if (!t.text.ident()) refuse(t);
          at = printer.ident(at, t.text);
          break;
        case Kind::Literal:
          if (t.text.empty() || !t.text.utf8()) refuse(t);
          at = printer.literal(at, t.text);
          break;
        case Kind::Punct: {
          const unsigned sort = TokenPrinter::punct_sort(t.ch);
          if (sort == 0 || static_cast<std::uint8_t>(t.spacing) > 1) refuse(t);
          at = printer.punct(at, t.ch, sort, t.spacing);
          if (t.spacing == Spacing::Joint) continue;
          break;
        }
        case Kind::Open:
          at = printer.open(at, t.delim);
          ++depth;
          break;
        case Kind::Close:
          at = printer.close(at, t.delim);
          --depth;
          break;
      }
      cut = k + 1;
      cut_at = at;
    }
    if (cut == i || cut - i < text_min_tokens_) {
      cut = i;
    } else {
      const auto size = static_cast<std::size_t>(cut_at - head - 5);
      if (size > 0xFFFFFFFFu) throw InternalError("a text is too long for the buffer format");
      head[0] = static_cast<std::uint8_t>(Op::Text);
      put_u32(head + 1, static_cast<std::uint32_t>(size));
      at_ = cut_at;
    }
    for (std::size_t j = cut; j < k; ++j) token(toks[j]);
    return k;
  }
};

String sanitized(Str what) {
  String s;
  for (std::size_t i = 0; i < what.size();) {
    const std::size_t n = utf8_sequence(what, i);
    s.append(n ? what.substr(i, n) : "?");
    i += n ? n : 1;
  }
  return s;
}

Opt<Vec<std::uint8_t>> fail(const char* what) noexcept {
  try {
    return internal_error(what);
  } catch (...) {
    return kNoValue;
  }
}

}  // namespace

Result<Input> decode_input(Bytes bytes) {
  Reader header(bytes, 0, bytes.size());
  std::uint32_t item_len = 0;
  if (!header.u32(item_len)) return error_at(kCallSite, "malformed input: no header");
  if (item_len > bytes.size() - 4) return error_at(kCallSite, "malformed input: item section too long");
  Input in;
  Reader item(bytes, 4, 4 + std::size_t{item_len});
  String fault = SectionReader(item, in.item, in.table).read();
  if (fault.empty()) {
    Reader attr(bytes, 4 + std::size_t{item_len}, bytes.size());
    fault = SectionReader(attr, in.attr, in.table).read();
  }
  if (!fault.empty()) return error_at(kCallSite, "malformed input: " + fault);
  return in;
}

Vec<std::uint8_t> encode_input(const TokenStream& item, const TokenStream& attr) {
  Writer w;
  w.u32(std::uint32_t{0});
  write_section(w, item);
  Vec<std::uint8_t> bytes = w.take();
  const std::size_t item_len = bytes.size() - 4;
  for (int k = 0; k < 4; ++k) bytes[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(item_len >> (8 * k));
  Writer rest;
  write_section(rest, attr);
  const Vec<std::uint8_t> tail = rest.take();
  bytes.append(tail.begin(), tail.end());
  return bytes;
}

Vec<std::uint8_t> encode_output(const TokenStream& out, const Vec<Original>& table,
                                        std::size_t text_min_tokens) {
  Vec<std::uint8_t> flags;
  std::uint8_t* const plan = flags.grow_by(out.size());
  const std::size_t bound = plan_output(out, table, plan);
  // Room for the bound at once: the writing then checks no room.
  Vec<std::uint8_t> bytes;
  Encoder encoder(out, plan, bytes.room(bound), text_min_tokens);
  bytes.grown_to(encoder.run());
  encoder.mark_copies(table.size());
  return bytes;
}

Vec<std::uint8_t> internal_error(Str what) {
  TextScope texts;  // also after a failed call, whose own scope has ended
  const Error e = error_at(kCallSite, "internal error in tessel-derive: " + sanitized(what));
  // Built token by token: this answer must not depend on the compiler's lexer.
  return encode_output(to_compile_error(e), {}, static_cast<std::size_t>(-1));
}

Opt<Vec<std::uint8_t>> run(Bytes input, const Body& body,
                                             std::size_t text_min_tokens) noexcept {
  try {
    // Texts made during the call live until the output is encoded.
    TextScope texts;
    Result<Input> in = decode_input(input);
    if (!in) return internal_error(in.error().message);
    StackScope scope;
    const TokenStream out = body(move(in->attr), move(in->item));
    return encode_output(out, in->table, text_min_tokens);
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  } catch (const std::exception& e) {
    return fail(e.what());
  } catch (...) {
    return fail("unknown exception");
  }
}

}  // namespace tessel::bridge

extern "C" int tessel_core_expand(std::uint32_t macro, const std::uint8_t* input, std::size_t input_len,
                                  std::uint8_t** output, std::size_t* output_len) noexcept {
  using namespace tessel;
  if (output == nullptr || output_len == nullptr) return 2;
  *output = nullptr;
  *output_len = 0;
  Opt<Vec<std::uint8_t>> bytes;
  try {
    if (input == nullptr && input_len != 0) {
      bytes = bridge::internal_error("malformed input: no buffer");
    } else {
      const auto which = static_cast<Macro>(macro);
      bytes = bridge::run(Bytes(input, input_len), [which](TokenStream attr, TokenStream item) {
        return expand(which, move(attr), move(item));
      });
    }
  } catch (...) {
    bytes.reset();
  }
  if (!bytes) return 1;
  // The answer's own storage goes to the caller: `tessel_core_free` frees it.
  const std::size_t len = bytes->size();
  std::uint8_t* p = bytes->release();
  if (p == nullptr) p = static_cast<std::uint8_t*>(std::malloc(1));
  if (p == nullptr) return 1;
  *output = p;
  *output_len = len;
  return 0;
}

extern "C" void tessel_core_free(std::uint8_t* output, std::size_t) noexcept { tessel::free_storage(output); }
