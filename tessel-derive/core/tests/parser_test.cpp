// Tests of the item parser: node ranges print back as written, rejected
// inputs fail at the offending token, and no token sequence makes the parser
// crash or exhaust the stack.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/lexer.hpp"
#include "platform/parser.hpp"
#include "platform/printer.hpp"
#include "support.hpp"

namespace tessel {
namespace {

// ---------------------------------------------------------------- helpers

// Lexes `text` with span i + 1 for token i; `«` and `»` delimit an invisible group.
TokenStream tokens(std::string_view text) {
  // The failure is recorded without ending the test, and the caller gets an empty stream. A test
  // that loops over the result must therefore check that it is not empty, as
  // `SurvivesEveryDeletedTree` does.
  auto lexed = testing::lex_with_groups(text);
  if (!lexed) {
    ADD_FAILURE() << "does not lex: " << text << ": " << lexed.error().message;
    return {};
  }
  return std::move(*lexed);
}

// The canonical printed form of source text, to compare with printed ranges.
std::string norm(std::string_view text) { return print(tokens(text)); }

// Node ranges are half-open token indexes into the item's own stream, so a range must be printed
// with the item it came from.
std::string text(const Item& it, Range r) { return print(it.tokens, r.begin, r.end); }

// The token that an error points at, as text: a whole group for a group's
// span, the delimiter for a closing delimiter, "<call site>" for the call site.
std::string token_at(const TokenStream& ts, SpanId span) {
  // The call site stands for no token, so it is tested before the span is turned into an index.
  // For other spans the index is the span less one, as `tokens` numbers them: span 1 is token 0.
  if (span == kCallSite) return "<call site>";
  const std::size_t i = span - 1;
  // A span past the end gives a marker text instead of a read out of bounds, so a wrong span shows
  // up as a plain mismatch in the test output.
  if (i >= ts.size()) return "<span " + std::to_string(span) + ">";
  const Token& t = ts[i];
  // An error at a closing delimiter means that something was missing before it, so the delimiter
  // is returned by itself and not the group it ends.
  if (t.kind == Kind::Close) {
    switch (t.delim) {
      case Delim::Paren: return ")";
      case Delim::Brace: return "}";
      case Delim::Bracket: return "]";
      case Delim::None: return "»";
    }
  }
  // `skip` is the distance from an opener to its closer. In `«u8»` with the opener at i, `skip` is
  // 2 and the closer sits at i + 2, so printing from i + 1 up to i + 2 gives `u8`, and the marks
  // are added by hand.
  if (t.is_open(Delim::None)) return "«" + print(ts, i + 1, i + t.skip) + "»";
  // For a leaf the tree is the one token, and for an opener it runs past the matching closer. An
  // error on the opener in `union U(u8);` thus reads `(u8)` in the tables.
  return print(ts, i, ts.tree_end(i));
}

using Summary = std::vector<std::pair<std::string, std::string>>;

// The printed ranges of an item's nodes, labelled; empty ranges are left out.
Summary summarize(const Item& it) {
  Summary s;
  // Leaving out empty ranges lets a case omit what its input lacks: a struct without visibility
  // has no "vis" entry, and one without generics has no "generics" entry.
  auto add = [&](const char* label, Range r) {
    if (!r.empty()) s.emplace_back(label, text(it, r));
  };
  // Some nodes are stored as the index of one token. Widening it to the whole tree makes an
  // `after_attrs` that lands on an invisible group print as `«pub(crate)»` and not as a lone
  // opener.
  auto one = [&](std::uint32_t i) { return Range{i, static_cast<std::uint32_t>(it.tokens.tree_end(i))}; };
  // Structs, unions and enum variants share the same `Fields` shape, so this runs once for the
  // item and again for each variant.
  auto fields = [&](const Fields& f) {
    for (const Field& field : f.list) {
      add("field", field.range);
      add("after_attrs", one(field.after_attrs));
      add("vis", field.vis.range);
      // A field holds an index to its type, not the type itself, and `it.type` looks the node up
      // in the item.
      add("ty", it.type(field.ty).range);
    }
  };
  for (const Attribute& a : it.attrs) add("attr", a.range);
  add("after_attrs", one(it.after_attrs));
  add("vis", it.vis.range);
  add("name", one(it.ident));
  add("generics", it.generics.range);
  for (const GenericParam& p : it.generics.params) add("param", p.range);
  // The range starts at the keyword, so `struct U where;` still gives a "where" entry though it
  // has no predicates.
  add("where", it.generics.where_clause);
  for (const WherePredicate& p : it.generics.predicates) add("pred", p.range);
  fields(it.fields);
  for (const Variant& v : it.variants) {
    add("variant", v.range);
    fields(v.fields);
    // The range starts after the `=`: for `A = 1` the variant prints as `A = 1` and the
    // discriminant as `1`. A variant without one has an empty range and gets no entry.
    add("disc", v.discriminant);
  }
  return s;
}

Summary normalized(Summary s) {
  // The binding is by reference, so the pieces are rewritten in place in the by-value copy. Labels
  // are left alone because they are compared as plain strings.
  for (auto& [label, piece] : s) piece = norm(piece);
  return s;
}

// The stream passed in is a temporary. The returned item carries its own `tokens`, which is what
// keeps its ranges printable afterwards.
Result<Item> parse(std::string_view text) { return parse_item(tokens(text)); }

// Parses `struct S { f: <type> }` and returns the item; the field's type is
// `it.type(it.fields.list[0].ty)`.
Item with_field(std::string_view type) {
  // The wrapper puts five tokens, `struct S { f :`, before the type, so the type starts at token
  // 5. Ranges and token indexes taken from the result count from the start of the wrapper, not
  // from the start of `type`.
  auto it = parse("struct S { f: " + std::string(type) + " }");
  // On a parse error the failure is recorded and an item without fields is returned, so a caller
  // looping over many types can test for the empty list and go on to the next one.
  if (!it) {
    ADD_FAILURE() << type << ": " << it.error().message;
    return Item{};
  }
  return std::move(*it);
}

// The reference points into `it`, so the item must outlive it. Tests keep the item in a named
// variable, or read one member within the same full expression, where the temporary is still
// alive.
const Type& field_type(const Item& it, std::size_t i = 0) { return it.type(it.fields.list[i].ty); }

// ---------------------------------------------------------------- items

struct ItemCase {
  std::string_view input;
  // Labels and source-like text in the order that `summarize` visits the nodes. `normalized`
  // brings the text to printed form before the comparison.
  Summary expected;
};

// The cases pin where each range begins and ends. Doc comments are expected as `#[doc = "..."]`
// attributes that keep the space after the slashes, a trailing comma belongs to no field or
// variant, and a field's range includes its attributes and visibility.
TEST(ParseItem, NodeRangesPrintAsWritten) {
  // In the enum case the comma decides where a discriminant stops. `f::<u8, u16>()` keeps its
  // inner comma because `::<` opens an argument list, whereas the `<` in `x < y` is a comparison,
  // so the next comma ends that variant. The commas in `{ 1, 2 }` are hidden inside a group.
  const std::vector<ItemCase> cases = {
      {R"(/// Docs.
          #[derive(Clone, Debug)] #[repr(C, packed)] #[::tessel::skip = "x"]
          pub(crate) struct S<'a: 'b + 'c, #[cfg(x)] T: Clone + ?Sized + 'a + for<'x> Fn(&'x u8) = u8,
                              const N: usize = 3>
          where T: A, 'a: 'b, for<'x> F: Fn(&'x u8), Vec<T>: Clone,
          { #[a] /// b
            pub a: &'a mut T, pub(in crate::m) b: Vec<T>, c: [u8; N] })",
       {{"attr", "#[doc = \" Docs.\"]"},
        {"attr", "#[derive(Clone, Debug)]"},
        {"attr", "#[repr(C, packed)]"},
        {"attr", "#[::tessel::skip = \"x\"]"},
        {"after_attrs", "pub"},
        {"vis", "pub(crate)"},
        {"name", "S"},
        {"generics",
         "<'a: 'b + 'c, #[cfg(x)] T: Clone + ?Sized + 'a + for<'x> Fn(&'x u8) = u8, const N: usize = 3>"},
        {"param", "'a: 'b + 'c"},
        {"param", "#[cfg(x)] T: Clone + ?Sized + 'a + for<'x> Fn(&'x u8) = u8"},
        {"param", "const N: usize = 3"},
        {"where", "where T: A, 'a: 'b, for<'x> F: Fn(&'x u8), Vec<T>: Clone"},
        {"pred", "T: A"},
        {"pred", "'a: 'b"},
        {"pred", "for<'x> F: Fn(&'x u8)"},
        {"pred", "Vec<T>: Clone"},
        {"field", "#[a] #[doc = \" b\"] pub a: &'a mut T"},
        {"after_attrs", "pub"},
        {"vis", "pub"},
        {"ty", "&'a mut T"},
        {"field", "pub(in crate::m) b: Vec<T>"},
        {"after_attrs", "pub"},
        {"vis", "pub(in crate::m)"},
        {"ty", "Vec<T>"},
        {"field", "c: [u8; N]"},
        {"after_attrs", "c"},
        {"ty", "[u8; N]"}}},
      // `pub (u8, u16)` and `pub (crate::A)` are `pub` and a type; the where
      // clause follows the parentheses.
      {"struct S<T,>(pub T, pub (u8, u16), pub(self) (), pub(super) u8, #[a] u8, pub (crate::A),) where T: Copy,;",
       {{"after_attrs", "struct"},
        {"name", "S"},
        {"generics", "<T,>"},
        {"param", "T"},
        {"where", "where T: Copy"},
        {"pred", "T: Copy"},
        {"field", "pub T"},
        {"after_attrs", "pub"},
        {"vis", "pub"},
        {"ty", "T"},
        {"field", "pub (u8, u16)"},
        {"after_attrs", "pub"},
        {"vis", "pub"},
        {"ty", "(u8, u16)"},
        {"field", "pub(self) ()"},
        {"after_attrs", "pub"},
        {"vis", "pub(self)"},
        {"ty", "()"},
        {"field", "pub(super) u8"},
        {"after_attrs", "pub"},
        {"vis", "pub(super)"},
        {"ty", "u8"},
        {"field", "#[a] u8"},
        {"after_attrs", "u8"},
        {"ty", "u8"},
        {"field", "pub (crate::A)"},
        {"after_attrs", "pub"},
        {"vis", "pub"},
        {"ty", "(crate::A)"}}},
      {"pub struct U;", {{"after_attrs", "pub"}, {"vis", "pub"}, {"name", "U"}}},
      {"struct U<'a> where 'a: 'static;",
       {{"after_attrs", "struct"},
        {"name", "U"},
        {"generics", "<'a>"},
        {"param", "'a"},
        {"where", "where 'a: 'static"},
        {"pred", "'a: 'static"}}},
      {"struct U where;", {{"after_attrs", "struct"}, {"name", "U"}, {"where", "where"}}},
      {"struct E {}", {{"after_attrs", "struct"}, {"name", "E"}}},
      {"struct E();", {{"after_attrs", "struct"}, {"name", "E"}}},
      {"struct E<>;", {{"after_attrs", "struct"}, {"name", "E"}, {"generics", "<>"}}},
      {"struct r#S { r#type: u8 }",
       {{"after_attrs", "struct"}, {"name", "r#S"}, {"field", "r#type: u8"}, {"after_attrs", "r#type"}, {"ty", "u8"}}},
      // Discriminants end at a comma outside generic argument lists.
      {R"(#[repr(u8)] enum E<T> where T: A {
            #[a] A = 1, B(u8, T) = f::<u8, u16>(), C { x: u8 } = <u8 as Tr<A, B>>::X,
            D = 1 << 2, F = x < y, G = { 1, 2 }, H = g::<fn(u8) -> u8>(0), I,
          })",
       {{"attr", "#[repr(u8)]"},
        {"after_attrs", "enum"},
        {"name", "E"},
        {"generics", "<T>"},
        {"param", "T"},
        {"where", "where T: A"},
        {"pred", "T: A"},
        {"variant", "#[a] A = 1"},
        {"disc", "1"},
        {"variant", "B(u8, T) = f::<u8, u16>()"},
        {"field", "u8"},
        {"after_attrs", "u8"},
        {"ty", "u8"},
        {"field", "T"},
        {"after_attrs", "T"},
        {"ty", "T"},
        {"disc", "f::<u8, u16>()"},
        {"variant", "C { x: u8 } = <u8 as Tr<A, B>>::X"},
        {"field", "x: u8"},
        {"after_attrs", "x"},
        {"ty", "u8"},
        {"disc", "<u8 as Tr<A, B>>::X"},
        {"variant", "D = 1 << 2"},
        {"disc", "1 << 2"},
        {"variant", "F = x < y"},
        {"disc", "x < y"},
        {"variant", "G = { 1, 2 }"},
        {"disc", "{ 1, 2 }"},
        {"variant", "H = g::<fn(u8) -> u8>(0)"},
        {"disc", "g::<fn(u8) -> u8>(0)"},
        {"variant", "I"}}},
      {"enum E {}", {{"after_attrs", "enum"}, {"name", "E"}}},
      {"#[repr(C)] pub union U<T: Copy> { a: T, pub b: u8 }",
       {{"attr", "#[repr(C)]"},
        {"after_attrs", "pub"},
        {"vis", "pub"},
        {"name", "U"},
        {"generics", "<T: Copy>"},
        {"param", "T: Copy"},
        {"field", "a: T"},
        {"after_attrs", "a"},
        {"ty", "T"},
        {"field", "pub b: u8"},
        {"after_attrs", "pub"},
        {"vis", "pub"},
        {"ty", "u8"}}},
      // What `$v:vis`, `$m:meta` and `$t:ty` captures leave: invisible groups.
      {"#[«derive(Debug)»] «pub(crate)» struct S(«pub» u8, «» u16, «(u8, u16)»);",
       {{"attr", "#[«derive(Debug)»]"},
        {"after_attrs", "«pub(crate)»"},
        {"vis", "«pub(crate)»"},
        {"name", "S"},
        {"field", "«pub» u8"},
        {"after_attrs", "«pub»"},
        {"vis", "«pub»"},
        {"ty", "u8"},
        {"field", "«» u16"},
        {"after_attrs", "«»"},
        {"vis", "«»"},
        {"ty", "u16"},
        {"field", "«(u8, u16)»"},
        {"after_attrs", "«(u8, u16)»"},
        {"ty", "«(u8, u16)»"}}},
  };
  for (const ItemCase& c : cases) {
    SCOPED_TRACE(c.input);
    auto it = parse(c.input);
    // The streamed text is evaluated just when the assertion fails, so `error()` is not called on
    // a good result. Lexing the input again gives the same spans as the parsed stream, since they
    // depend on token position alone, so `token_at` finds the right token. A failure here ends the
    // test, skipping later cases.
    ASSERT_TRUE(it.ok()) << it.error().message << " at " << token_at(tokens(c.input), it.error().start);
    EXPECT_EQ(summarize(*it), normalized(c.expected));
  }
}

