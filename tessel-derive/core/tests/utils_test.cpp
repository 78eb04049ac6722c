// Representation flags, field model, helper attributes and discriminants.
#include <gtest/gtest.h>

#include "platform/quote.hpp"
#include "support.hpp"
#include "utils.hpp"

namespace tessel::testing {
namespace {

// Flags add up over several repr attributes, and their order does not matter. One entry that is
// not a plain identifier voids its whole list: `repr(C, packed(2))` leaves even `c` false, and so
// does the keyword in `repr(C, packed, type)`. A trailing comma does no harm.
TEST(ReprInfo, Flags) {
  struct Case {
    const char* attrs;
    // `layout_ok` is the expected cpacked_or_transparent(): true for C together with packed, or
    // for transparent, but not for C or packed alone.
    bool c, transparent, u8, packed, layout_ok;
  };
  const Case cases[] = {
      {"#[repr(C, packed)]", true, false, false, true, true},
      {"#[repr(packed, C)]", true, false, false, true, true},
      {"#[repr(c, packed)]", true, false, false, true, true},
      {"#[repr(C)] #[repr(packed)]", true, false, false, true, true},
      {"#[repr(C,)]", true, false, false, false, false},
      {"#[repr(C)]", true, false, false, false, false},
      {"#[repr(packed)]", false, false, false, true, false},
      {"#[repr(transparent)]", false, true, false, false, true},
      {"#[repr(C, packed(2))]", false, false, false, false, false},
      {"#[repr(C, align(4))]", false, false, false, false, false},
      {"#[repr(u8)]", false, false, true, false, false},
      {"#[repr(u16)]", false, false, false, false, false},
      {"#[repr = \"C\"] #[::repr(C, packed)] #[a::repr(C, packed)]", false, false, false, false, false},
      {"#[repr(C, packed, type)]", false, false, false, false, false},
      {"#[doc = \"x\"] #[derive(Clone)]", false, false, false, false, false},
  };
  for (const Case& c : cases) {
    const ReprInfo r = ReprInfo::compute(parse(std::string(c.attrs) + " struct S(u8);"));
    EXPECT_EQ(r.c, c.c) << c.attrs;
    EXPECT_EQ(r.transparent, c.transparent) << c.attrs;
    EXPECT_EQ(r.u8, c.u8) << c.attrs;
    EXPECT_EQ(r.packed, c.packed) << c.attrs;
    EXPECT_EQ(r.cpacked_or_transparent(), c.layout_ok) << c.attrs;
  }
}

// Tuple fields have no names, so they are accessed by index and get a made-up getter name: field 1
// has accessor `1` and getter `field_1`. Named fields use their own name for both.
TEST(FieldInfo, TupleAndNamedFields) {
  const Item tuple = parse("struct S(u8, pub u16, [u8; 2]);");
  const auto t = FieldInfo::make_list(tuple, tuple.fields);
  // Fatal on a wrong size, since the loop and the span check index the list directly.
  ASSERT_EQ(t.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(print(one(t[i].accessor)), std::to_string(i));
    EXPECT_EQ(print(t[i].getter()), "field_" + std::to_string(i));
    // Tuple initializers are positional, so nothing goes in front of the value; a named field puts
    // its name and a colon there.
    EXPECT_TRUE(t[i].setter().empty());
    EXPECT_EQ(t[i].getter_doc_name(), "tuple struct field #" + std::to_string(i));
  }
  // `field_1` does not occur in the source, so it carries the span of the first token in the
  // field's range, which ties messages about it to that field.
  EXPECT_EQ(t[1].getter()[0].span, tuple.token(tuple.fields.list[1].range.begin).span);

  const Item named = parse("struct S { x: u8 }");
  const auto n = FieldInfo::make_list(named, named.fields);
  EXPECT_EQ(print(one(n[0].accessor)), "x");
  EXPECT_EQ(print(n[0].getter()), "x");
  EXPECT_TRUE(tokens_match(n[0].setter(), "$x :"));
  EXPECT_EQ(n[0].getter_doc_name(), "the unsized `x` field");
}

// A single field gives `transparent`; two fields or none give `C, packed`. The trailing semicolon
// is needed after a tuple body but not after a braced one.
TEST(FieldShapes, ReprSemiAndWrapping) {
  const Item one_field = parse("struct S { x: u8 }");
  const Item two = parse("struct S(u8, u8);");
  const Item unit = parse("struct S;");
  EXPECT_TRUE(tokens_match(repr_for(one_field.fields), "transparent"));
  EXPECT_TRUE(tokens_match(repr_for(two.fields), "C , packed"));
  EXPECT_TRUE(tokens_match(repr_for(unit.fields), "C , packed"));
  EXPECT_TRUE(tokens_match(semi_for(two.fields), ";"));
  EXPECT_TRUE(semi_for(one_field.fields).empty());
  // Wrapping adds just the delimiters and commas. For named fields the initializer must therefore
  // already contain the name and colon.
  EXPECT_TRUE(tokens_match(wrap_field_inits({quote("init")}, one_field.fields), "{ init }"));
  EXPECT_TRUE(tokens_match(wrap_field_inits({quote("a"), quote("b")}, two.fields), "(a, b)"));
  // A unit struct has no field initializers to wrap, so asking for it is an internal error.
  EXPECT_THROW(wrap_field_inits({}, unit.fields), InternalError);
}

struct AttrCase {
  const char* attrs;
  // Passed on as the last argument of extract_attributes_common. When true, a single format,
  // Serialize with Deserialize, and skipping ToOwned or From are accepted; the rows with false
  // refuse them.
  bool is_var;
  const char* error;       // "" when accepted
  // An unknown word is reported at the word itself, as with "Foo"; the other errors point at the
  // attribute and so expect its "#".
  const char* error_text;  // text of the first token the error points at
};

TEST(HelperAttributes, MessagesAndPrecedence) {
  const AttrCase cases[] = {
      {"#[tessel::derive(Debug)] #[tessel::derive(Hash)]", false, "", ""},
      {"#[tessel::derive(Debug, Debug)] #[tessel::derive()]", false, "", ""},
      {"#[tessel::derive]", false, "#[tessel::derive(..)] takes in a comma separated list of identifiers", "#"},
      {"#[tessel::derive = \"x\"]", false, "#[tessel::derive(..)] takes in a comma separated list of identifiers", "#"},
      {"#[tessel::format]", true, "#[tessel::format(..)] takes in a comma separated list of identifiers", "#"},
      {"#[tessel::derive(Debug, Hash, Foo)]", false, "Found unknown derive attribute for #[make_ule]: #[tessel::derive(Foo)]", "Foo"},
      {"#[tessel::skip_derive(ToOwned)]", false, "Found unknown derive attribute for #[make_ule]: #[tessel::skip_derive(ToOwned)]", "ToOwned"},
      {"#[tessel::skip_derive(ToOwned, From)]", true, "", ""},
      {"#[tessel::format(x)]", false, "Found unknown derive attribute for #[make_ule]: #[tessel::format(x)]", "x"},
      {"#[tessel::format(a)] #[tessel::format(b)]", true, "Can only specify a single VarTesselFormat via #[tessel::format(..)]", "#"},
      {"#[tessel::derive(Serialize)]", false, "#[make_ule] does not support #[tessel::derive(Serialize, Deserialize)]", "#"},
      {"#[tessel::derive(Serialize, Deserialize)]", true, "", ""},
      {"#[tessel::skip]", true, "Found unknown or duplicate attribute for #[make_varule]", "#"},
      {"#[tessel::skip]", false, "Found unknown or duplicate attribute for #[make_ule]", "#"},
      {"#[tessel::a::b] #[other::derive(Debug)] #[tessel]", false, "", ""},
      // An unknown derive word wins over an unknown skip word written first.
      {"#[tessel::skip_derive(Bar)] #[tessel::derive(Foo)]", false, "Found unknown derive attribute for #[make_ule]: #[tessel::derive(Foo)]", "Foo"},
      // Malformed lists win over leftovers and unknown words; the last malformed one is reported.
      {"#[tessel::skip] #[tessel::derive(Foo)] #[tessel::derive(1)] #[tessel::derive(2)]", false,
       "#[tessel::derive(..)] takes in a comma separated list of identifiers", "#"},
      {"#[tessel::skip_derive(1)] #[tessel::format(x)] #[tessel::format(y)]", true,
       "#[tessel::skip_derive(..)] takes in a comma separated list of identifiers", "#"},
  };
  for (const AttrCase& c : cases) {
    // The item is not const because extraction edits `item.attrs` in place. The doc attribute at
    // the end gives each row one attribute that is not a helper.
    Item item = parse(std::string(c.attrs) + " #[doc = \"kept\"] struct S(u8);");
    auto result = extract_attributes_common(item.attrs, item.tokens, item_span(item), c.is_var);
    if (*c.error == '\0') {
      EXPECT_TRUE(result.ok()) << c.attrs << ": " << result.error().message;
    } else {
      ASSERT_FALSE(result.ok()) << c.attrs;
      EXPECT_EQ(result.error().message, c.error) << c.attrs;
      // Error positions count tokens from 1, hence the subtraction: a start of 1 means
      // `tokens[0]`.
      const Token& at = item.tokens[result.error().start - 1];
      // Punctuation keeps its character in `ch` and other tokens keep theirs in `text`; joining
      // the two lets one column hold both "#" and "Foo".
      EXPECT_EQ(at.kind == Kind::Punct ? std::string(1, at.ch) : at.text.str(), c.error_text) << c.attrs;
    }
    // With or without an error, no helper attribute is left.
    for (const Attribute& a : item.attrs) {
      // Only two-part paths such as `tessel::derive` count as helpers. `#[tessel]` and
      // `#[tessel::a::b]` are left alone and must not trip this check.
      EXPECT_FALSE(a.path.size() == 2 && item.token(a.path[0]).is_ident("tessel")) << c.attrs;
    }
  }
}

TEST(HelperAttributes, ErrorsSpanTheWholeAttribute) {
  Item item = parse("#[tessel::derive = 1] struct S(u8);");
  auto result = extract_attributes_common(item.attrs, item.tokens, item_span(item), false);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(item.tokens[result.error().start - 1].ch, '#');
  // The end position is inclusive: minus 1 it indexes the closing bracket itself, not the token
  // after it.
  EXPECT_EQ(item.tokens[result.error().end - 1].kind, Kind::Close);
}

// Words from separate attributes gather in one record, and a flag is set only by its own word:
// Serialize does not imply Deserialize. The format may be a whole path. What remains must print
// like the source without the helpers, in the same order.
TEST(HelperAttributes, RecordAndRemainingAttributes) {
  Item item = parse(
      "#[doc = \"a\"] #[tessel::derive(Debug, Serialize)] #[derive(Clone)] #[tessel::skip_derive(Ord, From)] "
      "#[tessel::format(tessel::vecs::Index32)] #[repr(C)] struct S(u8);");
  auto attrs = extract_attributes_common(item.attrs, item.tokens, item_span(item), true);
  ASSERT_TRUE(attrs.ok()) << attrs.error().message;
  EXPECT_TRUE(attrs->debug && attrs->serialize && attrs->skip_ord && attrs->skip_from);
  EXPECT_FALSE(attrs->hash || attrs->deserialize || attrs->skip_kv || attrs->skip_toowned);
  ASSERT_TRUE(attrs->format.has_value());
  EXPECT_EQ(print(*attrs->format), "tessel::vecs::Index32");
  EXPECT_EQ(print(print_item(item)), print(input("#[doc = \"a\"] #[derive(Clone)] #[repr(C)] struct S(u8);")));
}

TEST(FieldAttributes, VarulePerField) {
  struct Case {
    const char* attrs;
    // Serves both outcomes, and `at` tells which: empty means success and this is the identifier,
    // otherwise this is the error message.
    const char* result;  // the identifier, "" for none, or the error
    const char* at;
  };
  const Case cases[] = {
      {"#[tessel::varule(BarULE)] #[doc = \"x\"]", "BarULE", ""},
      {"#[doc = \"x\"]", "", ""},
      {"#[tessel::varule(A, B)]", "Found multiple #[tessel::varule()] on one field", "B"},
      {"#[tessel::varule(A)] #[tessel::varule(B)]", "Found multiple #[tessel::varule()] on one field", "B"},
      {"#[tessel::varule(A)] #[tessel::other]", "Found unusable #[tessel::] attrs on field, only #[tessel::varule()] supported", "#"},
      {"#[tessel::other]", "Found unusable #[tessel::] attrs on field, only #[tessel::varule()] supported", "#"},
      {"#[tessel::varule]", "#[tessel::varule(..)] takes in a comma separated list of identifiers", "#"},
  };
  for (const Case& c : cases) {
    Item item = parse(std::string("struct S { ") + c.attrs + " a: u8 }");
    Field& field = item.fields.list[0];
    auto result = extract_field_attributes(field.attrs, item.tokens);
    if (*c.at == '\0') {
      ASSERT_TRUE(result.ok()) << c.attrs;
      // A field without the attribute succeeds with no value, which is mapped to "" so that it
      // fits the same column.
      EXPECT_EQ(result->has_value() ? result->value().text.str() : "", c.result) << c.attrs;
      ASSERT_EQ(field.attrs.size(), 1u) << c.attrs;
      // Set by hand before printing, because extract_field_attributes receives the attribute list
      // and the tokens but not the Field that holds this flag.
      field.attrs_edited = true;
      EXPECT_EQ(print(print_item(item)), print(input("struct S { #[doc = \"x\"] a: u8 }")));
    } else {
      ASSERT_FALSE(result.ok()) << c.attrs;
      EXPECT_EQ(result.error().message, c.result) << c.attrs;
      const Token& at = item.tokens[result.error().start - 1];
      EXPECT_EQ(at.kind == Kind::Punct ? std::string(1, at.ch) : at.text.str(), c.at) << c.attrs;
    }
  }
}

// An attribute counts if it is `cfg` or a `cfg_attr` that could apply one, at any nesting depth
// shown here and also inside a captured group. The first argument of `cfg_attr` is its predicate
// and is skipped, and longer paths such as `a::cfg` or the word inside a string do not count.
TEST(Configuration, SwitchedByCfg) {
  struct Case {
    const char* attrs;
    bool switched;
  };
  const Case cases[] = {
      {"#[cfg(any())]", true},
      {"#[doc = \"x\"] #[cfg(test)]", true},
      {"#[cfg_attr(all(), cfg(any()))]", true},
      {"#[cfg_attr(unix, doc = \"x\", cfg(test))]", true},
      {"#[cfg_attr(unix, cfg_attr(test, cfg(any())))]", true},
      {"#[cfg_attr(unix, «cfg(test)»)]", true},
      {"", false},
      {"#[cfg_attr(unix, doc = \"x\")]", false},
      {"#[cfg_attr(cfg, allow(dead_code))]", false},  // `cfg` as the predicate only
      {"#[cfg_attr(unix, cfg_attr(test, doc = \"cfg\"))]", false},
      {"#[cfg_attr(unix, cfg::x)] #[a::cfg] #[::cfg(x)] #[cfg_attr]", false},
      {"#[doc = \"cfg\"] #[allow(unexpected_cfgs)]", false},
  };
  for (const Case& c : cases) {
    const Item item = parse(std::string("enum E { ") + c.attrs + " A = 0 }");
    EXPECT_EQ(switched_by_cfg(item.variants[0].attrs, item.tokens), c.switched) << c.attrs;
  }
}

// Accepts one integer literal that fits in 64 bits, dropping underscores and an integer suffix:
// `0b1010_1010` is 170 and `0xFFu8` is 255. The largest value passes and the next one up has no
// value. `-1` is a sign plus a literal, so it has none either.
TEST(Discriminants, IntegerLiterals) {
  struct Case {
    const char* expr;
    Opt<std::uint64_t> value;
  };
  const Case cases[] = {
      {"0", 0},           {"255", 255},      {"1u8", 1},
      {"0x01", 1},        {"0o17", 15},      {"0b1010_1010", 170},
      {"1_000", 1000},    {"0xFFu8", 255},   {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", kNoValue}, {"-1", kNoValue}, {"(1)", kNoValue},
      {"1 + 1", kNoValue}, {"X", kNoValue}, {"1 as u8", kNoValue},
      {"'a'", kNoValue}, {"b'a'", kNoValue}, {"1.0", kNoValue},
      {"1e3", kNoValue}, {"1f32", kNoValue}, {"true", kNoValue},
      // `$l:literal` and `$e:expr` captures, possibly passed on through several macros.
      {"«3»", 3},         {"««0x10u8»»", 16}, {"«-1»", kNoValue},
      {"«(1)»", kNoValue}, {"(«1»)", kNoValue}, {"«1 + 1»", kNoValue},
      {"«1» + 1", kNoValue}, {"«»", kNoValue}, {"«X»", kNoValue},
  };
  for (const Case& c : cases) {
    const Item item = parse(std::string("enum E { A = ") + c.expr + " }");
    // Capture groups are opened only while they enclose the whole expression: `««0x10u8»»` yields
    // 16, but `«1» + 1` and `(«1»)` yield nothing, as parentheses are not looked through.
    EXPECT_EQ(get_expr_int(item, item.variants[0].discriminant), c.value) << c.expr;
  }
}

}  // namespace
}  // namespace tessel::testing
