#include "quote.hpp"

#include <cstdint>
#if defined(_MSC_VER) && !defined(__clang__)
#include <atomic>  // no __atomic builtins there
#endif

#include "errors.hpp"
#include "lexer.hpp"

namespace tessel {
namespace {

const Var* find(std::initializer_list<Var> vars, Str name) {
  for (const Var& v : vars) {
    if (v.name == name) return &v;
  }
  return nullptr;
}

// A lexed template (every token with the call site's span), and for each
// position the next one at which `#` starts an interpolation or a repetition
// (the template's size when none follows) and the end of the whole trees that
// can be copied from there before that position or the end of the group.
struct Lexed {
  TokenStream tokens;
  Vec<std::uint32_t> next_special;
  Vec<std::uint32_t> plain_end;
};

// The output handles of the groups opened and not yet closed: templates
// nest a few groups deep, so the first ones are kept off the heap.
class OpenGroups {
 public:
  std::size_t size() const { return n_; }
  std::size_t back() const { return n_ <= kInline ? inline_[n_ - 1] : more_.back(); }
  void push_back(std::size_t handle) {
    if (n_ < kInline) {
      inline_[n_] = handle;
    } else {
      more_.push_back(handle);
    }
    ++n_;
  }
  void pop_back() {
    if (n_ > kInline) more_.pop_back();
    --n_;
  }

 private:
  static constexpr std::size_t kInline = 16;
  std::size_t inline_[kInline];
  Vec<std::size_t> more_;
  std::size_t n_ = 0;
};

// Expands a lexed template into `out`. `element` selects the element of
// list variables inside a repetition (none outside one).
class Expander {
 public:
  Expander(const Lexed& tmpl, std::initializer_list<Var> vars, SpanId span)
      : t_(tmpl.tokens), next_(tmpl.next_special), plain_end_(tmpl.plain_end), vars_(vars), span_(span) {}

  void expand(TokenStream& out, std::size_t from, std::size_t to, std::size_t element, bool in_rep) {
    const std::size_t base = open_.size();  // groups opened in this range lie above
    for (std::size_t i = from; i < to;) {
      const std::size_t stop = next_[i] < to ? next_[i] : to;
      if (i < stop) {
        i = copy_plain(out, i, base);
        continue;
      }
      const Token& next = t_[i + 1];
      if (next.kind == Kind::Ident) {
        interpolate(out, next.text, element, in_rep);
        i += 2;
      } else {
        i = repetition(out, i + 1, to) + 1;
      }
    }
    if (open_.size() != base) throw InternalError("template group left open");
  }

  // The number of tokens that `expand` adds for the same range, so that the
  // output is reserved once; costs one step per interpolation and one size
  // per interpolated value.
  std::size_t measure(std::size_t from, std::size_t to, std::size_t element, bool in_rep) const {
    std::size_t n = 0;
    for (std::size_t i = from; i < to;) {
      const std::size_t stop = next_[i] < to ? next_[i] : to;
      if (i < stop) {
        n += stop - i;  // each plain token gives one
        i = stop;
        continue;
      }
      const Token& next = t_[i + 1];
      if (next.kind == Kind::Ident) {
        n += value_size(next.text, element, in_rep);
        i += 2;
        continue;
      }
      const std::size_t body_end = i + 1 + next.skip;
      const bool separated = body_end + 1 < to && !t_[body_end + 1].is_punct('*');
      const std::size_t count = repetition_count(i + 2, body_end);
      for (std::size_t e = 0; e < count; ++e) n += (e > 0 && separated) + measure(i + 2, body_end, e, true);
      i = body_end + 2 + separated;
    }
    return n;
  }

 private:
  const TokenStream& t_;
  const Vec<std::uint32_t>& next_;
  const Vec<std::uint32_t>& plain_end_;
  std::initializer_list<Var> vars_;
  SpanId span_;
  OpenGroups open_;
  struct Memo {
    const char* key = nullptr;
    const Var* var = nullptr;
  };
  static constexpr std::size_t kMemo = 8;
  mutable Memo memo_[kMemo];