// Covers what printed ranges cannot show. `struct E {}` and `struct E();` have the same summary,
// for instance, and differ only in `fields.kind`.
TEST(ParseItem, RecordsKindsAndShapes) {
  auto s = parse("pub struct S<'a, T, const N: usize>(u8, T);");
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->kind, ItemKind::Struct);
  EXPECT_EQ(s->token(s->keyword).text, "struct");
  EXPECT_EQ(s->fields.kind, FieldsKind::Unnamed);
  // A tuple field has no name, and `kNone` marks that, so code must test `ident` before using it
  // as a token index.
  EXPECT_EQ(s->fields.list[0].ident, kNone);
  // `group` is the index of the opening delimiter, from which the whole group can be reached. It
  // can also be `kNone`, as for the unit struct below, so it is converted to a token index where
  // the shape is known to have a group.
  EXPECT_TRUE(s->token(static_cast<std::uint32_t>(s->fields.group)).is_open(Delim::Paren));
  EXPECT_EQ(s->generics.count(GenericParam::Kind::Lifetime), 1u);
  EXPECT_EQ(s->generics.count(GenericParam::Kind::Type), 1u);
  EXPECT_EQ(s->generics.count(GenericParam::Kind::Const), 1u);
  // Parameters stay in source order, so index 2 is `N`. The type of a const parameter is a full
  // type node, looked up in the item like a field's type.
  EXPECT_EQ(text(*s, s->type(s->generics.params[2].ty).range), "usize");

  auto u = parse("struct U;");
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->fields.kind, FieldsKind::Unit);
  EXPECT_EQ(u->fields.group, kNone);
  EXPECT_TRUE(u->generics.params.empty());

  auto e = parse("enum E { A, B(u8), C { x: u8 }, D {}, F() }");
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e->kind, ItemKind::Enum);
  EXPECT_TRUE(e->token(static_cast<std::uint32_t>(e->body)).is_open(Delim::Brace));
  ASSERT_EQ(e->variants.size(), 5u);
  // The kind follows the delimiters and not the number of fields: `D {}` is `Named` and `F()` is
  // `Unnamed` although both are empty, and `Unit` is left for a variant with no delimiters, such
  // as `A`.
  const FieldsKind kinds[] = {FieldsKind::Unit, FieldsKind::Unnamed, FieldsKind::Named, FieldsKind::Named,
                              FieldsKind::Unnamed};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(e->variants[i].fields.kind, kinds[i]) << i;
  EXPECT_EQ(e->token(e->variants[2].ident).text, "C");

  auto n = parse("union N { a: u8 }");
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(n->kind, ItemKind::Union);
  EXPECT_EQ(n->fields.kind, FieldsKind::Named);
}

