// The parser's state and its grammar functions, shared by the parser of
// items, attributes and generics (parser.cpp) and the parser of bounds, types
// and paths (type_parser.cpp). Two units, so that they compile side by side.
//
// The functions that recurse are kept out of line (TESSEL_NOINLINE): inlined
// into one another, each level of nesting would pay for the locals of every
// alternative.
#pragma once

#include "errors.hpp"
#include "parser.hpp"
#include "stack.hpp"
#include "syntax.hpp"
#include "tokens.hpp"

namespace tessel::parsing {

inline constexpr Str kTooDeep = "item is nested too deeply";

// Token indices are stored as `Index` (signed 32 bits) in the tree.
inline constexpr std::size_t kMaxTokens = 0x7FFFFFFF;  // the largest Index

// Checks that [from, to) is a sequence of whole groups whose `Open` tokens
// point at their own `Close`.
Status check_groups(const TokenStream& ts, std::size_t from, std::size_t to);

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
  // The commas between `in`'s trees: at least the number of fields in a
  // field list less one (commas between angle brackets count too).
  std::size_t top_level_commas(Cursor in) const {
    std::size_t n = 0;
    for (std::uint32_t i = in.pos; i < in.end; i = tree_end(i)) n += ts_[i].is_punct(',');
    return n;
  }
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

}  // namespace tessel::parsing
