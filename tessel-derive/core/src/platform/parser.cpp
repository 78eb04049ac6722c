// Recursive-descent parser of struct, enum and union definitions.
//
// The parser walks the flat token stream with cursors that are bounded by the
// enclosing group, so it never looks past a closing delimiter. The stream's
// groups are checked once up front; after that every `Open` token's `skip`
// is known to land on its own `Close` inside the range being parsed. Every
// function that takes part in recursion asks `stack_low()` first and gives up
// with an error instead of exhausting the stack.
#include "parser.hpp"


#include "stack.hpp"

// The functions that recurse are kept out of line (TESSEL_NOINLINE): inlined
// into one another, each level of nesting would pay for the locals of every
// alternative.

namespace tessel {

Item::Item() = default;
Item::Item(Item&&) noexcept = default;
Item::~Item() = default;
namespace {

constexpr Str kTooDeep = "item is nested too deeply";

constexpr Str kKeywords[] = {
    "_",     "abstract", "as",       "async",  "await",  "become",  "box",   "break",   "const",
    "continue", "crate", "do",       "dyn",    "else",   "enum",    "extern", "false",  "final",
    "fn",    "for",      "if",       "impl",   "in",     "let",     "loop",  "macro",   "match",
    "mod",   "move",     "mut",      "override", "priv", "pub",     "ref",   "return",  "Self",
    "self",  "static",   "struct",   "super",  "trait",  "true",    "try",   "type",    "typeof",
    "unsafe", "unsized", "use",      "virtual", "where", "while",   "yield",
};

// Token indices are stored as `Index` (signed 32 bits) in the tree.
constexpr std::size_t kMaxTokens = 0x7FFFFFFF;  // the largest Index

// Checks that [from, to) is a sequence of whole groups whose `Open` tokens
// point at their own `Close`.
Status check_groups(const TokenStream& ts, std::size_t from, std::size_t to) {
  Vec<std::size_t> open;
  for (std::size_t i = from; i < to; ++i) {
    const Token& t = ts[i];
    if (t.kind == Kind::Open) {
      open.push_back(i);
    } else if (t.kind == Kind::Close) {
      if (open.empty()) return error_at(t.span, "unexpected closing delimiter");
      const std::size_t o = open.back();
      open.pop_back();
      if (ts[o].delim != t.delim) return error_at(t.span, "mismatched closing delimiter");
      if (ts[o].skip != i - o) return error_at(ts[o].span, "malformed group");
    }
  }
  if (!open.empty()) return error_at(ts[open.back()].span, "unclosed delimiter");
  return ok_status();
}

// A position in the stream and the end of the group (or range) it is in:
// `end` is the index of the enclosing `Close`, or one past the range.
struct Cursor {
  std::uint32_t pos = 0;
  std::uint32_t end = 0;
  bool done() const { return pos >= end; }
};

class Parser {
 public:
  Parser(Item& it, std::uint32_t from, std::uint32_t to)
      : ts_(it.tokens), types_(it.types), bound_lists_(it.bound_lists), from_(from), to_(to) {}

  const Error& error() const { return error_; }

  bool item(Item& it);
  bool whole_type(Index& out);

 private:
  // ---- token tests; `c.pos + k` is only read when below `c.end` ----
  const Token* peek(const Cursor& c, std::uint32_t k = 0) const {
    return c.pos + k < c.end ? &ts_[c.pos + k] : nullptr;
  }
  bool punct(const Cursor& c, char ch, std::uint32_t k = 0) const {
    const Token* t = peek(c, k);
    return t && t->is_punct(ch);
  }
  bool word(const Cursor& c, Str w) const {
    const Token* t = peek(c);
    return t && t->is_ident(w);
  }
  bool open(const Cursor& c, Delim d) const {
    const Token* t = peek(c);
    return t && t->is_open(d);
  }
  // `::`: a joint `:` followed by `:`.
  bool path_sep(const Cursor& c, std::uint32_t k = 0) const {
    const Token* t = peek(c, k);
    return t && t->is_punct(':') && t->spacing == Spacing::Joint && punct(c, ':', k + 1);
  }
  // A single `:`, not the start of `::`.
  bool colon(const Cursor& c) const { return punct(c, ':') && !path_sep(c); }
  bool arrow(const Cursor& c) const {
    const Token* t = peek(c);
    return t && t->is_punct('-') && t->spacing == Spacing::Joint && punct(c, '>', 1);
  }
  static bool underscore(const Token& t) { return t.is_ident("_") || t.is_punct('_'); }
  // The text of an identifier; `_` for the punctuation `_`.
  static Str word_text(const Token& t) { return t.kind == Kind::Ident ? Str(t.text) : "_"; }
  bool lifetime(const Cursor& c) const {
    const Token* n = peek(c, 1);
    return punct(c, '\'') && n && (n->kind == Kind::Ident || n->is_punct('_'));
  }
  // An identifier that can start or continue a path.
  static bool segment_word(const Token& t) {
    if (t.kind != Kind::Ident) return false;
    return !is_keyword(t.text) || t.text == "Self" || t.text == "self" || t.text == "super" ||
           t.text == "crate";
  }
  bool path_start(const Cursor& c) const {
    const Token* t = peek(c);
    return t && (segment_word(*t) || path_sep(c));
  }
  std::uint32_t tree_end(std::uint32_t i) const { return static_cast<std::uint32_t>(ts_.tree_end(i)); }
  Cursor inside(std::uint32_t open_at) const { return Cursor{open_at + 1, open_at + ts_[open_at].skip}; }
  // Steps into invisible groups that make up the whole content.
  void unwrap_invisible(Cursor& in) const {
    while (open(in, Delim::None) && tree_end(in.pos) == in.end) in = inside(in.pos);
  }