  // Copies the plain tokens from `i` up to `stop`: whole trees in one step
  // (their groups hold no interpolation, so their shape is the template's),
  // and token by token the delimiters of groups that do. Returns where it ended.
  // The trees end before `stop`: a repetition's body ends with its group.
  std::size_t copy_plain(TokenStream& out, std::size_t i, std::size_t base) {
    const std::size_t k = plain_end_[i];
    if (k == i) {
      copy_token(out, t_[i], base);
      return i + 1;
    }
    const std::size_t first = out.size();
    out.append(t_, i, k);
    if (span_ != kCallSite) {
      const SpanId span = span_;
      Token* p = &out[first];
      for (Token* const end = p + (k - i); p != end; ++p) p->span = span;
    }
    return k;
  }

  void copy_token(TokenStream& out, const Token& tok, std::size_t base) {
    if (tok.kind == Kind::Open) {
      open_.push_back(out.open(tok.delim, span_));
    } else if (tok.kind == Kind::Close) {
      if (open_.size() == base) throw InternalError("template group closed twice");
      out.close(open_.back(), span_);
      open_.pop_back();
    } else {
      Token copy = tok;
      copy.span = span_;
      out.push(move(copy));
    }
  }

  // `name` is the text of a template token, so its address stands for it:
  // the variables found are remembered by address, as measuring and then
  // expanding look up the same ones.
  const Var& var(Str name) const {
    Memo& m = memo_[(reinterpret_cast<std::uintptr_t>(name.data()) >> 3) % kMemo];
    if (m.key == name.data()) return *m.var;
    const Var* v = find(vars_, name);
    if (!v) throw InternalError(concat({"template names unknown variable #", name}));
    m = Memo{name.data(), v};
    return *v;
  }

  // The list element that `#name` stands for inside a repetition.
  const TokenStream& element_of(const Var& v, std::size_t element, bool in_rep) const {
    if (!in_rep) throw InternalError(concat({"list variable #", v.name, " outside a repetition"}));
    return (*v.many)[element];
  }

  std::size_t value_size(Str name, std::size_t element, bool in_rep) const {
    const Var& v = var(name);
    if (v.token) return 1;
    if (v.one) return v.one->size();
    if (v.slice) return v.slice->size();
    if (v.pieces) return v.pieces->size();
    return element_of(v, element, in_rep).size();
  }

  void interpolate(TokenStream& out, Str name, std::size_t element, bool in_rep) {
    const Var& v = var(name);
    if (v.token) {
      out.push(*v.token);
    } else if (v.one) {
      out.append(*v.one);
    } else if (v.slice) {
      out.append(*v.slice->stream, v.slice->from, v.slice->to);
    } else if (v.pieces) {
      for (const TokenStream& part : v.pieces->parts) out.append(part);
    } else {
      out.append(element_of(v, element, in_rep));
    }
  }

  // `group` indexes the `(` of `#(...)`; returns the index of the last token
  // of the repetition (its `*`).
  std::size_t repetition(TokenStream& out, std::size_t group, std::size_t to) {
    const std::size_t body_end = group + t_[group].skip;  // the `)`
    std::size_t star = body_end + 1;
    const Token* separator = nullptr;
    if (star < to && !t_[star].is_punct('*')) {
      separator = &t_[star];
      ++star;
    }
    if (star >= to || !t_[star].is_punct('*')) throw InternalError("repetition without `*`");
    const std::size_t count = repetition_count(group + 1, body_end);
    for (std::size_t e = 0; e < count; ++e) {
      if (e > 0 && separator) {
        Token sep = *separator;
        sep.span = span_;
        sep.spacing = Spacing::Alone;
        out.push(move(sep));
      }
      expand(out, group + 1, body_end, e, true);
    }
    return star;
  }