// One attribute for each form of arguments, including braces, since a delimited argument may use
// any of the visible delimiters.
TEST(ParseItem, RecordsAttributeParts) {
  auto it = parse("#[repr(C)] #[doc = \"x\"] #[::a::b] #[c { d }] struct S;");
  ASSERT_TRUE(it.ok());
  const auto& a = it->attrs;
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[0].args, Attribute::Args::Delimited);
  // `value` leaves out the syntax around it: the parentheses of `(C)` here, and the `=` of the
  // `doc` attribute below. The delimiters can still be reached through `group`.
  EXPECT_EQ(text(*it, a[0].value), "C");
  EXPECT_TRUE(it->token(static_cast<std::uint32_t>(a[0].group)).is_open(Delim::Paren));
  EXPECT_EQ(a[1].args, Attribute::Args::NameValue);
  EXPECT_EQ(text(*it, a[1].value), "\"x\"");
  EXPECT_EQ(a[2].args, Attribute::Args::None);
  EXPECT_TRUE(a[2].leading_colon);
  // The path holds one token index per identifier. For `::a::b` that is two entries, while the
  // leading `::` is kept as a flag and the separators are not stored.
  ASSERT_EQ(a[2].path.size(), 2u);
  EXPECT_EQ(it->token(a[2].path[1]).text, "b");
  EXPECT_TRUE(it->token(static_cast<std::uint32_t>(a[3].group)).is_open(Delim::Brace));
}

TEST(ParseItem, RecordsGenericParamParts) {
  auto it = parse("struct S<'a:, 'b: 'a, T: ?Sized + 'a = u8, U, const N: i8 = -1, const M: bool = true>(T, U);");
  ASSERT_TRUE(it.ok());
  const auto& p = it->generics.params;
  ASSERT_EQ(p.size(), 6u);
  // `colon` and `bounds` are separate because `'a:` is valid with nothing after the colon. A
  // generator that adds bounds needs to know that a colon is already there.
  EXPECT_TRUE(p[0].colon);  // `'a:` has a colon and no bounds
  EXPECT_TRUE(p[0].bounds.empty());
  EXPECT_TRUE(p[1].colon);
  ASSERT_EQ(p[1].bounds.size(), 1u);
  EXPECT_EQ(p[1].bounds[0].kind, TypeBound::Kind::Lifetime);
  ASSERT_EQ(p[2].bounds.size(), 2u);
  // The `?` is recorded as a flag and also stays inside the bound's range, so printing the range
  // gives `?Sized` back in full.
  EXPECT_TRUE(p[2].bounds[0].maybe);
  EXPECT_EQ(text(*it, p[2].bounds[0].range), norm("?Sized"));
  // Type and const parameters keep their defaults in different members: a type default is a node
  // index, `default_type`, and a const default is a token range, `default_value`. The range for
  // `-1` covers two tokens, the sign and the literal.
  EXPECT_EQ(text(*it, it->type(p[2].default_type).range), "u8");
  EXPECT_FALSE(p[3].colon);
  EXPECT_EQ(it->token(p[3].name).text, "U");
  EXPECT_EQ(text(*it, p[4].default_value), norm("-1"));
  EXPECT_EQ(text(*it, p[5].default_value), "true");
}

// ---------------------------------------------------------------- types

struct TypeCase {
  std::string_view text;
  TypeKind kind;
};