  // ---- errors; each returns false. Kept out of line so that no recursive
  // frame holds their temporaries. ----
  TESSEL_NOINLINE bool fail_at(std::uint32_t i, Str message) {
    error_ = error_at(ts_[i].span, String(message));
    return false;
  }
  SpanId end_span(const Cursor& c) const {
    if (c.end < to_) return ts_[c.end].span;  // the enclosing group's closing delimiter
    return to_ > from_ ? ts_[to_ - 1].span : kCallSite;
  }
  TESSEL_NOINLINE bool expected(const Cursor& c, Str what) {
    if (c.done()) {
      error_ = error_at(end_span(c), concat({"unexpected end of input, expected ", what}));
      return false;
    }
    error_ = error_at(ts_[c.pos].span, concat({"expected ", what}));
    return false;
  }
  bool unexpected(const Cursor& c) { return fail_at(c.pos, "unexpected token"); }
  TESSEL_NOINLINE bool too_deep(const Cursor& c) {
    error_ = error_at(c.done() ? end_span(c) : ts_[c.pos].span, String(kTooDeep));
    return false;
  }
  bool expect_punct(Cursor& c, char ch) {
    if (!punct(c, ch)) return expected(c, concat({"`", Str(&ch, 1), "`"}));
    ++c.pos;
    return true;
  }

  // ---- items ----
  bool outer_attrs(Cursor& c, Vec<Attribute>& out);
  bool attribute(Cursor& c, Attribute& a);
  bool meta(Cursor& in, Attribute& a);
  bool visibility(Cursor& c, Visibility& v);
  bool pub_visibility(Cursor& c);
  bool restricted(std::uint32_t open_at) const;
  bool restriction(Cursor& in);
  bool item_keyword(Cursor& c, Item& it);
  bool name(Cursor& c, std::uint32_t& out);
  bool expected_ident(const Cursor& c);
  bool struct_body(Cursor& c, Item& it);
  bool enum_body(Cursor& c, Item& it);
  bool union_body(Cursor& c, Item& it);
  bool named_fields(Cursor& c, Fields& f);
  bool tuple_fields(Cursor& c, Fields& f);
  bool field_head(Cursor& c, Field& f);
  bool variants(Cursor& c, Item& it);
  bool variant(Cursor& c, Variant& v);
  bool discriminant(Cursor& c, Range& out);

  // ---- generics ----
  bool generics(Cursor& c, Generics& g);
  bool generic_param(Cursor& c, GenericParam& p);
  bool type_param(Cursor& c, GenericParam& p);
  bool const_param(Cursor& c, GenericParam& p);
  bool const_start(const Cursor& c) const;
  bool const_value(Cursor& c, Range& out);
  void lifetime_bounds(Cursor& c, Vec<TypeBound>& out);
  bool bound_lifetimes(Cursor& c, Range& out);
  bool optional_where(Cursor& c, Generics& g);
  bool where_clause(Cursor& c, Generics& g);
  bool predicate(Cursor& c, WherePredicate& p);

  // ---- bounds ----
  bool bound_start(const Cursor& c) const;
  bool bounds(Cursor& c, Vec<TypeBound>& out, bool plus);
  bool bound(Cursor& c, TypeBound& b);
  bool trait_bound(Cursor& c, TypeBound& b);

  // ---- types ----
  Index add_type(TypeKind kind, std::uint32_t begin);
  void finish(Index t, const Cursor& c) { types_[static_cast<std::size_t>(t)].range.end = c.pos; }
  Type& node(Index t) { return types_[static_cast<std::size_t>(t)]; }
  bool type(Cursor& c, bool plus, Index& out);
  bool group_type(Cursor& c, Index& out);
  bool paren_type(Cursor& c, Index& out);
  bool bracket_type(Cursor& c, Index& out);
  bool invisible_type(Cursor& c, Index& out);
  bool punct_type(Cursor& c, Index& out);
  bool word_type(Cursor& c, bool plus, Index& out);
  bool reference(Cursor& c, Index& out);
  bool pointer(Cursor& c, Index& out);
  bool qualified_path(Cursor& c, Index& out);
  bool path_type(Cursor& c, bool plus, Index& out);
  bool bare_trait_object(Cursor& c, Index t, Path& first);
  bool bounds_type(Cursor& c, bool plus, TypeKind kind, Index& out);
  bool for_type(Cursor& c, bool plus, Index& out);
  bool bare_fn(Cursor& c, std::uint32_t begin, Index& out);
  bool fn_inputs(Cursor& in, Index t);
  bool macro_call(Cursor& c, const Path& p) const;

  // ---- paths ----
  bool type_path(Cursor& c, Path& p);
  bool segments(Cursor& c, Path& p);
  bool segment(Cursor& c, PathSegment& s);
  bool angle_args(Cursor& c, PathSegment& s);
  bool generic_arg(Cursor& c, GenericArg& a);
  bool binding(Cursor& c, Index ty, GenericArg& a);
  bool paren_args(Cursor& c, PathSegment& s);

