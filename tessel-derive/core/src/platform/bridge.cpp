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
  void reserve(std::size_t n) { bytes_.reserve(n); }
  // `n` more bytes at the end, to be written by the caller.
  std::uint8_t* room(std::size_t n) { return bytes_.grow_by(n); }
  void u8(std::uint8_t v) { *bytes_.grow_by(1) = v; }
  void u32(std::uint32_t v) { put_u32(bytes_.grow_by(4), v); }
  void length(std::size_t v) {
    if (v > 0xFFFFFFFFu) throw InternalError("a text is too long for the buffer format");
    u32(static_cast<std::uint32_t>(v));
  }
  void text(Str s) {
    length(s.size());
    copy_bytes(bytes_.grow_by(s.size()), s.data(), s.size());
  }
  // The tokens [from, to) as text, printed straight into the buffer.
  void printed(const TokenStream& ts, std::size_t from, std::size_t to) {
    const std::size_t at = bytes_.size();
    u32(0);
    print_append(bytes_, ts, from, to);
    const std::size_t n = bytes_.size() - at - 4;
    if (n > 0xFFFFFFFFu) throw InternalError("a text is too long for the buffer format");
    for (int k = 0; k < 4; ++k) bytes_[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(n >> (8 * k));
  }
  void op(Op o) { u8(static_cast<std::uint8_t>(o)); }
  // Writes ORIG and remembers where, for `mark_copies`.
  void orig(std::uint32_t origin) {
    origs_.push_back(bytes_.size());
    op(Op::Orig);
    u32(origin);
  }
  // Turns every ORIG of a tree that is handed back again later into COPY.
  void mark_copies(std::size_t table_size) {
    Vec<bool> later(table_size);
    for (std::size_t i = origs_.size(); i-- > 0;) {
      const std::size_t at = origs_[i];
      std::uint32_t origin = 0;
      for (int k = 3; k >= 0; --k) origin = (origin << 8) | bytes_[at + 1 + static_cast<std::size_t>(k)];
      if (later[origin]) bytes_[at] = static_cast<std::uint8_t>(Op::Copy);
      later[origin] = true;
    }
  }
  void tag(Tag t) { u8(static_cast<std::uint8_t>(t)); }
  Vec<std::uint8_t> take() { return move(bytes_); }

 private:
  Vec<std::uint8_t> bytes_;
  Vec<std::size_t> origs_;  // offsets of the ORIG ops written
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

// Throws unless `t` can be sent (its group structure is checked apart).
void check_token(const Token& t, std::size_t table_size) {
  if (t.span > table_size) throw InternalError("a token has an unknown span");
  switch (t.kind) {
    case Kind::Ident:
      if (!t.text.ident()) throw InternalError(concat({"invalid identifier `", t.text, "`"}));
      break;
    case Kind::Punct:
      if (!is_punct_char(t.ch)) throw InternalError("invalid punctuation character");
      if (t.spacing != Spacing::Alone && t.spacing != Spacing::Joint) throw InternalError("invalid spacing");
      break;
    case Kind::Literal:
      if (t.text.empty() || !t.text.utf8()) throw InternalError("invalid literal");
      break;
    case Kind::Open:
    case Kind::Close:
      if (static_cast<std::uint8_t>(t.delim) > 3) throw InternalError("invalid delimiter");
      break;
    default:
      throw InternalError("invalid token kind");
  }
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

// Per token of the output: whether it (a whole group for an Open) is sent as
// ORIG, and whether it may go into a TEXT run (bytes, which read faster than
// packed bits).
struct Plan {
  Vec<std::uint8_t> orig;
  Vec<std::uint8_t> text;
};

// Checks every token of `out` and its nesting on the way; throws on a fault.
Plan plan_output(const TokenStream& out, const Vec<Original>& table) {
  struct Frame {
    std::size_t at;
    bool orig;  // every token so far is the original at the matching offset
    bool text;  // every token so far is a new call-site token
  };
  Plan plan{Vec<std::uint8_t>(out.size()), Vec<std::uint8_t>(out.size())};
  Vec<Frame> frames;
  const std::size_t table_size = table.size();
  for (std::size_t i = 0; i < out.size(); ++i) {
    const Token& t = out[i];
    check_token(t, table_size);
    if (t.span == kCallSite && t.kind != Kind::Open && t.kind != Kind::Close) {
      // A new call-site leaf, the common case: text, and never an original.
      plan.text[i] = 1;
      if (!frames.empty()) frames.back().orig = false;
      continue;
    }
    if (t.kind == Kind::Close) {
      if (frames.empty()) unbalanced();
      const Token& open = out[frames.back().at];
      if (open.delim != t.delim || open.skip != i - frames.back().at) unbalanced();
    }
    const bool same = t.origin != kNoOrigin && same_as_original(t, table);
    const bool fresh = t.span == kCallSite;
    if (!frames.empty()) {
      Frame& f = frames.back();
      const std::uint64_t expected = std::uint64_t{out[f.at].origin} + (i - f.at);
      if (!same || t.origin != expected) f.orig = false;
      if (!fresh && t.kind != Kind::Close) f.text = false;
    }
    if (t.kind == Kind::Open) {
      frames.push_back(Frame{i, same, fresh && t.delim != Delim::None});
    } else if (t.kind == Kind::Close) {
      const Frame f = frames.back();
      frames.pop_back();
      plan.orig[f.at] = f.orig;
      plan.text[f.at] = f.text;
      if (!frames.empty()) {
        frames.back().orig = frames.back().orig && f.orig;
        frames.back().text = frames.back().text && f.text;
      }
    } else {
      plan.orig[i] = same;
      plan.text[i] = fresh;
    }
  }
  if (!frames.empty()) unbalanced();
  return plan;
}

void write_token(Writer& w, const Token& t) {
  switch (t.kind) {
    case Kind::Ident:
    case Kind::Literal: {
      const std::size_t n = t.text.size();  // below 2^30: fits the length field
      std::uint8_t* at = w.room(9 + n);
      at[0] = static_cast<std::uint8_t>(t.kind == Kind::Ident ? Op::Ident : Op::Literal);
      put_u32(at + 1, t.span);
      put_u32(at + 5, static_cast<std::uint32_t>(n));
      copy_bytes(at + 9, t.text.data(), n);
      break;
    }
    case Kind::Punct: {
      std::uint8_t* at = w.room(7);
      at[0] = static_cast<std::uint8_t>(Op::Punct);
      at[1] = static_cast<std::uint8_t>(t.ch);
      at[2] = t.spacing == Spacing::Joint ? 1 : 0;
      put_u32(at + 3, t.span);
      break;
    }
    case Kind::Open: {
      std::uint8_t* at = w.room(6);
      at[0] = static_cast<std::uint8_t>(Op::Open);
      at[1] = static_cast<std::uint8_t>(t.delim);
      put_u32(at + 2, t.span);
      break;
    }
    case Kind::Close: w.op(Op::Close); break;
  }
}

bool is_joint(const Token& t) { return t.kind == Kind::Punct && t.spacing == Spacing::Joint; }

// Writes the run of TEXT trees that starts at `i`; returns the index after it.
std::size_t write_text_run(Writer& w, const TokenStream& out, const Plan& plan, std::size_t i,
                           std::size_t text_min_tokens) {
  std::size_t end = i;
  while (end < out.size() && out[end].kind != Kind::Close && plan.text[end]) end = out.tree_end(end);
  std::size_t cut = end;  // trailing joint punctuation goes out one by one
  while (cut > i && is_joint(out[cut - 1])) --cut;
  if (cut - i < text_min_tokens) cut = i;
  if (cut > i) {
    w.op(Op::Text);
    w.printed(out, i, cut);
  }
  for (std::size_t k = cut; k < end; ++k) write_token(w, out[k]);
  return end;
}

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
  const Plan plan = plan_output(out, table);
  Writer w;
  w.reserve(out.size() * 8);  // about what a stream of short tokens takes
  for (std::size_t i = 0; i < out.size();) {
    const Token& t = out[i];
    if (t.kind != Kind::Close && plan.orig[i]) {
      w.orig(t.origin);
      i = out.tree_end(i);
    } else if (t.kind != Kind::Close && plan.text[i]) {
      i = write_text_run(w, out, plan, i, text_min_tokens);
    } else {
      write_token(w, t);
      ++i;
    }
  }
  w.mark_copies(table.size());
  return w.take();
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
  auto* p = static_cast<std::uint8_t*>(std::malloc(bytes->empty() ? 1 : bytes->size()));
  if (p == nullptr) return 1;
  if (!bytes->empty()) std::memcpy(p, bytes->data(), bytes->size());
  *output = p;
  *output_len = bytes->size();
  return 0;
}

extern "C" void tessel_core_free(std::uint8_t* output, std::size_t) noexcept { std::free(output); }