// Each type is parsed twice, as a field and on its own, and must give the same kind and text both
// times. That shows that the parser stops at the end of the type without relying on the `}` that
// follows it in a struct.
TEST(ParseType, FieldTypesPrintAsWritten) {
  const std::vector<TypeCase> cases = {
      {"u8", TypeKind::Path},
      {"a::b::C<'a, T, 3, {N}, -1, Item = u8, Item: Bound + 'a>", TypeKind::Path},
      {"::std::vec::Vec<u8>", TypeKind::Path},
      {"C::<T>::D", TypeKind::Path},
      {"Self::Assoc", TypeKind::Path},
      {"crate::a::B", TypeKind::Path},
      {"super::super::B", TypeKind::Path},
      {"Vec<Vec<u8>>", TypeKind::Path},
      {"Foo<true, Item<'a> = u8, N = 3, M = { 1 + 2 }, fn() -> u8>", TypeKind::Path},
      {"Box<dyn Fn(&u8, u16,) -> u8 + Send + 'static>", TypeKind::Path},
      {"Option<&'static (dyn A + Send)>", TypeKind::Path},
      {"<T as Tr>::X", TypeKind::Path},
      {"<T>::X", TypeKind::Path},
      {"<Vec<T> as ::a::Tr<u8>>::X::Y<u8>", TypeKind::Path},
      {"<<T as A>::B as C>::D", TypeKind::Path},
      {"&'a mut T", TypeKind::Reference},
      {"&&T", TypeKind::Reference},
      {"&'a [u8]", TypeKind::Reference},
      {"&dyn A", TypeKind::Reference},
      {"*const T", TypeKind::Ptr},
      {"*mut *const T", TypeKind::Ptr},
      {"[u8]", TypeKind::Slice},
      {"[u8; 4]", TypeKind::Array},
      {"[u8; N * 2 + { 3 }]", TypeKind::Array},
      {"[[u8; 2]; 3]", TypeKind::Array},
      {"()", TypeKind::Tuple},
      {"(A,)", TypeKind::Tuple},
      {"(A, B<C, D>)", TypeKind::Tuple},
      {"(T)", TypeKind::Paren},
      {"!", TypeKind::Never},
      {"impl A + 'a + ?Sized", TypeKind::ImplTrait},
      {"impl for<'a> Fn(&'a u8) -> &'a u8", TypeKind::ImplTrait},
      {"dyn A + B", TypeKind::TraitObject},
      {"dyn for<'a> Tr<'a> + Send", TypeKind::TraitObject},
      {"dyn (A) + (?Sized)", TypeKind::TraitObject},
      {"Tr + Send", TypeKind::TraitObject},
      {"for<'a> Tr<'a> + Send", TypeKind::TraitObject},
      {"for<'a> unsafe extern \"C\" fn(x: u8, _: u16, ...) -> u8", TypeKind::BareFn},
      {"fn()", TypeKind::BareFn},
      {"unsafe fn(u8) -> !", TypeKind::BareFn},
      {"extern fn(#[a] x: &u8,)", TypeKind::BareFn},
      {"_", TypeKind::Infer},
      {"m!(a, b)", TypeKind::Macro},
      {"a::m![x]", TypeKind::Macro},
      {"m! {}", TypeKind::Macro},
      {"«u8»", TypeKind::Group},
      {"«&'a str»", TypeKind::Group},
      {"Vec<«u8»>", TypeKind::Path},
      {"dyn «a::Tr» + Send", TypeKind::TraitObject},
      {"Foo<«3», «-1»>", TypeKind::Path},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.text);
    const Item it = with_field(c.text);
    // `with_field` has already recorded the failure. Skipping here avoids reading element 0 of an
    // empty list and lets the other types still be checked.
    if (it.fields.list.empty()) continue;
    const Type& ty = field_type(it);
    EXPECT_EQ(ty.kind, c.kind);
    EXPECT_EQ(text(it, ty.range), norm(c.text));
    // The field's range must start at the name and end with the type. A type parser that stopped
    // one token early or late would show here as well.
    EXPECT_EQ(text(it, it.fields.list[0].range), norm("f: " + std::string(c.text)));

    // The same type on its own, through `parse_type`.
    Item alone;
    // `parse_type` reads the tokens stored in the item and adds its nodes to that same item,
    // returning the index of the root. The tokens must therefore be in place before the call.
    alone.tokens = tokens(c.text);
    auto root = parse_type(alone, 0, static_cast<std::uint32_t>(alone.tokens.size()));
    ASSERT_TRUE(root.ok()) << root.error().message;
    EXPECT_EQ(alone.type(*root).kind, c.kind);
    EXPECT_EQ(text(alone, alone.type(*root).range), norm(c.text));
  }
}