  // All list variables inside a repetition must have the same length.
  std::size_t repetition_count(std::size_t from, std::size_t to) const {
    std::size_t count = 0;
    bool seen = false;
    for (std::size_t i = from; i + 1 < to; ++i) {
      if (!t_[i].is_punct('#') || t_[i + 1].kind != Kind::Ident) continue;
      const Var& v = var(t_[i + 1].text);
      if (!v.many) continue;
      if (seen && v.many->size() != count) throw InternalError("repetition over lists of different lengths");
      count = v.many->size();
      seen = true;
    }
    if (!seen) throw InternalError("repetition names no list");
    return count;
  }
};

}  // namespace

namespace {

// Lexed templates, shared by every call and every thread of the process.
// Entries hold constant data only (spans are applied when a template is
// expanded) and are never freed or changed once published, so readers need no
// lock: each bucket is a list that only grows at its head. Two threads that
// lex the same new template at once both publish it; the second copy is
// harmless. Templates are string literals, known by their address: the
// cache holds at most one entry per literal of the program.
struct CachedTemplate {
  Str text;
  Lexed lexed;
  const CachedTemplate* next = nullptr;
  TextArena texts;  // the tokens' texts, kept as long as the entry
};

Vec<std::uint32_t> next_specials(const TokenStream& t) {
  Vec<std::uint32_t> next(t.size() + 1);
  next[t.size()] = static_cast<std::uint32_t>(t.size());
  for (std::size_t i = t.size(); i-- > 0;) {
    const bool special = t[i].is_punct('#') && i + 1 < t.size() &&
                         (t[i + 1].kind == Kind::Ident || t[i + 1].is_open(Delim::Paren));
    next[i] = special ? static_cast<std::uint32_t>(i) : next[i + 1];
  }
  return next;
}

// From each position, whole trees are taken while they end at or before the
// next `#` that starts an interpolation or repetition; a closing delimiter
// ends the run. A tree that ends before that `#` continues the run of the
// tree after it, which has the same next `#`.
Vec<std::uint32_t> plain_ends(const TokenStream& t, const Vec<std::uint32_t>& next) {
  Vec<std::uint32_t> ends(t.size() + 1);
  ends[t.size()] = static_cast<std::uint32_t>(t.size());
  for (std::size_t i = t.size(); i-- > 0;) {
    const std::size_t end = t.tree_end(i);
    if (t[i].kind == Kind::Close || end > next[i]) {
      ends[i] = static_cast<std::uint32_t>(i);
    } else {
      ends[i] = end == next[i] ? static_cast<std::uint32_t>(end) : ends[end];
    }
  }
  return ends;
}

constexpr std::size_t kBuckets = 256;
// Lists of entries, read without a lock: an entry is complete before it is
// published at the head of its list, and entries are never removed.
const CachedTemplate* g_templates[kBuckets];

#if defined(_MSC_VER) && !defined(__clang__)
const CachedTemplate* load_head(const CachedTemplate* const& bucket) {
  return std::atomic_ref<const CachedTemplate* const>(bucket).load(std::memory_order_acquire);
}
bool publish(const CachedTemplate*& bucket, const CachedTemplate*& head, const CachedTemplate* entry) {
  return std::atomic_ref<const CachedTemplate*>(bucket).compare_exchange_weak(head, entry, std::memory_order_release,
                                                                               std::memory_order_acquire);
}
#else
const CachedTemplate* load_head(const CachedTemplate* const& bucket) {
  return __atomic_load_n(&bucket, __ATOMIC_ACQUIRE);
}

// Makes `entry` the head if the head is still `head`; otherwise updates `head`.
bool publish(const CachedTemplate*& bucket, const CachedTemplate*& head, const CachedTemplate* entry) {
  return __atomic_compare_exchange_n(&bucket, &head, entry, true, __ATOMIC_RELEASE, __ATOMIC_ACQUIRE);
}
#endif

std::size_t bucket_of(Str text) {
  const auto at = reinterpret_cast<std::uintptr_t>(text.data());
  return static_cast<std::size_t>((at ^ (at >> 8) ^ (at >> 16)) % kBuckets);
}

const Lexed& lexed_template(Str tmpl) {
  const CachedTemplate*& bucket = g_templates[bucket_of(tmpl)];
  const CachedTemplate* head = load_head(bucket);
  for (const CachedTemplate* e = head; e; e = e->next) {
    if (e->text.data() == tmpl.data() && e->text.size() == tmpl.size()) return e->lexed;
  }
  auto* entry = new CachedTemplate{tmpl, {}, head, {}};
  {
    UseArena use(entry->texts);
    auto lexed = lex(tmpl);
    if (!lexed) {
      delete entry;
      throw InternalError(concat({"template does not lex: ", lexed.error().message}));
    }
    entry->lexed.tokens = move(*lexed);
    entry->lexed.next_special = next_specials(entry->lexed.tokens);
    entry->lexed.plain_end = plain_ends(entry->lexed.tokens, entry->lexed.next_special);
  }
  while (!publish(bucket, head, entry)) {
    entry->next = head;
  }
  return entry->lexed;
}

// Grows `out` at least geometrically, so that appending in many steps stays
// linear while one expansion reallocates at most once.
void reserve_for(TokenStream& out, std::size_t more) {
  const std::size_t need = out.size() + more;
  if (need > out.capacity()) out.reserve(need > 2 * out.capacity() ? need : 2 * out.capacity());
}

}  // namespace

void quote_into(TokenStream& out, Template tmpl, std::initializer_list<Var> vars, SpanId span) {
  const Lexed& lexed = lexed_template(tmpl.text());
  Expander expander(lexed, vars, span);
  const std::size_t n = lexed.tokens.size();
  reserve_for(out, expander.measure(0, n, 0, false));
  expander.expand(out, 0, n, 0, false);
}

TokenStream quote(Template tmpl, std::initializer_list<Var> vars, SpanId span) {
  TokenStream out;
  quote_into(out, tmpl, vars, span);
  return out;
}

std::size_t Pieces::size() const {
  std::size_t n = 0;
  for (const TokenStream& part : parts) n += part.size();
  return n;
}

TokenStream Pieces::joined() const {
  TokenStream out;
  out.reserve(size());
  for (const TokenStream& part : parts) out.append(part);
  return out;
}

TokenStream one(Token t) {
  TokenStream out;
  out.push(move(t));
  return out;
}

String string_literal(Str value) {
  static const char* const kHex = "0123456789abcdef";
  String out;
  out.reserve(value.size() + 2);
  out += '"';
  std::size_t plain = 0;  // start of the run of characters kept as they are
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    const auto u = static_cast<unsigned char>(c);
    const bool kept = u >= 0x20 && u != 0x7f && c != '"' && c != '\\';
    if (kept) continue;
    out.append(value.substr(plain, i - plain));
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        out += "\\x";
        out += kHex[u >> 4];
        out += kHex[u & 15];
    }
  }
  out.append(value.substr(plain));
  out += '"';
  return out;
}

String raw_string_literal(Str value) {
  String hashes;
  while (value.find("\"" + hashes) != Str::npos) hashes += '#';
  return concat({"r", hashes, "\"", value, "\"", hashes});
}

Token lit_str(Str value, SpanId span) { return make_literal(string_literal(value), span); }
Token lit_raw_str(Str value, SpanId span) { return make_literal(raw_string_literal(value), span); }
// Numbers are written on the stack: generators make several per field.
Token lit_suffixed(std::uint64_t value, Str suffix, SpanId span) {
  char buf[64];
  if (suffix.size() > sizeof buf - 20) return make_literal(decimal(value) + String(suffix), span);
  std::size_t n = write_decimal(buf, value);
  for (const char c : suffix) buf[n++] = c;
  return make_literal(Str(buf, n), span);
}
Token lit_unsuffixed(std::uint64_t value, SpanId span) { return lit_suffixed(value, "", span); }

}  // namespace tessel