  const TokenStream& ts_;
  Vec<Type>& types_;
  Vec<Vec<TypeBound>>& bound_lists_;
  std::uint32_t from_;
  std::uint32_t to_;
  Error error_;
};

// ============================================================ items

bool Parser::item(Item& it) {
  Cursor c{from_, to_};
  if (!outer_attrs(c, it.attrs)) return false;
  it.after_attrs = c.pos;
  if (!visibility(c, it.vis) || !item_keyword(c, it) || !name(c, it.ident)) return false;
  if (!generics(c, it.generics)) return false;
  bool ok = false;
  switch (it.kind) {
    case ItemKind::Struct: ok = struct_body(c, it); break;
    case ItemKind::Enum: ok = enum_body(c, it); break;
    case ItemKind::Union: ok = union_body(c, it); break;
  }
  if (!ok) return false;
  return c.done() || unexpected(c);
}

bool Parser::outer_attrs(Cursor& c, Vec<Attribute>& out) {
  while (punct(c, '#')) {
    Attribute a;
    if (!attribute(c, a)) return false;
    out.push_back(move(a));
  }
  return true;
}

bool Parser::attribute(Cursor& c, Attribute& a) {
  const std::uint32_t hash = c.pos++;
  if (!open(c, Delim::Bracket)) return expected(c, "`[`");
  const std::uint32_t bracket = c.pos;
  c.pos = tree_end(bracket);
  a.range = Range{hash, c.pos};
  Cursor in = inside(bracket);
  unwrap_invisible(in);  // `#[$m]` with a `$m:meta` capture
  return meta(in, a);
}

// `path`, `path(...)`, `path[...]`, `path {...}` or `path = value`, filling
// the whole bracket.
bool Parser::meta(Cursor& in, Attribute& a) {
  if (path_sep(in)) {
    a.leading_colon = true;
    in.pos += 2;
  }
  for (;;) {
    const Token* t = peek(in);
    if (!t || t->kind != Kind::Ident) return expected(in, "identifier");
    a.path.push_back(in.pos++);
    if (!path_sep(in)) break;
    in.pos += 2;
  }
  const Token* t = peek(in);
  if (t && t->kind == Kind::Open && t->delim != Delim::None) {
    a.args = Attribute::Args::Delimited;
    a.group = static_cast<Index>(in.pos);
    a.value = Range{in.pos + 1, in.pos + t->skip};
    in.pos = tree_end(in.pos);
  } else if (t && t->is_punct('=')) {
    ++in.pos;
    if (in.done()) return expected(in, "an expression");
    a.args = Attribute::Args::NameValue;
    a.value = Range{in.pos, in.end};
    in.pos = in.end;
  }
  return in.done() || unexpected(in);
}

bool Parser::visibility(Cursor& c, Visibility& v) {
  const std::uint32_t start = c.pos;
  if (open(c, Delim::None)) {
    // A `$v:vis` capture: an invisible group that is empty or holds `pub...`.
    Cursor in = inside(c.pos);
    unwrap_invisible(in);
    if (in.done() || word(in, "pub")) {
      if (!in.done() && !pub_visibility(in)) return false;
      if (!in.done()) return unexpected(in);
      c.pos = tree_end(start);
    }
  } else if (word(c, "pub")) {
    if (!pub_visibility(c)) return false;
  }
  v.range = Range{start, c.pos};
  return true;
}

// `pub` and an optional restriction, with the cursor on `pub`.
bool Parser::pub_visibility(Cursor& c) {
  ++c.pos;
  if (!open(c, Delim::Paren) || !restricted(c.pos)) return true;
  Cursor in = inside(c.pos);
  c.pos = tree_end(c.pos);
  return restriction(in);
}

// Whether the parenthesis after `pub` restricts it: `(crate)`, `(self)`,
// `(super)` or `(in ...)`. Any other parenthesis starts a tuple field's type.
bool Parser::restricted(std::uint32_t open_at) const {
  const Cursor in = inside(open_at);
  if (in.done()) return false;
  const Token& t = ts_[in.pos];
  if (t.is_ident("in")) return true;
  return in.pos + 1 == in.end && (t.is_ident("crate") || t.is_ident("self") || t.is_ident("super"));
}

bool Parser::restriction(Cursor& in) {
  if (!word(in, "in")) {
    ++in.pos;  // `crate`, `self` or `super`
    return true;
  }
  ++in.pos;
  if (path_sep(in)) in.pos += 2;
  for (;;) {
    const Token* t = peek(in);
    if (!t || !segment_word(*t)) return expected_ident(in);
    ++in.pos;
    if (!path_sep(in)) break;
    in.pos += 2;
  }
  return in.done() || unexpected(in);
}

bool Parser::item_keyword(Cursor& c, Item& it) {
  if (word(c, "struct")) {
    it.kind = ItemKind::Struct;
  } else if (word(c, "enum")) {
    it.kind = ItemKind::Enum;
  } else if (word(c, "union")) {
    it.kind = ItemKind::Union;
  } else {
    return expected(c, "one of: `struct`, `enum`, `union`");
  }
  it.keyword = c.pos++;
  return true;
}

// An identifier that is not a keyword; raw identifiers are identifiers.
bool Parser::name(Cursor& c, std::uint32_t& out) {
  const Token* t = peek(c);
  if (!t || (t->kind != Kind::Ident && !t->is_punct('_')) || is_keyword(word_text(*t))) return expected_ident(c);
  out = c.pos++;
  return true;
}

// The error for a token that is not a usable identifier.
TESSEL_NOINLINE bool Parser::expected_ident(const Cursor& c) {
  const Token* t = peek(c);
  if (t && (t->kind == Kind::Ident || t->is_punct('_')) && is_keyword(word_text(*t))) {
    error_ = error_at(t->span, concat({"expected identifier, found keyword `", word_text(*t), "`"}));
    return false;
  }
  return expected(c, "identifier");
}

bool Parser::struct_body(Cursor& c, Item& it) {
  Fields& f = it.fields;
  if (word(c, "where")) {
    if (!where_clause(c, it.generics)) return false;
    if (open(c, Delim::Brace)) return named_fields(c, f);
    if (!punct(c, ';')) return expected(c, "`{` or `;`");
    ++c.pos;
    return true;
  }
  it.generics.where_clause = Range{c.pos, c.pos};
  if (open(c, Delim::Brace)) return named_fields(c, f);
  if (open(c, Delim::Paren)) {
    if (!tuple_fields(c, f) || !optional_where(c, it.generics)) return false;
    return expect_punct(c, ';');
  }
  if (!punct(c, ';')) return expected(c, "one of: `where`, `{`, `(`, `;`");
  ++c.pos;
  return true;
}

bool Parser::enum_body(Cursor& c, Item& it) {
  if (!optional_where(c, it.generics)) return false;
  if (!open(c, Delim::Brace)) return expected(c, "`{`");
  return variants(c, it);
}

bool Parser::union_body(Cursor& c, Item& it) {
  if (!optional_where(c, it.generics)) return false;
  if (!open(c, Delim::Brace)) return expected(c, "`{`");
  return named_fields(c, it.fields);
}

// Attributes and visibility of a field.
bool Parser::field_head(Cursor& c, Field& f) {
  f.range.begin = c.pos;
  if (!outer_attrs(c, f.attrs)) return false;
  f.after_attrs = c.pos;
  return visibility(c, f.vis);
}

bool Parser::named_fields(Cursor& c, Fields& f) {
  f.kind = FieldsKind::Named;
  f.group = static_cast<Index>(c.pos);
  Cursor in = inside(c.pos);
  c.pos = tree_end(c.pos);
  while (!in.done()) {
    Field field;
    std::uint32_t ident = 0;
    if (!field_head(in, field) || !name(in, ident)) return false;
    field.ident = static_cast<Index>(ident);
    if (!colon(in)) return expected(in, "`:`");
    ++in.pos;
    if (!type(in, true, field.ty)) return false;
    field.range.end = in.pos;
    f.list.push_back(move(field));
    if (in.done()) break;
    if (!expect_punct(in, ',')) return false;
  }
  return true;
}

bool Parser::tuple_fields(Cursor& c, Fields& f) {
  f.kind = FieldsKind::Unnamed;
  f.group = static_cast<Index>(c.pos);
  Cursor in = inside(c.pos);
  c.pos = tree_end(c.pos);
  while (!in.done()) {
    Field field;
    if (!field_head(in, field) || !type(in, true, field.ty)) return false;
    field.range.end = in.pos;
    f.list.push_back(move(field));
    if (in.done()) break;
    if (!expect_punct(in, ',')) return false;
  }
  return true;
}

bool Parser::variants(Cursor& c, Item& it) {
  it.body = static_cast<Index>(c.pos);
  Cursor in = inside(c.pos);
  c.pos = tree_end(c.pos);
  while (!in.done()) {
    Variant v;
    if (!variant(in, v)) return false;
    it.variants.push_back(move(v));
    if (in.done()) break;
    if (!expect_punct(in, ',')) return false;
  }
  return true;
}

bool Parser::variant(Cursor& c, Variant& v) {
  v.range.begin = c.pos;
  if (!outer_attrs(c, v.attrs)) return false;
  v.after_attrs = c.pos;
  Visibility ignored;  // the compiler rejects it later, after expansion
  if (!visibility(c, ignored) || !name(c, v.ident)) return false;
  if (open(c, Delim::Brace) && !named_fields(c, v.fields)) return false;
  if (open(c, Delim::Paren) && !tuple_fields(c, v.fields)) return false;
  if (punct(c, '=') && !discriminant(c, v.discriminant)) return false;
  v.range.end = c.pos;
  return true;
}

// The expression after `=`: the token trees up to the next `,` outside of
// generic argument lists (`f::<A, B>()`, `<T as Tr<A, B>>::C`). A `<` opens a
// list after `::` or where an operand is due, and otherwise compares.
bool Parser::discriminant(Cursor& c, Range& out) {
  ++c.pos;  // `=`
  const std::uint32_t start = c.pos;
  std::uint32_t depth = 0;
  bool operand = false;  // the previous tree ends an operand
  bool minus = false;    // the previous tree is a joint `-`, as in `->`
  while (!c.done()) {
    const Token& t = ts_[c.pos];
    if (depth == 0 && t.is_punct(',')) break;
    bool ends_operand =
        t.kind == Kind::Literal || t.kind == Kind::Open || (t.kind == Kind::Ident && t.text != "as");
    if (t.is_punct('<')) {
      if (depth > 0 || !operand) {
        ++depth;
      } else if (t.spacing == Spacing::Joint && (punct(c, '<', 1) || punct(c, '=', 1))) {
        ++c.pos;  // `<<` or `<=`
      }
    } else if (t.is_punct('>') && depth > 0 && !minus) {
      --depth;
      ends_operand = true;  // `f::<T>` is an operand
    }
    operand = ends_operand;
    minus = t.is_punct('-') && t.spacing == Spacing::Joint;
    c.pos = tree_end(c.pos);
  }
  if (c.pos == start) return expected(c, "an expression");
  out = Range{start, c.pos};
  return true;
}

// ============================================================ generics

bool Parser::generics(Cursor& c, Generics& g) {
  if (!punct(c, '<')) {
    g.range = Range{c.pos, c.pos};
    return true;
  }
  const std::uint32_t start = c.pos++;
  while (!punct(c, '>')) {
    GenericParam p;
    if (!generic_param(c, p)) return false;
    g.params.push_back(move(p));
    if (punct(c, '>')) break;
    if (!punct(c, ',')) return expected(c, "`,` or `>`");
    ++c.pos;
  }
  ++c.pos;
  g.range = Range{start, c.pos};
  return true;
}

bool Parser::generic_param(Cursor& c, GenericParam& p) {
  p.range.begin = c.pos;
  if (!outer_attrs(c, p.attrs)) return false;
  bool ok = true;
  if (lifetime(c)) {
    p.kind = GenericParam::Kind::Lifetime;
    p.name = c.pos;
    c.pos += 2;
    if (colon(c)) {
      p.colon = true;
      ++c.pos;
      lifetime_bounds(c, p.bounds);
    }
  } else if (word(c, "const")) {
    ok = const_param(c, p);
  } else {
    ok = type_param(c, p);
  }
  p.range.end = c.pos;
  return ok;
}

bool Parser::type_param(Cursor& c, GenericParam& p) {
  p.kind = GenericParam::Kind::Type;
  if (!name(c, p.name)) return false;
  if (colon(c)) {
    p.colon = true;
    ++c.pos;
    if (!bounds(c, p.bounds, true)) return false;
  }
  if (!punct(c, '=')) return true;
  ++c.pos;
  const std::uint32_t start = c.pos;
  if (!type(c, true, p.default_type)) return false;
  p.default_value = Range{start, c.pos};
  return true;
}

bool Parser::const_param(Cursor& c, GenericParam& p) {
  p.kind = GenericParam::Kind::Const;
  ++c.pos;  // `const`
  if (!name(c, p.name)) return false;
  if (!colon(c)) return expected(c, "`:`");
  ++c.pos;
  if (!type(c, false, p.ty)) return false;
  if (!punct(c, '=')) return true;
  ++c.pos;
  const Token* t = peek(c);
  if (t && t->kind == Kind::Ident) {
    p.default_value = Range{c.pos, c.pos + 1};  // `true`, `false` or a constant's name
    ++c.pos;
    return true;
  }
  if (!const_start(c)) return expected(c, "a const expression");
  return const_value(c, p.default_value);
}

// A const generic argument: a literal, `-` and a literal, `true`, `false`, a
// block, or an invisible group holding an expression.
bool Parser::const_start(const Cursor& c) const {
  const Token* t = peek(c);
  if (!t) return false;
  if (t->kind == Kind::Literal || t->is_ident("true") || t->is_ident("false") || t->is_open(Delim::Brace)) {
    return true;
  }
  if (t->is_punct('-')) {
    const Token* n = peek(c, 1);
    return n && n->kind == Kind::Literal;
  }
  if (!t->is_open(Delim::None)) return false;
  Cursor in = inside(c.pos);
  while (open(in, Delim::None)) in = inside(in.pos);
  const Token* f = peek(in);
  return f && (f->kind == Kind::Literal || f->is_punct('-') || f->is_open(Delim::Brace) || f->is_ident("true") ||
               f->is_ident("false"));
}

bool Parser::const_value(Cursor& c, Range& out) {
  const std::uint32_t start = c.pos;
  c.pos = punct(c, '-') ? c.pos + 2 : tree_end(c.pos);
  out = Range{start, c.pos};
  return true;
}

// `'b + 'c`, possibly empty, with an optional trailing `+`.
void Parser::lifetime_bounds(Cursor& c, Vec<TypeBound>& out) {
  while (lifetime(c)) {
    TypeBound b;
    b.kind = TypeBound::Kind::Lifetime;
    b.lifetime = c.pos;
    b.range = Range{c.pos, c.pos + 2};
    out.push_back(move(b));
    c.pos += 2;
    if (!punct(c, '+')) break;
    ++c.pos;
  }
}

// `for<'a, 'b: 'a>`, with the cursor on `for`.
bool Parser::bound_lifetimes(Cursor& c, Range& out) {
  const std::uint32_t start = c.pos++;
  if (!expect_punct(c, '<')) return false;
  while (!punct(c, '>')) {
    Vec<Attribute> attrs;
    if (!outer_attrs(c, attrs)) return false;
    if (!lifetime(c)) return expected(c, "lifetime");
    c.pos += 2;
    if (colon(c)) {
      ++c.pos;
      Vec<TypeBound> ignored;
      lifetime_bounds(c, ignored);
    }
    if (punct(c, '>')) break;
    if (!punct(c, ',')) return expected(c, "`,` or `>`");
    ++c.pos;
  }
  ++c.pos;
  out = Range{start, c.pos};
  return true;
}

bool Parser::optional_where(Cursor& c, Generics& g) {
  if (word(c, "where")) return where_clause(c, g);
  g.where_clause = Range{c.pos, c.pos};
  return true;
}

// `where` and its predicates, up to the body or `;`.
bool Parser::where_clause(Cursor& c, Generics& g) {
  const std::uint32_t start = c.pos++;
  std::uint32_t last = c.pos;
  while (!c.done() && !open(c, Delim::Brace) && !punct(c, ';')) {
    WherePredicate p;
    if (!predicate(c, p)) return false;
    g.predicates.push_back(move(p));
    last = c.pos;
    if (!punct(c, ',')) break;
    ++c.pos;
  }
  g.where_clause = Range{start, last};
  return true;
}

bool Parser::predicate(Cursor& c, WherePredicate& p) {
  p.range.begin = c.pos;
  if (lifetime(c)) {
    p.kind = WherePredicate::Kind::Lifetime;
    p.lifetime = c.pos;
    c.pos += 2;
    if (!colon(c)) return expected(c, "`:`");
    ++c.pos;
    lifetime_bounds(c, p.bounds);
  } else {
    if (word(c, "for") && !bound_lifetimes(c, p.lifetimes)) return false;
    if (!type(c, false, p.bounded_ty)) return false;
    if (!colon(c)) return expected(c, "`:`");
    ++c.pos;
    if (!bounds(c, p.bounds, true)) return false;
  }
  p.range.end = c.pos;
  return true;
}

// ============================================================ bounds

bool Parser::bound_start(const Cursor& c) const {
  return lifetime(c) || punct(c, '?') || word(c, "for") || open(c, Delim::Paren) || open(c, Delim::None) ||
         path_start(c);
}

// Bounds separated by `+` (only one unless `plus`), possibly none, with an
// optional trailing `+`.
TESSEL_NOINLINE bool Parser::bounds(Cursor& c, Vec<TypeBound>& out, bool plus) {
  while (bound_start(c)) {
    if (!bound(c, out.emplace_back())) return false;
    if (!plus || !punct(c, '+')) break;
    ++c.pos;
  }
  return true;
}

TESSEL_NOINLINE bool Parser::bound(Cursor& c, TypeBound& b) {
  if (stack_low()) return too_deep(c);
  const std::uint32_t start = c.pos;
  if (lifetime(c)) {
    b.kind = TypeBound::Kind::Lifetime;
    b.lifetime = c.pos;
    c.pos += 2;
  } else if (open(c, Delim::Paren) || open(c, Delim::None)) {
    // `(Tr)`, or a `$tr:path` capture in an invisible group.
    b.paren = ts_[c.pos].delim == Delim::Paren;
    Cursor in = inside(c.pos);
    c.pos = tree_end(c.pos);
    if (!trait_bound(in, b)) return false;
    if (!in.done()) return unexpected(in);
  } else if (!trait_bound(c, b)) {
    return false;
  }
  b.range = Range{start, c.pos};
  return true;
}

// `?Tr`, `for<'a> Tr<'a>` or `Tr`.
TESSEL_NOINLINE bool Parser::trait_bound(Cursor& c, TypeBound& b) {
  if (stack_low()) return too_deep(c);
  if (punct(c, '?')) {
    b.maybe = true;
    ++c.pos;
  }
  if (word(c, "for") && !bound_lifetimes(c, b.lifetimes)) return false;
  if (!path_start(c)) return expected(c, "trait bound");
  return type_path(c, b.path);
}

// ============================================================ types

Index Parser::add_type(TypeKind kind, std::uint32_t begin) {
  types_.emplace_back();
  types_.back().kind = kind;
  types_.back().range = Range{begin, begin};
  return static_cast<Index>(types_.size() - 1);
}

// A type; `plus` allows `A + B` (bare trait objects, `impl A + B`).
TESSEL_NOINLINE bool Parser::type(Cursor& c, bool plus, Index& out) {
  if (stack_low()) return too_deep(c);
  const Token* t = peek(c);
  if (!t) return expected(c, "type");
  switch (t->kind) {
    case Kind::Open: return group_type(c, out);
    case Kind::Punct: return path_sep(c) ? path_type(c, plus, out) : punct_type(c, out);
    case Kind::Ident: return word_type(c, plus, out);
    default: return fail_at(c.pos, "expected type");
  }
}

TESSEL_NOINLINE bool Parser::group_type(Cursor& c, Index& out) {
  switch (ts_[c.pos].delim) {
    case Delim::Paren: return paren_type(c, out);
    case Delim::Bracket: return bracket_type(c, out);
    case Delim::None: return invisible_type(c, out);
    case Delim::Brace: break;
  }
  return fail_at(c.pos, "expected type");
}

// `()`, `(T)`, `(T,)`, `(A, B)`.
TESSEL_NOINLINE bool Parser::paren_type(Cursor& c, Index& out) {
  const std::uint32_t open_at = c.pos;
  Cursor in = inside(open_at);
  c.pos = tree_end(open_at);
  const Index t = add_type(TypeKind::Tuple, open_at);
  finish(t, c);
  out = t;
  if (in.done()) return true;
  Index first = kNone;
  if (!type(in, true, first)) return false;
  if (in.done()) {
    node(t).kind = TypeKind::Paren;
    node(t).elem = first;
    return true;
  }
  Vec<Index> elems{first};
  while (!in.done()) {
    if (!expect_punct(in, ',')) return false;
    if (in.done()) break;
    Index e = kNone;
    if (!type(in, true, e)) return false;
    elems.push_back(e);
  }
  node(t).elems = move(elems);
  return true;
}

// `[T]` or `[T; N]`.
TESSEL_NOINLINE bool Parser::bracket_type(Cursor& c, Index& out) {
  const std::uint32_t open_at = c.pos;
  Cursor in = inside(open_at);
  c.pos = tree_end(open_at);
  const Index t = add_type(TypeKind::Slice, open_at);
  finish(t, c);
  out = t;
  Index elem = kNone;
  if (!type(in, true, elem)) return false;
  node(t).elem = elem;
  if (in.done()) return true;
  if (!expect_punct(in, ';')) return false;
  if (in.done()) return expected(in, "an expression");
  node(t).kind = TypeKind::Array;
  node(t).len = Range{in.pos, in.end};
  return true;
}

// The invisible group around a `$t:ty` capture: exactly one type.
TESSEL_NOINLINE bool Parser::invisible_type(Cursor& c, Index& out) {
  const std::uint32_t open_at = c.pos;
  Cursor in = inside(open_at);
  c.pos = tree_end(open_at);
  const Index t = add_type(TypeKind::Group, open_at);
  finish(t, c);
  node(t).group = static_cast<Index>(open_at);
  out = t;
  Index elem = kNone;
  if (!type(in, true, elem)) return false;
  node(t).elem = elem;
  return in.done() || unexpected(in);
}

// Types that start with punctuation other than `::`.
TESSEL_NOINLINE bool Parser::punct_type(Cursor& c, Index& out) {
  const Token& t = ts_[c.pos];
  if (t.is_punct('&')) return reference(c, out);
  if (t.is_punct('*')) return pointer(c, out);
  if (t.is_punct('<')) return qualified_path(c, out);
  if (t.is_punct('!') || t.is_punct('_')) {
    out = add_type(t.is_punct('!') ? TypeKind::Never : TypeKind::Infer, c.pos++);
    finish(out, c);
    return true;
  }
  return fail_at(c.pos, "expected type");
}

TESSEL_NOINLINE bool Parser::word_type(Cursor& c, bool plus, Index& out) {
  const Token& t = ts_[c.pos];
  if (underscore(t)) {
    out = add_type(TypeKind::Infer, c.pos++);
    finish(out, c);
    return true;
  }
  if (t.is_ident("fn") || t.is_ident("unsafe") || t.is_ident("extern")) return bare_fn(c, c.pos, out);
  if (t.is_ident("for")) return for_type(c, plus, out);
  if (t.is_ident("impl")) return bounds_type(c, plus, TypeKind::ImplTrait, out);
  if (t.is_ident("dyn")) return bounds_type(c, plus, TypeKind::TraitObject, out);
  if (segment_word(t)) return path_type(c, plus, out);
  return fail_at(c.pos, "expected type");
}

// `&'a mut T`; `&&T` is two references.
TESSEL_NOINLINE bool Parser::reference(Cursor& c, Index& out) {
  const Index t = add_type(TypeKind::Reference, c.pos++);
  out = t;
  if (lifetime(c)) {
    node(t).lifetime = static_cast<Index>(c.pos);
    c.pos += 2;
  }
  if (word(c, "mut")) {
    node(t).mut = true;
    ++c.pos;
  }
  Index elem = kNone;
  if (!type(c, false, elem)) return false;
  node(t).elem = elem;
  finish(t, c);
  return true;
}

TESSEL_NOINLINE bool Parser::pointer(Cursor& c, Index& out) {
  const Index t = add_type(TypeKind::Ptr, c.pos++);
  out = t;
  if (word(c, "mut")) {
    node(t).mut = true;
  } else if (!word(c, "const")) {
    return expected(c, "`mut` or `const`");
  }
  ++c.pos;
  Index elem = kNone;
  if (!type(c, false, elem)) return false;
  node(t).elem = elem;
  finish(t, c);
  return true;
}

// `<T as Tr>::X` or `<T>::X`: the trait's segments come first in the path,
// `qself_position` of them.
TESSEL_NOINLINE bool Parser::qualified_path(Cursor& c, Index& out) {
  const std::uint32_t start = c.pos++;
  const Index t = add_type(TypeKind::Path, start);
  out = t;
  Index self = kNone;
  if (!type(c, true, self)) return false;
  node(t).qself = self;
  Path path;
  if (word(c, "as")) {
    ++c.pos;
    if (path_sep(c)) {
      path.leading_colon = true;
      c.pos += 2;
    }
    if (!segments(c, path)) return false;
  }
  const auto position = static_cast<std::uint32_t>(path.segments.size());
  if (!expect_punct(c, '>')) return false;
  if (!path_sep(c)) return expected(c, "`::`");
  c.pos += 2;
  if (!segments(c, path)) return false;
  path.range = Range{start, c.pos};
  node(t).path = move(path);
  node(t).qself_position = position;
  finish(t, c);
  return true;
}

// A path, a macro call `m!(...)`, or a bare trait object `Tr + Send`.
TESSEL_NOINLINE bool Parser::path_type(Cursor& c, bool plus, Index& out) {
  const Index t = add_type(TypeKind::Path, c.pos);
  out = t;
  Path path;
  if (!type_path(c, path)) return false;
  if (macro_call(c, path)) {
    node(t).kind = TypeKind::Macro;
    node(t).group = static_cast<Index>(c.pos + 1);
    c.pos = tree_end(c.pos + 1);
  } else if (plus && punct(c, '+')) {
    return bare_trait_object(c, t, path);
  }
  node(t).path = move(path);
  finish(t, c);
  return true;
}

// `Tr + Send` without `dyn`, with the cursor on the `+` and `first` the path
// before it.
TESSEL_NOINLINE bool Parser::bare_trait_object(Cursor& c, Index t, Path& first) {
  ++c.pos;
  Vec<TypeBound> list(1);
  list[0].range = first.range;
  list[0].path = move(first);
  if (!bounds(c, list, true)) return false;
  node(t).kind = TypeKind::TraitObject;
  node(t).bounds = move(list);
  finish(t, c);
  return true;
}

bool Parser::macro_call(Cursor& c, const Path& p) const {
  if (!punct(c, '!')) return false;
  const Token* g = peek(c, 1);
  if (!g || g->kind != Kind::Open || g->delim == Delim::None) return false;
  for (const PathSegment& s : p.segments) {
    if (s.args_kind != PathSegment::Args::None) return false;
  }
  return true;
}

// `impl A + B` or `dyn A + B`, with the cursor on the keyword.
TESSEL_NOINLINE bool Parser::bounds_type(Cursor& c, bool plus, TypeKind kind, Index& out) {
  const Index t = add_type(kind, c.pos++);
  out = t;
  node(t).dyn_keyword = kind == TypeKind::TraitObject;
  if (!bound_start(c)) return expected(c, "trait bound");
  Vec<TypeBound> list;
  if (!bounds(c, list, plus)) return false;
  node(t).bounds = move(list);
  finish(t, c);
  return true;
}

// `for<'a>` before a function pointer or a bare trait object.
TESSEL_NOINLINE bool Parser::for_type(Cursor& c, bool plus, Index& out) {
  const std::uint32_t start = c.pos;
  Range lifetimes;
  if (!bound_lifetimes(c, lifetimes)) return false;
  if (word(c, "fn") || word(c, "unsafe") || word(c, "extern")) return bare_fn(c, start, out);
  const Index t = add_type(TypeKind::TraitObject, start);
  out = t;
  TypeBound first;
  first.lifetimes = lifetimes;
  if (!path_start(c)) return expected(c, "`fn` or trait bound");
  if (!type_path(c, first.path)) return false;
  first.range = Range{start, c.pos};
  Vec<TypeBound> list;
  list.push_back(move(first));
  if (plus && punct(c, '+')) {
    ++c.pos;
    if (!bounds(c, list, true)) return false;
  }
  node(t).bounds = move(list);
  finish(t, c);
  return true;
}

// `unsafe extern "C" fn(A, b: B, ...) -> R`, with the cursor after any `for<>`.
TESSEL_NOINLINE bool Parser::bare_fn(Cursor& c, std::uint32_t begin, Index& out) {
  const Index t = add_type(TypeKind::BareFn, begin);
  out = t;
  if (word(c, "unsafe")) ++c.pos;
  if (word(c, "extern")) {
    ++c.pos;
    const Token* abi = peek(c);
    if (abi && abi->kind == Kind::Literal) ++c.pos;
  }
  if (!word(c, "fn")) return expected(c, "`fn`");
  ++c.pos;
  if (!open(c, Delim::Paren)) return expected(c, "`(`");
  Cursor in = inside(c.pos);
  c.pos = tree_end(c.pos);
  if (!fn_inputs(in, t)) return false;
  if (arrow(c)) {
    c.pos += 2;
    Index output = kNone;
    if (!type(c, false, output)) return false;
    node(t).output = output;
  }
  finish(t, c);
  return true;
}

TESSEL_NOINLINE bool Parser::fn_inputs(Cursor& in, Index t) {
  Vec<Index> inputs;
  while (!in.done()) {
    Vec<Attribute> attrs;
    if (!outer_attrs(in, attrs)) return false;
    const Token* first = peek(in);
    if (first && (first->kind == Kind::Ident || first->is_punct('_')) && punct(in, ':', 1) && !path_sep(in, 1)) {
      in.pos += 2;  // `name:` or `_:`
    }
    if (punct(in, '.') && punct(in, '.', 1) && punct(in, '.', 2)) {
      in.pos += 3;
      node(t).variadic = true;
      if (punct(in, ',')) ++in.pos;
      if (!in.done()) return unexpected(in);
      break;
    }
    Index e = kNone;
    if (!type(in, true, e)) return false;
    inputs.push_back(e);
    if (in.done()) break;
    if (!expect_punct(in, ',')) return false;
  }
  node(t).elems = move(inputs);
  return true;
}

// ============================================================ paths

TESSEL_NOINLINE bool Parser::type_path(Cursor& c, Path& p) {
  p.range.begin = c.pos;
  if (path_sep(c)) {
    p.leading_colon = true;
    c.pos += 2;
  }
  if (!segments(c, p)) return false;
  p.range.end = c.pos;
  return true;
}

// One or more segments separated by `::`.
TESSEL_NOINLINE bool Parser::segments(Cursor& c, Path& p) {
  for (;;) {
    // Filled in place: nothing below adds to `p.segments` meanwhile.
    if (!segment(c, p.segments.emplace_back())) return false;
    if (!path_sep(c)) return true;
    c.pos += 2;
  }
}

// An identifier with optional `<...>`, `::<...>` or `(...) -> R` arguments.
TESSEL_NOINLINE bool Parser::segment(Cursor& c, PathSegment& s) {
  if (stack_low()) return too_deep(c);
  const Token* t = peek(c);
  if (!t || !segment_word(*t)) return expected_ident(c);
  s.ident = c.pos++;
  if (punct(c, '<')) return angle_args(c, s);
  if (path_sep(c) && punct(c, '<', 2)) {
    c.pos += 2;
    s.turbofish = true;
    return angle_args(c, s);
  }
  if (open(c, Delim::Paren)) return paren_args(c, s);
  return true;
}

TESSEL_NOINLINE bool Parser::angle_args(Cursor& c, PathSegment& s) {
  s.args_kind = PathSegment::Args::Angle;
  s.args_range.begin = c.pos++;
  while (!punct(c, '>')) {
    if (!generic_arg(c, s.args.emplace_back())) return false;
    if (punct(c, '>')) break;
    if (!punct(c, ',')) return expected(c, "`,` or `>`");
    ++c.pos;
  }
  ++c.pos;
  s.args_range.end = c.pos;
  return true;
}

TESSEL_NOINLINE bool Parser::generic_arg(Cursor& c, GenericArg& a) {
  if (stack_low()) return too_deep(c);
  a.range.begin = c.pos;
  if (lifetime(c)) {
    a.kind = GenericArg::Kind::Lifetime;
    c.pos += 2;
  } else if (const_start(c)) {
    a.kind = GenericArg::Kind::Const;
    const_value(c, a.value);
  } else {
    Index ty = kNone;
    if (!type(c, true, ty)) return false;
    if (!binding(c, ty, a)) return false;
  }
  a.range.end = c.pos;
  return true;
}

// After a type argument: `= T`, `= 3` or `: Bound` turn a plain name (or a
// name with generic arguments) into a binding; otherwise it is a type.
TESSEL_NOINLINE bool Parser::binding(Cursor& c, Index ty, GenericArg& a) {
  const Type& t = node(ty);
  const bool named = t.kind == TypeKind::Path && t.qself == kNone && !t.path.leading_colon &&
                     t.path.segments.size() == 1 && t.path.segments[0].args_kind != PathSegment::Args::Paren;
  if (!named || !(punct(c, '=') || colon(c))) {
    a.kind = GenericArg::Kind::Type;
    a.type = ty;
    return true;
  }
  a.name = static_cast<Index>(t.path.segments[0].ident);
  if (static_cast<std::size_t>(ty) + 1 == types_.size()) types_.pop_back();  // the name is no type
  if (colon(c)) {
    ++c.pos;
    a.kind = GenericArg::Kind::Constraint;
    Vec<TypeBound> list;
    if (!bounds(c, list, true)) return false;
    a.bounds = static_cast<Index>(bound_lists_.size());
    bound_lists_.push_back(move(list));
    return true;
  }
  ++c.pos;  // `=`
  if (const_start(c)) {
    a.kind = GenericArg::Kind::AssocConst;
    return const_value(c, a.value);
  }
  a.kind = GenericArg::Kind::AssocType;
  return type(c, true, a.type);
}

// `(A, B) -> R` of `Fn(A, B) -> R`.
TESSEL_NOINLINE bool Parser::paren_args(Cursor& c, PathSegment& s) {
  s.args_kind = PathSegment::Args::Paren;
  s.args_range.begin = c.pos;
  Cursor in = inside(c.pos);
  c.pos = tree_end(c.pos);
  while (!in.done()) {
    GenericArg& a = s.args.emplace_back();
    a.range.begin = in.pos;
    if (!type(in, true, a.type)) return false;
    a.range.end = in.pos;
    if (in.done()) break;
    if (!expect_punct(in, ',')) return false;
  }
  if (arrow(c)) {
    c.pos += 2;
    if (!type(c, false, s.output)) return false;
  }
  s.args_range.end = c.pos;
  return true;
}

bool Parser::whole_type(Index& out) {
  Cursor c{from_, to_};
  if (!type(c, true, out)) return false;
  return c.done() || unexpected(c);
}

}  // namespace

bool is_keyword(Str word) {
  for (const Str k : kKeywords) {
    if (k == word) return true;
  }
  return false;
}

Result<Item> parse_item(TokenStream tokens) {
  const std::size_t n = tokens.size();
  if (n > kMaxTokens) return error_at(kCallSite, "item has too many tokens");
  const Status groups = check_groups(tokens, 0, n);
  if (!groups) return groups.error();
  Item item;
  item.tokens = move(tokens);
  Parser parser(item, 0, static_cast<std::uint32_t>(n));
  if (!parser.item(item)) return parser.error();
  return Result<Item>(move(item));
}

Result<Index> parse_type(Item& item, std::uint32_t from, std::uint32_t to) {
  if (from > to || to > item.tokens.size() || item.tokens.size() > kMaxTokens) {
    return error_at(kCallSite, "type range is out of bounds");
  }
  const Status groups = check_groups(item.tokens, from, to);
  if (!groups) return groups.error();
  Parser parser(item, from, to);
  Index root = kNone;
  if (!parser.whole_type(root)) return parser.error();
  return root;
}

Result<Token> parse_ident_argument(const TokenStream& tokens) {
  if (tokens.empty()) return error_at(kCallSite, "unexpected end of input, expected identifier");
  const Token& t = tokens[0];
  if (t.kind != Kind::Ident && !t.is_punct('_')) return error_at(t.span, "expected identifier");
  const Str w = t.kind == Kind::Ident ? Str(t.text) : "_";
  if (is_keyword(w)) return error_at(t.span, concat({"expected identifier, found keyword `", w, "`"}));
  if (tokens.size() > 1) return error_at(tokens[1].span, "unexpected token");
  return t;
}

}  // namespace tessel