// Child nodes, as generators read them.
TEST(ParseType, BuildsTheTree) {
  {
    const Item it = with_field("::Cow<'a, [T]>");
    const Type& ty = field_type(it);
    EXPECT_TRUE(ty.path.leading_colon);
    ASSERT_EQ(ty.path.segments.size(), 1u);
    const PathSegment& seg = ty.path.segments[0];
    EXPECT_EQ(it.token(seg.ident).text, "Cow");
    EXPECT_EQ(seg.args_kind, PathSegment::Args::Angle);
    // `args_range` includes the angle brackets, so a generator can print the arguments as one
    // piece. The single arguments are in `args`.
    EXPECT_EQ(text(it, seg.args_range), norm("<'a, [T]>"));
    ASSERT_EQ(seg.args.size(), 2u);
    EXPECT_EQ(seg.args[0].kind, GenericArg::Kind::Lifetime);
    EXPECT_EQ(seg.args[1].kind, GenericArg::Kind::Type);
    const Type& slice = it.type(seg.args[1].type);
    EXPECT_EQ(slice.kind, TypeKind::Slice);
    EXPECT_EQ(text(it, it.type(slice.elem).range), "T");
  }
  {
    const Item it = with_field("Foo<3, {N}, -1, Item = u8, Item: Bound, N = 3, 'a, T>");
    const auto& args = field_type(it).path.segments[0].args;
    // After a name, the next tokens decide the kind: `= u8` makes an associated type, `= 3` an
    // associated const and `:` a constraint. Without a name in front, a literal, a signed literal
    // and a braced block are const arguments.
    const GenericArg::Kind kinds[] = {GenericArg::Kind::Const,      GenericArg::Kind::Const,
                                      GenericArg::Kind::Const,      GenericArg::Kind::AssocType,
                                      GenericArg::Kind::Constraint, GenericArg::Kind::AssocConst,
                                      GenericArg::Kind::Lifetime,   GenericArg::Kind::Type};
    ASSERT_EQ(args.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(args[i].kind, kinds[i]) << i;
    EXPECT_EQ(text(it, args[2].value), norm("-1"));
    EXPECT_EQ(it.token(static_cast<std::uint32_t>(args[3].name)).text, "Item");
    EXPECT_EQ(text(it, it.type(args[3].type).range), "u8");
    // The bounds of a constraint are reached through the item and not through the argument, which
    // is why this goes by way of `it.bounds`.
    ASSERT_EQ(it.bounds(args[4]).size(), 1u);
    EXPECT_EQ(text(it, args[5].value), "3");
    // An `$e:expr` capture as an argument is a const argument.
    const Item captured = with_field("Foo<«3», «u8»>");
    // The contents of the invisible group decide the kind: `«3»` is a const argument and `«u8»` a
    // type, though both start with the same kind of opener.
    const auto& two = field_type(captured).path.segments[0].args;
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].kind, GenericArg::Kind::Const);
    EXPECT_EQ(two[1].kind, GenericArg::Kind::Type);
  }
  {
    const Item it = with_field("<Vec<T> as a::Tr>::X");
    const Type& ty = field_type(it);
    ASSERT_NE(ty.qself, kNone);
    EXPECT_EQ(text(it, it.type(ty.qself).range), norm("Vec<T>"));
    // The path joins the trait's segments and those after `>::` into one list, here `a`, `Tr`,
    // `X`. The position counts how many belong to the trait: segments 0 and 1 sit inside the angle
    // brackets and `X` follows them. With no `as`, as in `<T>::X` below, it is 0.
    EXPECT_EQ(ty.qself_position, 2u);
    ASSERT_EQ(ty.path.segments.size(), 3u);
    EXPECT_EQ(it.token(ty.path.segments[2].ident).text, "X");
    const Item plain = with_field("<T>::X");
    EXPECT_EQ(field_type(plain).qself_position, 0u);
    EXPECT_EQ(field_type(plain).path.segments.size(), 1u);
  }
  {
    const Item it = with_field("Fn(A, B) -> C");
    const PathSegment& seg = field_type(it).path.segments[0];
    EXPECT_EQ(seg.args_kind, PathSegment::Args::Paren);
    EXPECT_EQ(seg.args.size(), 2u);
    EXPECT_EQ(text(it, it.type(seg.output).range), "C");
    // In the parenthesized form the range also takes in the return type. `args` holds just the
    // inputs, and the return type is a separate node in `output`.
    EXPECT_EQ(text(it, seg.args_range), norm("(A, B) -> C"));
  }
  {
    const Item it = with_field("C::<T>");
    EXPECT_TRUE(field_type(it).path.segments[0].turbofish);
  }
  {
    // A joint `&&` is two references.
    const Item it = with_field("&&'a mut u8");
    const Type& outer = field_type(it);
    // The lifetime and `mut` in `&&'a mut u8` belong to the second reference, so the first one
    // must have neither.
    EXPECT_EQ(outer.lifetime, kNone);
    EXPECT_FALSE(outer.mut);
    const Type& inner = it.type(outer.elem);
    EXPECT_EQ(inner.kind, TypeKind::Reference);
    EXPECT_TRUE(inner.mut);
    // A lifetime is two tokens, the quote and the name, and the node stores the index of the
    // quote. Hence the range of length 2.
    EXPECT_EQ(text(it, Range{static_cast<std::uint32_t>(inner.lifetime),
                             static_cast<std::uint32_t>(inner.lifetime) + 2}),
              "'a");
    EXPECT_EQ(text(it, it.type(inner.elem).range), "u8");
  }
  {
    const Item it = with_field("[u8; N + 1]");
    EXPECT_EQ(text(it, field_type(it).len), norm("N + 1"));
  }
  {
    const Item it = with_field("(A, B,)");
    // The trailing comma adds no element. It matters with a single type, where the table above has
    // `(A,)` as a tuple and `(T)` as a parenthesized type.
    EXPECT_EQ(field_type(it).elems.size(), 2u);
  }
  {
    const Item it = with_field("for<'a> fn(x: &'a u8, u16, ...) -> u8");
    const Type& f = field_type(it);
    // Two elements are expected from three entries: `...` sets `variadic` and is not a type. The
    // name `x:` is also left out of the first element's range.
    ASSERT_EQ(f.elems.size(), 2u);
    EXPECT_EQ(text(it, it.type(f.elems[0]).range), norm("&'a u8"));
    EXPECT_TRUE(f.variadic);
    EXPECT_EQ(text(it, it.type(f.output).range), "u8");
  }
  {
    const Item it = with_field("dyn for<'a> Tr<'a> + ?Sized + 'b");
    const Type& t = field_type(it);
    EXPECT_TRUE(t.dyn_keyword);
    ASSERT_EQ(t.bounds.size(), 3u);
    // `for<'a>` belongs to the bound that it precedes and not to the whole `dyn` type, so it is
    // read from `bounds[0]`.
    EXPECT_EQ(text(it, t.bounds[0].lifetimes), norm("for<'a>"));
    EXPECT_TRUE(t.bounds[1].maybe);
    EXPECT_EQ(t.bounds[2].kind, TypeBound::Kind::Lifetime);
    // `Tr + Send` is a trait object as well, just written without the keyword. The flag lets a
    // generator tell the two spellings apart, as the kind is the same.
    EXPECT_FALSE(field_type(with_field("Tr + Send")).dyn_keyword);
  }
  {
    const Item it = with_field("a::m![x]");
    const Type& m = field_type(it);
    EXPECT_EQ(m.path.segments.size(), 2u);
    // A macro type keeps its name in `path` and its input as the index of the opener, so the
    // delimiter that was written can still be read.
    EXPECT_TRUE(it.token(static_cast<std::uint32_t>(m.group)).is_open(Delim::Bracket));
  }
  {
    const Item it = with_field("«Cow<'a, str>»");
    const Type& g = field_type(it);
    // An invisible group is a node of its own, with `group` at its opener and `elem` at the type
    // inside. Code that needs the real type has to step through `elem`.
    EXPECT_TRUE(it.token(static_cast<std::uint32_t>(g.group)).is_open(Delim::None));
    EXPECT_EQ(it.type(g.elem).kind, TypeKind::Path);
    EXPECT_EQ(text(it, it.type(g.elem).range), norm("Cow<'a, str>"));
  }
}

TEST(ParseType, ChecksItsRange) {
  Item it;
  // The tokens are `Vec` 0, `<` 1, `u8` 2, `>` 3, `(` 4, `x` 5, `)` 6 and `extra` 7, eight in all.
  // The ranges below are cut from this one stream, and a refused call must leave the item usable
  // for the next.
  it.tokens = tokens("Vec<u8> (x) extra");
  auto part = parse_type(it, 0, 4);
  ASSERT_TRUE(part.ok());
  EXPECT_EQ(text(it, it.type(*part).range), norm("Vec<u8>"));

  // The type ends at token 4, so the rest of the range is left over. The error names the first
  // leftover tree, `(x)`, and not the last token.
  auto extra = parse_type(it, 0, 8);
  ASSERT_FALSE(extra.ok());
  EXPECT_EQ(extra.error().message, "unexpected token");
  EXPECT_EQ(token_at(it.tokens, extra.error().start), "(x)");

  // An empty range has no token to point at, so the error falls back to the call site even though
  // the stream has tokens on both sides of it.
  auto empty = parse_type(it, 2, 2);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message, "unexpected end of input, expected type");
  EXPECT_EQ(empty.error().start, kCallSite);

  auto cut = parse_type(it, 4, 6);  // `(x` without its `)`
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().message, "unclosed delimiter");

  // Bounds that do not fit the stream, an end of 100 for eight tokens or a begin after the end,
  // must give an error and not a read outside it.
  EXPECT_FALSE(parse_type(it, 0, 100).ok());
  EXPECT_FALSE(parse_type(it, 3, 2).ok());
}

// ---------------------------------------------------------------- errors

struct RejectCase {
  std::string_view input;
  std::string_view message;
  // Given as printed text, so a group appears whole, as in `(u8)`, even though the error carries
  // the span of its opener.
  std::string_view at;  // the offending token, as `token_at` prints it
};

