// Recursive-descent parser of struct, enum and union definitions.
//
// The parser walks the flat token stream with cursors that are bounded by the
// enclosing group, so it never looks past a closing delimiter. The stream's
// groups are checked once up front; after that every `Open` token's `skip`
// is known to land on its own `Close` inside the range being parsed. Every
// function that takes part in recursion asks `stack_low()` first and gives up
// with an error instead of exhausting the stack.
#include "parser_core.hpp"

namespace tessel {

// Turns a token stream into an Item whose tree refers to tokens by index and half-open range.
// parse_item checks size and groups, moves the tokens into the Item and runs Parser::item, which
// passes one cursor through attributes, visibility, keyword, name, generics and body. To enter a
// group, a function makes a second cursor with inside() and moves the outer one past it with
// tree_end(). A parsing step that fails leaves its error in `error_` and returns false, and its
// callers return at once.
Item::Item() = default;
Item::Item(Item&&) noexcept = default;
Item::~Item() = default;

namespace {

// `union` is left out because it is a keyword only by position, so a field or type may bear that
// name. Raw identifiers keep their `r#` and so match no entry.
constexpr Str kKeywords[] = {
    "_",     "abstract", "as",       "async",  "await",  "become",  "box",   "break",   "const",
    "continue", "crate", "do",       "dyn",    "else",   "enum",    "extern", "false",  "final",
    "fn",    "for",      "if",       "impl",   "in",     "let",     "loop",  "macro",   "match",
    "mod",   "move",     "mut",      "override", "priv", "pub",     "ref",   "return",  "Self",
    "self",  "static",   "struct",   "super",  "trait",  "true",    "try",   "type",    "typeof",
    "unsafe", "unsized", "use",      "virtual", "where", "while",   "yield",
};

// Where the keywords of each first character lie in `kKeywords`, whose
// words sharing a first character are adjacent.
struct KeywordIndex {
  std::uint8_t begin[128] = {};
  std::uint8_t end[128] = {};
};
// Walking backwards, the first word met for a letter fixes `end` and the last one met leaves the
// lowest `begin`. The words in `a` lie at 1 to 4, giving begin 1 and end 5. A letter without
// keywords keeps 0 and 0, an empty range.
constexpr KeywordIndex kKeywordIndex = [] {
  KeywordIndex index;
  for (std::uint8_t i = sizeof kKeywords / sizeof kKeywords[0]; i-- > 0;) {
    const auto c = static_cast<unsigned char>(kKeywords[i][0]);
    if (index.end[c] == 0) index.end[c] = i + 1;
    index.begin[c] = i;
  }
  return index;
}();

}  // namespace

namespace parsing {

// Keeps a stack of the indices of open groups; a closing token must match the innermost one.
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
      // `skip` must be the distance to the closing token: an opener at 4 closed at 6 needs skip 2.
      // inside() and tree_end() rely on it later without checking again.
      if (ts[o].skip != i - o) return error_at(ts[o].span, "malformed group");
    }
  }
  if (!open.empty()) return error_at(ts[open.back()].span, "unclosed delimiter");
  return ok_status();
}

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
  // Tokens left after the body, such as a second item, are an error.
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
  // An inner attribute `#![...]` fails here, since `!` stands where the bracket is due.
  if (!open(c, Delim::Bracket)) return expected(c, "`[`");
  const std::uint32_t bracket = c.pos;
  // The outer cursor leaves the bracket before its content is parsed, so the range covers `#`
  // through `]` and meta() only has to consume the inner cursor.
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
    // Stores the index of each name and not of the `::` between them: `a::b` starting at 10 gives
    // 10 and 13. Keywords are accepted here, as the test is on the token kind alone.
    a.path.push_back(in.pos++);
    if (!path_sep(in)) break;
    in.pos += 2;
  }
  const Token* t = peek(in);
  if (t && t->kind == Kind::Open && t->delim != Delim::None) {
    a.args = Attribute::Args::Delimited;
    a.group = static_cast<Index>(in.pos);
    // The delimiters are left out: a group opened at 5 with skip 4 gives the range 6 to 9, where 9
    // is its closing token.
    a.value = Range{in.pos + 1, in.pos + t->skip};
    in.pos = tree_end(in.pos);
  } else if (t && t->is_punct('=')) {
    ++in.pos;
    if (in.done()) return expected(in, "an expression");
    a.args = Attribute::Args::NameValue;
    // The value is not parsed; whatever remains in the bracket belongs to it.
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
    // If the group holds something else, such as a captured type in a tuple field, the cursor
    // stays on it, the visibility is empty and the type parser gets the group.
    if (in.done() || word(in, "pub")) {
      if (!in.done() && !pub_visibility(in)) return false;
      if (!in.done()) return unexpected(in);
      c.pos = tree_end(start);
    }
  } else if (word(c, "pub")) {
    if (!pub_visibility(c)) return false;
  }
  // Without a visibility this is an empty range at the cursor, which still marks where one would
  // stand.
  v.range = Range{start, c.pos};
  return true;
}

