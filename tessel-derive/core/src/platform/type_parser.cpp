// The parser of bounds, types and paths (see parser_core.hpp).
#include "parser_core.hpp"

namespace tessel {
namespace parsing {

// ============================================================ bounds

bool Parser::bound_start(const Cursor& c) const {
  // An invisible group counts as a start because a captured `$tr:path` arrives inside one; bound()
  // then opens it the same way as a parenthesised bound.
  return lifetime(c) || punct(c, '?') || word(c, "for") || open(c, Delim::Paren) || open(c, Delim::None) ||
         path_start(c);
}

// Bounds separated by `+` (only one unless `plus`), possibly none, with an
// optional trailing `+`.
TESSEL_NOINLINE bool Parser::bounds(Cursor& c, Vec<TypeBound>& out, bool plus) {
  // The test at the top of each round is what permits an empty list and a trailing `+`: in `A + B
  // +` the third round finds no bound to start and the loop ends without an error.
  while (bound_start(c)) {
    if (!bound(c, out.emplace_back())) return false;
    // Without `plus` a following `+` stays unread, so the caller decides what it means.
    if (!plus || !punct(c, '+')) break;
    ++c.pos;
  }
  return true;
}

TESSEL_NOINLINE bool Parser::bound(Cursor& c, TypeBound& b) {
  // Bounds hold paths, whose arguments hold types and bounds again, so the recursion is cut off
  // here before the stack runs out.
  if (stack_low()) return too_deep(c);
  const std::uint32_t start = c.pos;
  if (lifetime(c)) {
    b.kind = TypeBound::Kind::Lifetime;
    b.lifetime = c.pos;
    // A lifetime takes two tokens, and the index stored above is that of the first.
    c.pos += 2;
  } else if (open(c, Delim::Paren) || open(c, Delim::None)) {
    // `(Tr)`, or a `$tr:path` capture in an invisible group.
    b.paren = ts_[c.pos].delim == Delim::Paren;
    // The outer cursor jumps past the whole group before its contents are read, so `b.range` takes
    // in the parentheses. The inner cursor must end up exhausted: `(A + B)` stops at the `+` and
    // is an error.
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
  // Hands out an index and not a reference, because parsing a nested type appends to `types_` and
  // may move the nodes. Callers therefore go through node(t) again after each nested parse. The
  // range starts out empty and is completed by finish() once the cursor is past the type.
  types_.emplace_back();
  types_.back().kind = kind;
  types_.back().range = Range{begin, begin};
  return static_cast<Index>(types_.size() - 1);
}

// A type; `plus` allows `A + B` (bare trait objects, `impl A + B`).
TESSEL_NOINLINE bool Parser::type(Cursor& c, bool plus, Index& out) {
  // Nested types come back through this function, so this one check limits the depth of
  // references, tuples, slices and the like.
  if (stack_low()) return too_deep(c);
  const Token* t = peek(c);
  if (!t) return expected(c, "type");
  switch (t->kind) {
    case Kind::Open: return group_type(c, out);
    // A path may begin with `::`, which is punctuation too, so it is told apart here before
    // punct_type sees the token.
    case Kind::Punct: return path_sep(c) ? path_type(c, plus, out) : punct_type(c, out);
    case Kind::Ident: return word_type(c, plus, out);
    default: return fail_at(c.pos, "expected type");
  }
}

// Expects the cursor on an opening token. A brace starts no type and falls out of the switch to
// the error.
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
  // The end of a group is known in advance, so the node can be finished before its contents are
  // parsed. It starts as a tuple, which is already right for `()`.
  const Index t = add_type(TypeKind::Tuple, open_at);
  finish(t, c);
  out = t;
  if (in.done()) return true;
  Index first = kNone;
  // Inside the parentheses a `+` cannot belong to anything further out, hence `plus` is true
  // whatever the caller was given.
  if (!type(in, true, first)) return false;
  if (in.done()) {
    // One type and no comma is a mere parenthesis. `(T,)` does not get here: its comma is still
    // unread, so it goes on to the loop, which eats the comma, finds the end and leaves a tuple of
    // one element.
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
  // The elements are gathered in a local list and stored last, since type() may move the node
  // while they are being parsed.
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
  // `[T;]` is refused here, so an array node has at least one token in `len`.
  if (in.done()) return expected(in, "an expression");
  node(t).kind = TypeKind::Array;
  // The length is kept as a token range and not parsed. With the `[` of `[u8; N + 1]` at token 10,
  // the `;` is 12 and `len` is 13 to 16, the end being the closing bracket.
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
  // The index of the opening token is kept along with the inner type, so the group itself can be
  // found again.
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
    // The old position becomes the start of the range and the cursor moves on in the same step, so
    // finish() sees it one token further.
    out = add_type(t.is_punct('!') ? TypeKind::Never : TypeKind::Infer, c.pos++);
    finish(out, c);
    return true;
  }
  return fail_at(c.pos, "expected type");
}

TESSEL_NOINLINE bool Parser::word_type(Cursor& c, bool plus, Index& out) {
  const Token& t = ts_[c.pos];
  // An underscore may come as an identifier here or as punctuation in punct_type; both give the
  // same kind of node.
  if (underscore(t)) {
    out = add_type(TypeKind::Infer, c.pos++);
    finish(out, c);
    return true;
  }
  // No `for<..>` came before, so the function pointer begins at the cursor itself; for_type passes
  // an earlier start.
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
  // `plus` is false, so in `&A + B` the reference ends after `A` and the `+` is left to the
  // caller.
  if (!type(c, false, elem)) return false;
  node(t).elem = elem;
  finish(t, c);
  return true;
}

TESSEL_NOINLINE bool Parser::pointer(Cursor& c, Index& out) {
  const Index t = add_type(TypeKind::Ptr, c.pos++);
  out = t;
  if (word(c, "mut")) {
    // One of the two keywords is required. `const` sets nothing, as `mut` is false unless set, and
    // the step after the branches passes whichever word was found.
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
  // Counted before the segments after `>` join the same path. `<T as a::Tr>::X` gives position 2
  // of 3 segments, while `<T>::X` gives 0 of 1.
  const auto position = static_cast<std::uint32_t>(path.segments.size());
  if (!expect_punct(c, '>')) return false;
  if (!path_sep(c)) return expected(c, "`::`");
  c.pos += 2;
  if (!segments(c, path)) return false;
  // The range begins at the `<`, so it covers the self type as well as the segments.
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
  // The cursor stands on the `!` here: the macro's group is one token further, and the type ends
  // where that group ends.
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
  // The list is made with one empty bound, which takes over the path already parsed. Bounds after
  // the `+` may be missing, so `Tr +` is a trait object as well.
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
  // The `!` may be the last token, so the lookahead can be null. An invisible group does not count
  // as macro arguments, and neither does a path with generic arguments, such as `m<T>!(..)`.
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
  // A bare `Tr + Send` has the same kind, so this flag is what tells the two spellings apart.
  node(t).dyn_keyword = kind == TypeKind::TraitObject;
  // bounds() accepts an empty list, so a keyword with nothing after it has to be caught here.
  if (!bound_start(c)) return expected(c, "trait bound");
  Vec<TypeBound> list;
  if (!bounds(c, list, plus)) return false;
  node(t).bounds = move(list);
  finish(t, c);
  return true;
}

// `for<'a>` before a function pointer or a bare trait object.
TESSEL_NOINLINE bool Parser::for_type(Cursor& c, bool plus, Index& out) {
  // Remembered so that the range of either outcome, function pointer or trait object, includes the
  // `for<..>`.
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
  // The cursor moves past the parentheses first, so the arrow is looked for after them while `in`
  // walks the parameters.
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
    // A single colon marks a parameter name. In `a::T` the second token is a colon too, so the
    // path separator has to be ruled out or `a` would be taken for a name.
    if (first && (first->kind == Kind::Ident || first->is_punct('_')) && punct(in, ':', 1) && !path_sep(in, 1)) {
      in.pos += 2;  // `name:` or `_:`
    }
    // `...` must come last; one trailing comma is allowed after it, and anything more is an error.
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
  // Appends to the path, which qualified_path relies on when it calls this twice for one path.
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
  // The lookahead to the third token separates `::<` from the `::` before another segment, which
  // is left for segments() to consume.
  if (path_sep(c) && punct(c, '<', 2)) {
    c.pos += 2;
    s.turbofish = true;
    return angle_args(c, s);
  }
  if (open(c, Delim::Paren)) return paren_args(c, s);
  return true;
}

// Closing brackets are taken one token at a time, so in `Vec<Vec<u8>>` the inner list ends at the
// first `>` and the outer one at the second. The loop test accepts `<>` and a trailing comma.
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
  // Angle arguments are allowed on the name, as in `Item<'a> = T`, but `Fn(A)`, a longer path or a
  // qualified one cannot be a binding's name.
  const bool named = t.kind == TypeKind::Path && t.qself == kNone && !t.path.leading_colon &&
                     t.path.segments.size() == 1 && t.path.segments[0].args_kind != PathSegment::Args::Paren;
  if (!named || !(punct(c, '=') || colon(c))) {
    a.kind = GenericArg::Kind::Type;
    a.type = ty;
    return true;
  }
  // Must be read before the node is dropped below, since `t` refers to that node.
  a.name = static_cast<Index>(t.path.segments[0].ident);
  // Only the last node can be removed without shifting other indices. For `Item = u8` with the
  // name at index 4 of 5 nodes it goes; for `Item<u8> = T` the argument is node 5 of 6 and the
  // name's node stays.
  if (static_cast<std::size_t>(ty) + 1 == types_.size()) types_.pop_back();  // the name is no type
  if (colon(c)) {
    ++c.pos;
    a.kind = GenericArg::Kind::Constraint;
    Vec<TypeBound> list;
    if (!bounds(c, list, true)) return false;
    // Taken after bounds() has run, because constraints nested in these bounds push lists of their
    // own first.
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
  // The range runs from the `(` to the end of the return type when there is one.
  s.args_range.end = c.pos;
  return true;
}

// The type must use up the whole range; leftover tokens are an error.
bool Parser::whole_type(Index& out) {
  Cursor c{from_, to_};
  if (!type(c, true, out)) return false;
  return c.done() || unexpected(c);
}

}  // namespace parsing

using parsing::check_groups;
using parsing::kMaxTokens;
using parsing::Parser;

Result<Index> parse_type(Item& item, std::uint32_t from, std::uint32_t to) {
  // These tests come before anything reads a token in the range. An empty range passes and is
  // reported later as a missing type.
  if (from > to || to > item.tokens.size() || item.tokens.size() > kMaxTokens) {
    return error_at(kCallSite, "type range is out of bounds");
  }
  // The parser jumps over groups by their recorded ends, so the groups are checked before it
  // starts.
  const Status groups = check_groups(item.tokens, from, to);
  if (!groups) return groups.error();
  Parser parser(item, from, to);
  Index root = kNone;
  if (!parser.whole_type(root)) return parser.error();
  return root;
}

}  // namespace tessel