TEST(ParseItem, RejectsAtTheOffendingToken) {
  constexpr std::string_view kKinds = "expected one of: `struct`, `enum`, `union`";
  // The position of an end-of-input error follows one pattern: inside a group it is the closing
  // delimiter, as in `struct S { a: }`; at top level it is the last token, as in `pub struct`; and
  // for an empty stream it is the call site.
  const std::vector<RejectCase> cases = {
      {"fn f() {}", kKinds, "fn"},
      {"pub fn f() {}", kKinds, "fn"},
      {"impl S {}", kKinds, "impl"},
      {"mod m {}", kKinds, "mod"},
      {"type T = u8;", kKinds, "type"},
      {"trait T {}", kKinds, "trait"},
      {"const C: u8 = 0;", kKinds, "const"},
      {"static S: u8 = 0;", kKinds, "static"},
      {"use a::b;", kKinds, "use"},
      {"#[a] pub(crate) \"s\"", kKinds, "\"s\""},
      {"", "unexpected end of input, expected one of: `struct`, `enum`, `union`", "<call site>"},
      {"#[a]", "unexpected end of input, expected one of: `struct`, `enum`, `union`", "]"},
      {"pub struct", "unexpected end of input, expected identifier", "struct"},
      {"struct S(u8)", "unexpected end of input, expected `;`", ")"},
      {"struct S(u8) where T: A", "unexpected end of input, expected `;`", "A"},
      {"struct S(u8) S;", "expected `;`", "S"},
      {"struct type;", "expected identifier, found keyword `type`", "type"},
      {"struct _;", "expected identifier, found keyword `_`", "_"},
      {"enum Self {}", "expected identifier, found keyword `Self`", "Self"},
      {"struct 3;", "expected identifier", "3"},
      {"struct S", "unexpected end of input, expected one of: `where`, `{`, `(`, `;`", "S"},
      {"struct S = 3;", "expected one of: `where`, `{`, `(`, `;`", "="},
      {"struct S where T: A B {}", "expected `{` or `;`", "B"},
      {"struct S { a: u8 } x", "unexpected token", "x"},
      {"struct S { a: u8 b: u8 }", "expected `,`", "b"},
      {"struct S { a u8 }", "expected `:`", "u8"},
      {"struct S { a }", "unexpected end of input, expected `:`", "}"},
      {"struct S { a: }", "unexpected end of input, expected type", "}"},
      {"struct S { fn: u8 }", "expected identifier, found keyword `fn`", "fn"},
      {"struct S { pub }", "unexpected end of input, expected identifier", "}"},
      {"struct S(u8 u16);", "expected `,`", "u16"},
      {"struct S<3>;", "expected identifier", "3"},
      {"struct S<T u8>;", "expected `,` or `>`", "u8"},
      {"struct S<T: 'a + 3>;", "expected `,` or `>`", "3"},
      {"struct S<T: ?3>;", "expected trait bound", "3"},
      {"struct S<T = >;", "expected type", ">"},
      {"struct S<const N = 3>;", "expected `:`", "="},
      {"struct S<const N: usize = +>;", "expected a const expression", "+"},
      {"struct S<'a: 'b, T: for<3> A>;", "expected lifetime", "3"},
      {"struct S where 'a: T;", "expected `{` or `;`", "T"},
      {"struct S where 'a;", "expected `:`", ";"},
      {"struct S where T;", "expected `:`", ";"},
      {"enum E { A = }", "unexpected end of input, expected an expression", "}"},
      {"enum E { A = , B }", "expected an expression", ","},
      {"enum E { A B }", "expected `,`", "B"},
      {"enum E { 1 }", "expected identifier", "1"},
      {"enum E;", "expected `{`", ";"},
      {"enum E<T> where T: A;", "expected `{`", ";"},
      {"union U(u8);", "expected `{`", "(u8)"},
      {"struct S { a: *u8 }", "expected `mut` or `const`", "u8"},
      {"struct S { a: [u8 4] }", "expected `;`", "4"},
      {"struct S { a: [u8;] }", "unexpected end of input, expected an expression", "]"},
      {"struct S { a: [] }", "unexpected end of input, expected type", "]"},
      {"struct S { a: Vec<u8 u16> }", "expected `,` or `>`", "u16"},
      {"struct S { a: Vec<u8 }", "unexpected end of input, expected `,` or `>`", "}"},
      {"struct S { a: <T as Tr> }", "unexpected end of input, expected `::`", "}"},
      {"struct S { a: <T as Tr>::3 }", "expected identifier", "3"},
      {"struct S { a: <T Tr>::X }", "expected `>`", "Tr"},
      {"struct S { a: a::fn }", "expected identifier, found keyword `fn`", "fn"},
      {"struct S { a: a:: }", "unexpected end of input, expected identifier", "}"},
      {"struct S { a: impl }", "unexpected end of input, expected trait bound", "}"},
      {"struct S { a: dyn 3 }", "expected trait bound", "3"},
      {"struct S { a: unsafe u8 }", "expected `fn`", "u8"},
      {"struct S { a: fn }", "unexpected end of input, expected `(`", "}"},
      {"struct S { a: fn(..., u8) }", "unexpected token", "u8"},
      {"struct S { a: for<'a> 3 }", "expected `fn` or trait bound", "3"},
      {"struct S { a: {u8} }", "expected type", "{u8}"},
      {"struct S { a: 3 }", "expected type", "3"},
      {"struct S { a: mut u8 }", "expected type", "mut"},
      {"struct S { a: 'a }", "expected type", "'"},
      {"struct S { a: &'a mut }", "unexpected end of input, expected type", "}"},
      {"struct S(«u8 u16»);", "unexpected token", "u16"},
      {"struct S { a: «» }", "unexpected end of input, expected type", "»"},
      {"struct S(«»);", "unexpected end of input, expected type", ")"},  // `«»` is an empty `$v:vis`
      {"struct S(«pub u8»);", "unexpected token", "u8"},
      {"#[a b] struct S;", "unexpected token", "b"},
      {"#[a(b) c] struct S;", "unexpected token", "c"},
      {"#[] struct S;", "unexpected end of input, expected identifier", "]"},
      {"#[3] struct S;", "expected identifier", "3"},
      {"#[a = ] struct S;", "unexpected end of input, expected an expression", "]"},
      {"# struct S;", "expected `[`", "struct"},
      {"#![a] struct S;", "expected `[`", "!"},
      {"pub(in) struct S;", "unexpected end of input, expected identifier", ")"},
      {"pub(in a b) struct S;", "unexpected token", "b"},
      {"pub(in a::) struct S;", "unexpected end of input, expected identifier", ")"},
  };
  for (const RejectCase& c : cases) {
    SCOPED_TRACE(c.input);
    const TokenStream ts = tokens(c.input);
    auto it = parse_item(ts);
    ASSERT_FALSE(it.ok());
    EXPECT_EQ(it.error().message, c.message);
    // An error covers one token, so start and end are the same span. That holds for a whole group
    // too, which is reported at its opener.
    EXPECT_EQ(it.error().start, it.error().end);
    EXPECT_EQ(token_at(ts, it.error().start), c.at);
  }
}

// Streams that no lexer gives, but that must be refused cleanly.
TEST(ParseItem, RejectsMalformedGroups) {
  // Gives a fresh `struct S` for each case, so the bad tokens begin at index 2, where the parser
  // expects the item's body.
  auto base = [] {
    TokenStream ts;
    ts.push_ident("struct", 1);
    ts.push_ident("S", 2);
    return ts;
  };
  // These tokens are added with `push` and not with `open` and `close`, so `skip` can be given
  // values that do not fit the stream. `open` and `close` are changed between cases, which makes
  // the order of the steps below matter.
  Token open;
  open.kind = Kind::Open;
  open.delim = Delim::Paren;
  open.span = 3;
  Token close;
  close.kind = Kind::Close;
  close.delim = Delim::Paren;
  close.span = 4;

  TokenStream stray = base();
  stray.push(close);
  TokenStream unclosed = base();
  unclosed.push(open);
  TokenStream wrong_skip = base();
  open.skip = 1;  // points at `u8`, not at the `)`
  wrong_skip.push(open);
  wrong_skip.push_ident("u8", 5);
  wrong_skip.push(close);
  TokenStream huge_skip = base();
  // The opener is at index 2 and is the last token. Added in 32 bits, 2 + 0xFFFFFFFF would wrap
  // round to 1 and look like a token inside the stream, so the bounds check has to withstand that.
  open.skip = 0xFFFFFFFFu;
  huge_skip.push(open);
  TokenStream mismatched = base();
  // The closer follows directly, so a `skip` of 1 is right here and the delimiter kind is the one
  // thing wrong.
  open.skip = 1;
  mismatched.push(open);
  close.delim = Delim::Bracket;
  mismatched.push(close);

  const std::pair<TokenStream*, std::string_view> cases[] = {
      {&stray, "unexpected closing delimiter"}, {&unclosed, "unclosed delimiter"},
      {&wrong_skip, "malformed group"},         {&huge_skip, "unclosed delimiter"},
      {&mismatched, "mismatched closing delimiter"},
  };
  for (const auto& [ts, message] : cases) {
    SCOPED_TRACE(message);
    auto it = parse_item(*ts);
    ASSERT_FALSE(it.ok());
    EXPECT_EQ(it.error().message, message);
  }
}