// `pub` and an optional restriction, with the cursor on `pub`.
bool Parser::pub_visibility(Cursor& c) {
  ++c.pos;
  // A parenthesis that does not restrict is left unread, so in `pub (A, B)` the tuple is parsed as
  // the field's type.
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
  // The word must be alone in the parenthesis: `pub (crate::A)` is a public field whose type is in
  // parentheses, not a restriction.
  return in.pos + 1 == in.end && (t.is_ident("crate") || t.is_ident("self") || t.is_ident("super"));
}

// Expects restricted() to have accepted this parenthesis. That is why the first branch can step
// over its single word without looking at it.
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
  // `_` can come as an identifier or as punctuation. Both forms get as far as the keyword table,
  // which lists `_`, and so are refused as a keyword.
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
  // A `where` comes before a braced body but after a tuple body. Once it has been read here, only
  // `{` or `;` may follow, and a parenthesis is refused.
  if (word(c, "where")) {
    if (!where_clause(c, it.generics)) return false;
    if (open(c, Delim::Brace)) return named_fields(c, f);
    if (!punct(c, ';')) return expected(c, "`{` or `;`");
    ++c.pos;
    return true;
  }
  // An empty range marks the place for a clause. For a tuple struct optional_where() then replaces
  // it with a position after the parenthesis.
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
  // One more than the commas is enough for every field, with or without a trailing comma, so the
  // list does not grow while it is filled.
  f.list.reserve(top_level_commas(in) + 1);
  // An empty group yields no fields. After a trailing comma this test ends the loop, while a
  // second comma in a row fails in name().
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
  f.list.reserve(top_level_commas(in) + 1);
  // Same loop as in named_fields(), without a name and colon: each field goes straight from its
  // visibility to its type.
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
  // Tested whatever the variant's shape, so `A = 1` and `A(u8) = 1` both reach the discriminant.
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
    // Only commas at this level are seen, because tree_end() below steps over a whole parenthesis,
    // bracket or brace at once.
    if (depth == 0 && t.is_punct(',')) break;
    // A group counts as one operand. `as` does not end one, so the `<` in `x as <T as Tr>::C`
    // opens a list.
    bool ends_operand =
        t.kind == Kind::Literal || t.kind == Kind::Open || (t.kind == Kind::Ident && t.text != "as");
    if (t.is_punct('<')) {
      // In `f::<A, B>()` the token before `<` is a colon, so depth becomes 1 and the comma is
      // kept. In `a < b` an operand comes before it, so depth stays 0 and a following comma ends
      // the expression.
      if (depth > 0 || !operand) {
        ++depth;
      } else if (t.spacing == Spacing::Joint && (punct(c, '<', 1) || punct(c, '=', 1))) {
        // Steps onto the second character, and the end of the loop steps past it. Otherwise the
        // second `<` of `1 << 2` would follow a non-operand and open a list that is never closed.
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
  // `<>` and a trailing comma are accepted. At the end of the input this test stays true, and
  // generic_param() then reports the missing name.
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
    // A lifetime is two tokens, the `'` and its identifier, so the cursor moves by two and `name`
    // is the index of the `'`.
    c.pos += 2;
    if (colon(c)) {
      // Recorded apart from the bounds because `'a:` with nothing after the colon is accepted, and
      // the empty list could not show it.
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
  // The default is kept twice, as a parsed type and as the range of its tokens.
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
  // Takes one token only. For a longer path such as `a::B` the rest is left over, and generics()
  // reports that it expected a comma or `>`; a block `{ a::B }` is accepted.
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
  // Captures passed on through several macros nest their invisible groups, so the first token
  // inside the innermost one decides.
  Cursor in = inside(c.pos);
  while (open(in, Delim::None)) in = inside(in.pos);
  const Token* f = peek(in);
  return f && (f->kind == Kind::Literal || f->is_punct('-') || f->is_open(Delim::Brace) || f->is_ident("true") ||
               f->is_ident("false"));
}

bool Parser::const_value(Cursor& c, Range& out) {
  const std::uint32_t start = c.pos;
  // Relies on const_start(), which has made sure that a literal follows the `-`. `-1` at 7 gives
  // the range 7 to 9; a block or an invisible group is taken whole.
  c.pos = punct(c, '-') ? c.pos + 2 : tree_end(c.pos);
  out = Range{start, c.pos};
  return true;
}

// `'b + 'c`, possibly empty, with an optional trailing `+`.
void Parser::lifetime_bounds(Cursor& c, Vec<TypeBound>& out) {
  // Cannot fail: it stops at the first token that is not a lifetime and leaves it to the caller to
  // judge. A `+` lies outside the range of each bound.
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
    // Attributes and bounds inside `for<...>` are parsed to check their form and then dropped; the
    // caller gets only the range of the whole binder.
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
  // End of the last predicate, without a trailing comma. For `where T: A,` with `where` at 10, the
  // range is 10 to 14 while the cursor ends at 15. A bare `where` gives 10 to 11.
  std::uint32_t last = c.pos;
  while (!c.done() && !open(c, Delim::Brace) && !punct(c, ';')) {
    WherePredicate p;
    if (!predicate(c, p)) return false;
    g.predicates.push_back(move(p));
    last = c.pos;
    // Without a comma the clause ends here, and the caller reports whatever stands in place of the
    // body or `;`.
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
    // The `for<...>` binder belongs to the whole predicate and is read before the type it applies
    // to.
    if (word(c, "for") && !bound_lifetimes(c, p.lifetimes)) return false;
    if (!type(c, false, p.bounded_ty)) return false;
    if (!colon(c)) return expected(c, "`:`");
    ++c.pos;
    if (!bounds(c, p.bounds, true)) return false;
  }
  p.range.end = c.pos;
  return true;
}

}  // namespace parsing

using parsing::check_groups;
using parsing::kMaxTokens;
using parsing::Parser;

bool is_keyword(Str word) {
  // An empty word takes the value 0x80, so it is refused together with words starting outside
  // ASCII, before either could index past the 128 entries of the table.
  const auto c = word.empty() ? 0x80u : static_cast<unsigned char>(word[0]);
  if (c >= 0x80) return false;
  for (std::size_t i = kKeywordIndex.begin[c]; i < kKeywordIndex.end[c]; ++i) {
    if (kKeywords[i] == word) return true;
  }
  return false;
}

Result<Item> parse_item(TokenStream tokens) {
  const std::size_t n = tokens.size();
  // Comes first because positions are narrowed to 32 bits below and stored as signed indices in
  // the tree.
  if (n > kMaxTokens) return error_at(kCallSite, "item has too many tokens");
  // Has to succeed before a Parser runs, since the parser jumps by `skip` without checking it.
  const Status groups = check_groups(tokens, 0, n);
  if (!groups) return groups.error();
  Item item;
  // Moved in before the Parser is built, because the parser keeps references to the item's tokens,
  // types and bound lists.
  item.tokens = move(tokens);
  // A type takes three tokens or more (`a: u8,`): room for all of them at once.
  item.types.reserve(n / 3 + 1);
  Parser parser(item, 0, static_cast<std::uint32_t>(n));
  if (!parser.item(item)) return parser.error();
  return Result<Item>(move(item));
}

Result<Token> parse_ident_argument(const TokenStream& tokens) {
  if (tokens.empty()) return error_at(kCallSite, "unexpected end of input, expected identifier");
  const Token& t = tokens[0];
  if (t.kind != Kind::Ident && !t.is_punct('_')) return error_at(t.span, "expected identifier");
  // Gives punctuation `_` the same keyword error as an identifier `_`.
  const Str w = t.kind == Kind::Ident ? Str(t.text) : "_";
  if (is_keyword(w)) return error_at(t.span, concat({"expected identifier, found keyword `", w, "`"}));
  // Checked last, so for `fn x` the error names the keyword and not the extra token.
  if (tokens.size() > 1) return error_at(tokens[1].span, "unexpected token");
  return t;
}

}  // namespace tessel