// ---------------------------------------------------------------- ident argument

TEST(ParseIdentArgument, AcceptsExactlyOneIdentifier) {
  // Words that are keywords just in some places, such as `union`, `auto` and `default`, are plain
  // identifiers here. A raw identifier keeps its `r#` in the token text, which is what lets
  // `r#type` through where `type` is refused.
  for (std::string_view ok : {"FooULE", "r#type", "union", "Self_", "auto", "default", "_x"}) {
    SCOPED_TRACE(ok);
    auto id = parse_ident_argument(tokens(ok));
    ASSERT_TRUE(id.ok()) << id.error().message;
    EXPECT_EQ(id->text, ok);
    EXPECT_EQ(id->span, 1u);
  }
  // Two kinds of failure: a first token that is no identifier, and tokens left after a good one.
  // In `a::B` the identifier is accepted and the error is at the first `:`, because punctuation is
  // one token per character.
  const std::vector<RejectCase> cases = {
      {"", "unexpected end of input, expected identifier", "<call site>"},
      {"type", "expected identifier, found keyword `type`", "type"},
      {"_", "expected identifier, found keyword `_`", "_"},
      {"Self", "expected identifier, found keyword `Self`", "Self"},
      {"\"A\"", "expected identifier", "\"A\""},
      {"(A)", "expected identifier", "(A)"},
      {"::A", "expected identifier", ":"},
      {"'a", "expected identifier", "'"},
      {"A, B", "unexpected token", ","},
      {"a::B", "unexpected token", ":"},
      {"A (B)", "unexpected token", "(B)"},
  };
  for (const RejectCase& c : cases) {
    SCOPED_TRACE(c.input);
    const TokenStream ts = tokens(c.input);
    auto id = parse_ident_argument(ts);
    ASSERT_FALSE(id.ok());
    EXPECT_EQ(id.error().message, c.message);
    EXPECT_EQ(token_at(ts, id.error().start), c.at);
  }
  // Built by hand so that `_` arrives as punctuation and not as an identifier token. Both forms
  // must give the same message.
  TokenStream punct_underscore;
  punct_underscore.push_punct('_', Spacing::Alone, 1);
  auto id = parse_ident_argument(punct_underscore);
  ASSERT_FALSE(id.ok());
  EXPECT_EQ(id.error().message, "expected identifier, found keyword `_`");
}

TEST(IsKeyword, RefusesExactlyTheFiftyTwoWords) {
  const std::vector<std::string_view> words = {
      "_",      "abstract", "as",     "async",   "await",   "become", "box",    "break",    "const",
      "continue", "crate",  "do",     "dyn",     "else",    "enum",   "extern", "false",    "final",
      "fn",     "for",      "if",     "impl",    "in",      "let",    "loop",   "macro",    "match",
      "mod",    "move",     "mut",    "override", "priv",   "pub",    "ref",    "return",   "Self",
      "self",   "static",   "struct", "super",   "trait",   "true",   "try",    "type",     "typeof",
      "unsafe", "unsized",  "use",    "virtual", "where",   "while",  "yield"};
  // Guards the table itself: a word lost in an edit would otherwise go unnoticed, since the loop
  // checks just what is listed.
  EXPECT_EQ(words.size(), 52u);
  for (std::string_view w : words) EXPECT_TRUE(is_keyword(w)) << w;
  // Near misses. The match is on the whole text and is case-sensitive, so `Struct`, `self_`, `__`
  // and the raw form `r#type` must not count as keywords.
  for (std::string_view w : {"union", "auto", "default", "macro_rules", "raw", "safe", "r#type", "self_", "Struct",
                             "__", ""}) {
    EXPECT_FALSE(is_keyword(w)) << w;
  }
}

// ---------------------------------------------------------------- robustness

using Push = std::function<void(TokenStream&, std::vector<std::size_t>&)>;

// A way to nest a type: `head`, then `before` n times, `u8`, `after` n times.
// `chain` says that each level is one node whose `elem` is the next.
// `parses` is a depth that must parse; paths cost more stack per level.
struct DeepCase {
  const char* name;
  std::vector<std::string_view> head;
  Push before;
  Push after;
  bool chain;
  std::size_t parses = 5000;
};

std::vector<DeepCase> deep_cases() {
  // Returns a function for one delimiter. `d` is captured by value because the returned function
  // runs long after this call has ended. The index from `open` is kept so that the matching
  // `close` can be given it.
  auto open_group = [](Delim d) {
    return [d](TokenStream& ts, std::vector<std::size_t>& g) { g.push_back(ts.open(d, 7)); };
  };
  auto close_group = [](TokenStream& ts, std::vector<std::size_t>& g) {
    // The innermost group is closed first, so the index comes from the back of the list and is
    // removed once used.
    ts.close(g.back(), 8);
    g.pop_back();
  };
  auto nothing = [](TokenStream&, std::vector<std::size_t>&) {};
  return {
      {"parentheses", {}, open_group(Delim::Paren), close_group, true},
      {"invisible groups", {}, open_group(Delim::None), close_group, true},
      {"slices", {}, open_group(Delim::Bracket), close_group, true},
      {"references", {},
       [](TokenStream& ts, std::vector<std::size_t>&) { ts.push_punct('&', Spacing::Joint, 9); }, nothing, true},
      {"generic arguments", {},
       [](TokenStream& ts, std::vector<std::size_t>&) {
         // A level costs `Vec` and `<` here and one `>` after the core. The next level is a
         // generic argument of the path and not its `elem`, so this case cannot be walked as a
         // chain.
         ts.push_ident("Vec", 10);
         ts.push_punct('<', Spacing::Alone, 11);
       },
       [](TokenStream& ts, std::vector<std::size_t>&) { ts.push_punct('>', Spacing::Joint, 12); }, false, 1000},
      // `dyn A<X: A<X: ... u8 ...>>`: bounds inside bounds, with no type node between.
      {"bounds", {"dyn"},
       [](TokenStream& ts, std::vector<std::size_t>&) {
         // The costliest case in tokens: four before the core and one after it, five per level.
         // `nested` must reserve for at least that.
         ts.push_ident("A", 13);
         ts.push_punct('<', Spacing::Alone, 14);
         ts.push_ident("X", 15);
         ts.push_punct(':', Spacing::Alone, 16);
       },
       [](TokenStream& ts, std::vector<std::size_t>&) { ts.push_punct('>', Spacing::Joint, 17); }, false, 1000},
  };
}

// `struct S(<the nested type>);`, built without the lexer.
TokenStream nested(const DeepCase& c, std::size_t n) {
  TokenStream ts;
  // Five tokens per level is the most a case needs, and the parts outside the nesting take at most
  // seven, so 8 * n + 16 is enough without growing.
  ts.reserve(8 * n + 16);
  ts.push_ident("struct", 1);
  ts.push_ident("S", 2);
  // The struct's own parenthesis is kept apart from `groups`, so that the list is empty again when
  // the `after` steps are done and `body` can be closed last.
  const std::size_t body = ts.open(Delim::Paren, 3);
  for (std::string_view w : c.head) ts.push_ident(w, 4);
  std::vector<std::size_t> groups;
  groups.reserve(n);
  for (std::size_t i = 0; i < n; ++i) c.before(ts, groups);
  ts.push_ident("u8", 5);
  for (std::size_t i = 0; i < n; ++i) c.after(ts, groups);
  ts.close(body, 6);
  ts.push_punct(';', Spacing::Alone, 7);
  return ts;
}

TEST(ParseItem, ParsesDeepNesting) {
  for (const DeepCase& c : deep_cases()) {
    SCOPED_TRACE(c.name);
    auto it = parse_item(nested(c, c.parses));
    ASSERT_TRUE(it.ok()) << it.error().message;
    ASSERT_EQ(it->fields.list.size(), 1u);
    // Cases that nest through generic arguments or bounds have no single `elem` to follow, so for
    // them a successful parse with one field is the whole check.
    if (!c.chain) continue;
    Index t = it->fields.list[0].ty;
    // Takes exactly as many steps as there are levels and must end on `u8`. Had the parser dropped
    // or merged a level, the walk would reach a missing `elem` too soon; with an extra one it
    // would stop on an outer token.
    for (std::size_t depth = 0; depth < c.parses; ++depth) {
      ASSERT_NE(it->type(t).elem, kNone) << depth;
      t = it->type(t).elem;
    }
    EXPECT_EQ(it->token(it->type(t).range.begin).text, "u8");
  }
}

TEST(ParseItem, RefusesNestingTooDeepForTheStack) {
  for (const DeepCase& c : deep_cases()) {
    SCOPED_TRACE(c.name);
    // A million levels: the parenthesis case alone is 2,000,006 tokens, two per level plus six
    // around them. The parser must return an error here, as running out of stack would kill the
    // whole test program.
    auto it = parse_item(nested(c, 1'000'000));
    ASSERT_FALSE(it.ok());
    EXPECT_EQ(it.error().message, "item is nested too deeply");
    // The error must name some token in the input. Which one is left open, because the depth at
    // which the parser gives up is not fixed by this test.
    EXPECT_NE(it.error().start, kCallSite);
  }
}

// Dropping any one token tree of a rich item gives a parse or an error,
// never a crash (run under the sanitizers to see reads out of bounds).
TEST(ParseItem, SurvivesEveryDeletedTree) {
  const TokenStream full = tokens(R"(
      #[derive(Debug)] pub(in crate::a) struct S<'a: 'b, T: ?Sized + for<'x> Fn(&'x u8) -> u8 = u8, const N: i8 = -1>
      where T: A<Item = u8, X: B>, <T as Tr>::X: C {
        pub a: &'a mut [u8; N], b: dyn Tr + 'a, c: for<'x> unsafe extern "C" fn(x: u8, ...) -> !,
        d: <Vec<T> as a::Tr<'a>>::X, e: m!(x), f: (u8,), g: *const «u8», h: impl Fn(u8) + _,
      }
      enum E { A = f::<u8, u16>(), B(u8) = 1 << 2, C { x: T } })");
  // `tokens` returns an empty stream when the text does not lex, and the loop below would then
  // pass without testing anything.
  ASSERT_FALSE(full.empty());
  for (std::size_t drop = 0; drop < full.size(); ++drop) {
    // A closer is removed together with its opener, so dropping one by itself would only unbalance
    // the stream.
    if (full[drop].kind == Kind::Close) continue;
    TokenStream ts;
    std::vector<std::size_t> open;
    const std::size_t drop_end = full.tree_end(drop);
    for (std::size_t i = 0; i < full.size(); ++i) {
      if (i >= drop && i < drop_end) continue;
      const Token& t = full[i];
      if (t.kind == Kind::Open) {
        // Groups are opened and closed anew because removing a tree changes the distances. In
        // `(u8,)` the opener's `skip` is 3, and without `u8` it must be 2, so a copied opener
        // would point past its closer.
        open.push_back(ts.open(t.delim, t.span));
      } else if (t.kind == Kind::Close) {
        // `open` cannot be empty here: whole trees are left out, so the tokens that remain are
        // still balanced.
        ts.close(open.back(), t.span);
        open.pop_back();
      } else {
        ts.push(t);
      }
    }
    auto it = parse_item(std::move(ts));
    if (!it) {
      EXPECT_FALSE(it.error().message.empty()) << drop;
    }
  }
}

// Random token trees from a vocabulary of the grammar's own tokens.
TEST(ParseItem, SurvivesRandomTokenTrees) {
  // A fixed seed makes the same build produce the same streams, so a failing round can be run
  // again.
  std::mt19937 rng(20240607);
  const std::vector<std::string_view> words = {"struct", "enum", "union", "pub", "where", "for", "fn", "dyn",
                                               "impl",   "as",   "mut",   "const", "unsafe", "extern", "S", "_"};
  const std::string_view puncts = "'<>:,;=+&*#!-?.";
  // Gives a number from 0 to n - 1, so n must not be 0.
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  // A named `std::function` and not a plain lambda, because the body calls itself through `fill`.
  std::function<void(TokenStream&, int)> fill = [&](TokenStream& ts, int depth) {
    const std::size_t n = pick(8);
    for (std::size_t i = 0; i < n; ++i) {
      // Of ten values, four give a word, four a punctuation character, one a literal and one a
      // group. At depth 4 the last adds nothing, which limits groups to four levels and ends the
      // recursion.
      const std::size_t kind = pick(10);
      if (kind < 4) {
        ts.push_ident(words[pick(words.size())]);
      } else if (kind < 8) {
        ts.push_punct(puncts[pick(puncts.size())], pick(2) ? Spacing::Joint : Spacing::Alone);
      } else if (kind == 8) {
        ts.push_literal("1");
      } else if (depth < 4) {
        // The cast relies on the four delimiters being numbered 0 to 3. Invisible groups are thus
        // among those generated.
        const std::size_t g = ts.open(static_cast<Delim>(pick(4)));
        fill(ts, depth + 1);
        ts.close(g);
      }
    }
  };
  // Purely random tokens seldom form an item's beginning, so most rounds get a valid prefix that
  // takes the parser on to generics, where clauses and bodies. The empty start keeps the first
  // tokens random too.
  const std::vector<std::string_view> starts = {"", "struct S", "struct S<", "enum E", "pub struct S"};
  int parsed = 0;
  for (int round = 0; round < 20000; ++round) {
    TokenStream ts;
    const std::string_view start = starts[pick(starts.size())];
    if (!start.empty()) ts.append(tokens(start));
    fill(ts, 0);
    auto it = parse_item(std::move(ts));
    if (it) {
      // The shortest way to a valid item is `struct S` followed by a lone `;`. That has a chance
      // of 1/5 * 1/8 * 4/10 * 1/15, or 1 in 1500, which is about 13 of the 20000 rounds, and `pub
      // struct S` gives as many again.
      ++parsed;
    } else {
      EXPECT_FALSE(it.error().message.empty());
    }
  }
  EXPECT_GT(parsed, 0);  // the vocabulary does reach valid items
}

}  // namespace
}  // namespace tessel
