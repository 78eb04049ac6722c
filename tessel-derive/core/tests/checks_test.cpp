// Every rejection of the macros: its message and the tokens it spans.
#include <gtest/gtest.h>

#include "support.hpp"

namespace tessel::testing {
namespace {

// One row of a rejection table: the macro to run, its two inputs, and what the error must say and
// where it must point. The two ends of the error are compared by token text rather than by
// position, so a row such as `A = 1 + 1`, which expects "1" at both ends, does not tell the two
// ones apart.
struct Rejection {
  Macro macro;
  const char* item;
  // Source text of the attribute's argument, lexed apart from the item. It is empty for the
  // derives, and also in rows that test a missing argument.
  const char* attr;
  // Written without the surrounding quotes, which expect_rejection adds. The whole text must
  // match, not just a part of it.
  const char* message;
  // "<call site>" is used here and in `last` when the error carries kCallSite instead of the span
  // of an input token.
  const char* first;  // text of the first token the error spans
  const char* last;   // text of the last one ("}" etc. for a closing delimiter)
};

// Gives a token the spelling that the tables use. A Punct holds a single character, so a path
// separator is two tokens and a row can only name ":". Groups with Delim::None are shown as « and
// », the same marks with which a row writes such a group in its item text, as in `A = «3»`.
std::string text_of(const Token& t) {
  switch (t.kind) {
    case Kind::Punct: return std::string(1, t.ch);
    case Kind::Close: return t.delim == Delim::Paren ? ")" : t.delim == Delim::Brace ? "}" : t.delim == Delim::None ? "»" : "]";
    case Kind::Open: return t.delim == Delim::Paren ? "(" : t.delim == Delim::Brace ? "{" : t.delim == Delim::None ? "«" : "[";
    // The other kinds carry their own spelling. A string literal keeps its quotes, which is why
    // the row for the argument "A" expects them in its `first` and `last`.
    default: return t.text.str();
  }
}

// Finds the compile_error! invocation and reads its message and spans.
void expect_rejection(const Rejection& r) {
  // The inputs are lexed here once more, only to turn spans back into tokens. This relies on run
  // numbering the same text in the same way: item spans count up from 1.
  const TokenStream item = input(r.item);
  // Attribute spans start at 100000, so a single comparison tells which input a span came from.
  // That holds as long as an item has fewer than 100000 tokens.
  const TokenStream attr = input(r.attr, 100000);
  const TokenStream out = run(r.macro, r.item, r.attr);
  // The search takes the first compile_error wherever it stands, so it also works for macros that
  // put generated items in front of the error. If there is none, `at` ends at out.size() and the
  // assertion below fails.
  std::size_t at = 0;
  while (at < out.size() && !out[at].is_ident("compile_error")) ++at;
  // From the name onward the tokens are compile_error, !, { and the message, hence the offset of
  // 3. A failed ASSERT returns from this helper only, before out[at + 3] is read, and the caller's
  // loop goes on to its next row.
  ASSERT_LT(at + 3, out.size()) << r.item << "\n" << print(out);
  const Token& message = out[at + 3];
  EXPECT_EQ(message.text, "\"" + std::string(r.message) + "\"") << r.item;
  // Maps a span back to the text of the token it was given to. The call site has to be tested
  // first, since it belongs to neither input and would give a meaningless index.
  auto token_at = [&](SpanId span) -> std::string {
    if (span == kCallSite) return "<call site>";
    // Span 100002 is attr[2], while span 1 is item[0], because the two inputs count from different
    // bases.
    if (span >= 100000) return text_of(attr[span - 100000]);
    return text_of(item[span - 1]);
  };
  // An error over a range of tokens is carried by two spans: the compile_error name has the span
  // of the first token and the message literal that of the last. For `struct Foo<T>(T);` reported
  // as a whole these are span 1, `struct`, and span 9, `;`, which is item[8].
  EXPECT_EQ(token_at(out[at].span), r.first) << r.item;
  EXPECT_EQ(token_at(message.span), r.last) << r.item;
}

// Rows with two faults fix the order of the checks. `struct Foo<T>(T);` lacks the repr and is
// generic, but only the repr is reported; `#[repr(C)] enum E {}` likewise gets the repr message
// and not the one about structs. An error about generics spans just the angle brackets, while the
// other checks span the item from its first attribute to its last token. A parse error points at
// the single token that did not fit.
TEST(Checks, DeriveUle) {
  const Rejection cases[] = {
      {Macro::UleDerive, "struct Foo<T>(T);", "", "derive(ULE) must be applied to a #[repr(C, packed)] or #[repr(transparent)] type", "struct", ";"},
      {Macro::UleDerive, "#[repr(C)] enum E {}", "", "derive(ULE) must be applied to a #[repr(C, packed)] or #[repr(transparent)] type", "#", "}"},
      {Macro::UleDerive, "#[repr(C, packed)] struct Foo<'a> { a: &'a u8 }", "", "derive(ULE) must be applied to a struct without any generics", "<", ">"},
      {Macro::UleDerive, "#[repr(C, packed)] struct Foo<const N: usize>;", "", "derive(ULE) must be applied to a struct without any generics", "<", ">"},
      {Macro::UleDerive, "#[repr(transparent)] enum E { A }", "", "derive(ULE) must be applied to a struct", "#", "}"},
      {Macro::UleDerive, "#[repr(C, packed)] union U { a: u8 }", "", "derive(ULE) must be applied to a struct", "#", "}"},
      {Macro::UleDerive, "#[repr(C, packed)] struct Foo;", "", "derive(ULE) must be applied to a non-empty struct", "#", ";"},
      {Macro::UleDerive, "#[repr(C, packed)] struct Foo {}", "", "derive(ULE) must be applied to a non-empty struct", "#", "}"},
      {Macro::UleDerive, "#[repr(C, packed)] struct Foo();", "", "derive(ULE) must be applied to a non-empty struct", "#", ";"},
      {Macro::UleDerive, "fn foo() {}", "", "expected one of: `struct`, `enum`, `union`", "fn", "fn"},
  };
  for (const Rejection& r : cases) expect_rejection(r);
}

// Generics are judged by the parameter list. A where clause without parameters leaves the type's
// name complete by itself, so the impl can still be written for plain `Foo`.
TEST(Checks, DeriveUleWhereClauseAloneIsNotGeneric) {
  const TokenStream out = run(Macro::UleDerive, "#[repr(C, packed)] struct Foo where u8: Copy { a: u8 }");
  EXPECT_NE(print(out).find("unsafe impl tessel::ule::ULE for Foo"), std::string::npos) << print(out);
  // Finding the impl is not enough to prove acceptance, since an error can stand beside generated
  // items, as the make_varule test of the whole output shows.
  EXPECT_EQ(print(out).find("compile_error"), std::string::npos) << print(out);
}

// The checks run in the same order as for derive(ULE), with the other derive's name in the
// message: the first row is generic too, but is stopped by its absent repr, and the second gets
// past the repr and is stopped by its parameter.
TEST(Checks, DeriveVarUle) {
  const Rejection cases[] = {
      {Macro::VarUleDerive, "struct Foo<T>(T);", "", "derive(VarULE) must be applied to a #[repr(C, packed)] or #[repr(transparent)] type", "struct", ";"},
      {Macro::VarUleDerive, "#[repr(C, packed)] struct Foo<T>(T);", "", "derive(VarULE) must be applied to a struct without any generics", "<", ">"},
      {Macro::VarUleDerive, "#[repr(C, packed)] enum E { A }", "", "derive(VarULE) must be applied to a struct", "#", "}"},
      {Macro::VarUleDerive, "#[repr(transparent)] struct Foo {}", "", "derive(VarULE) must be applied to a non-empty struct", "#", "}"},
  };
  for (const Rejection& r : cases) expect_rejection(r);
}

// The argument must be exactly one identifier that is not a keyword. Surplus input is reported at
// the first token left over, so `A, B` fails at the comma and `a::B` at the first of its two
// colons. An empty argument has no token to point at, so its error falls on the call site.
TEST(Checks, AttributeArgument) {
  const Rejection cases[] = {
      {Macro::MakeUle, "struct Foo(u8);", "", "unexpected end of input, expected identifier", "<call site>", "<call site>"},
      {Macro::MakeUle, "struct Foo(u8);", "A, B", "unexpected token", ",", ","},
      {Macro::MakeUle, "struct Foo(u8);", "a::B", "unexpected token", ":", ":"},
      {Macro::MakeUle, "struct Foo(u8);", "\"A\"", "expected identifier", "\"A\"", "\"A\""},
      {Macro::MakeUle, "struct Foo(u8);", "type", "expected identifier, found keyword `type`", "type", "type"},
      {Macro::MakeVarule, "struct Foo(u8);", "Self", "expected identifier, found keyword `Self`", "Self", "Self"},
      // The item is parsed first: with both wrong, only the item's error is given.
      {Macro::MakeUle, "fn foo() {}", "type", "expected one of: `struct`, `enum`, `union`", "fn", "fn"},
  };
  for (const Rejection& r : cases) expect_rejection(r);
  // The raw form of a keyword is an ordinary identifier, so r#type passes where the row with
  // `type` fails.
  const TokenStream ok = run(Macro::MakeUle, "struct Foo(u8);", "r#type");
  EXPECT_EQ(print(ok).find("compile_error"), std::string::npos);
}

TEST(Checks, ParseErrorsAreTheWholeOutput) {
  const TokenStream out = run(Macro::MakeUle, "fn foo() {}", "FooULE");
  // Each colon is a token of its own, so the two separators count for four of the ten. Repeating
  // the rejected item after the error would make the output longer and fail here.
  EXPECT_EQ(out.size(), 10u) << print(out);  // :: core :: compile_error ! { "..." }
}

// A helper attribute that no macro took off the item: the error at the
// attribute, then the item exactly as it came, whatever it is.
TEST(Checks, MisplacedHelperAttributes) {
  // Both ends are the call site even where an argument such as `Debug` was given, because the
  // misplaced attribute itself is at fault and not its argument. The `fn` row shows that the item
  // need not be one the other macros could parse.
  const Rejection cases[] = {
      {Macro::HelperDerive, "#[make_ule(FooULE)] struct Foo(u8);", "Debug", "#[tessel::derive(..)] is an option of #[make_ule(..)] and #[make_varule(..)]: write it on the item, after that attribute", "<call site>", "<call site>"},
      {Macro::HelperSkipDerive, "#[repr(C, packed)] struct Foo { a: u8 }", "Ord", "#[tessel::skip_derive(..)] is an option of #[make_ule(..)] and #[make_varule(..)]: write it on the item, after that attribute", "<call site>", "<call site>"},
      {Macro::HelperFormat, "fn f() {}", "", "#[tessel::format(..)] is an option of #[make_varule(..)]: write it on the item, after that attribute", "<call site>", "<call site>"},
  };
  for (const Rejection& r : cases) {
    expect_rejection(r);
    // expect_rejection keeps its output to itself, so the macro is run again to look at what
    // follows the error.
    const TokenStream out = run(r.macro, r.item, r.attr);
    const TokenStream item = input(r.item);
    // Guards the subtraction below: the sizes are unsigned, and a shorter output would wrap round
    // to a huge start index.
    ASSERT_GE(out.size(), item.size());
    // The item is matched against the end of the output, so the test need not know how many tokens
    // the error takes in front of it.
    const std::size_t from = out.size() - item.size();
    for (std::size_t i = 0; i < item.size(); ++i) {
      EXPECT_EQ(text_of(out[from + i]), text_of(item[i])) << r.item;
      // The spans must survive as well as the text, so that later compiler messages about the item
      // still point into the user's source.
      EXPECT_EQ(out[from + i].span, item[i].span) << r.item;
    }
    // The first and last occurrence coincide only if there is no second error. That there is one
    // at all is checked by expect_rejection.
    EXPECT_EQ(print(out).find("compile_error"), print(out).rfind("compile_error")) << print(out);
  }
}

// Generics are checked before the tessel attributes, since the first row has both faults and gets
// the message about generics. A lifetime counts as a generic here, whereas make_varule accepts
// one. A #[cfg] counts on a field even when it is wrapped in #[cfg_attr], and the error then runs
// from the field's first attribute, which may be a doc comment, to the end of its type.
TEST(Checks, MakeUleDriverAndStructs) {
  const Rejection cases[] = {
      {Macro::MakeUle, "#[tessel::nonsense] struct Foo<T>(T);", "FooULE", "#[make_ule] must be applied to a struct without any generics", "<", ">"},
      {Macro::MakeUle, "struct Foo<'a>(&'a u8);", "FooULE", "#[make_ule] must be applied to a struct without any generics", "<", ">"},
      {Macro::MakeUle, "union U { a: u8 }", "UULE", "#[make_ule] must be applied to a struct", "union", "}"},
      {Macro::MakeUle, "#[tessel::derive(Serialize)] struct Foo(u8);", "FooULE", "#[make_ule] does not support #[tessel::derive(Serialize, Deserialize)]", "#", ";"},
      {Macro::MakeUle, "struct Foo {}", "FooULE", "#[make_ule] must be applied to a non-empty struct", "struct", "}"},
      // A field that configuration may remove, at the field with its attributes.
      {Macro::MakeUle, "struct Foo { a: u8, #[cfg(any())] b: u16 }", "FooULE", "#[make_ule] cannot be applied to structs whose fields are switched by #[cfg]", "#", "u16"},
      {Macro::MakeUle, "struct Foo(#[doc = \"x\"] #[cfg_attr(all(), cfg(test))] pub u8);", "FooULE", "#[make_ule] cannot be applied to structs whose fields are switched by #[cfg]", "#", "u8"},
  };
  for (const Rejection& r : cases) expect_rejection(r);
}

// The #[cfg] check comes before the look at variant contents: `A(u8)` under a cfg_attr gets the
// cfg message. Empty braces or parentheses already make a variant not dataless. The span follows
// the fault: the value alone if it is no plain integer, the variant if it carries data, lacks a
// value or is out of range, and the whole enum if values are missing between others.
TEST(Checks, MakeUleEnums) {
  // Gaps are sought between the smallest and largest value, whatever the order of the variants: 5
  // and 7 leave [6], and 3 followed by 0 leaves [1, 2]. The value 256 is an integer out of range,
  // but 99999999999999999999, which is more than 64 bits can hold, is reported as no integer at
  // all.
  const Rejection cases[] = {
      {Macro::MakeUle, "enum E { A = 0 }", "EULE", "#[make_ule] can only be applied to #[repr(u8)] enums", "enum", "}"},
      {Macro::MakeUle, "#[repr(u16)] enum E { A = 0 }", "EULE", "#[make_ule] can only be applied to #[repr(u8)] enums", "#", "}"},
      {Macro::MakeUle, "#[repr(u8)] enum E {}", "EULE", "#[make_ule] cannot be applied to empty enums", "#", "}"},
      {Macro::MakeUle, "#[repr(u8)] enum E { A = 0, B(u8) = 1 }", "EULE", "#[make_ule] can only be applied to enums with dataless variants", "B", "1"},
      {Macro::MakeUle, "#[repr(u8)] enum E { A {} }", "EULE", "#[make_ule] can only be applied to enums with dataless variants", "A", "}"},
      {Macro::MakeUle, "#[repr(u8)] enum E { A() }", "EULE", "#[make_ule] can only be applied to enums with dataless variants", "A", ")"},
      {Macro::MakeUle, "#[repr(u8)] enum E { A = 0, B }", "EULE", "#[make_ule] must be applied to enums with explicit discriminants", "B", "B"},
      {Macro::MakeUle, "#[repr(u8)] enum E { A = 1 + 1 }", "EULE", "#[make_ule] must be applied to enums with explicit integer discriminants", "1", "1"},
      {Macro::MakeUle, "#[repr(u8)] enum E { A = -1 }", "EULE", "#[make_ule] must be applied to enums with explicit integer discriminants", "-", "1"},
      {Macro::MakeUle, "#[repr(u8)] enum E { A = 99999999999999999999 }", "EULE", "#[make_ule] must be applied to enums with explicit integer discriminants", "99999999999999999999", "99999999999999999999"},
      {Macro::MakeUle, "#[repr(u8)] enum E { A = 255, B = 256 }", "EULE", "#[make_ule] only supports discriminants from 0 to 255", "B", "256"},
      {Macro::MakeUle, "#[repr(u8)] enum E { #[doc = \"x\"] A = 5, B = 7 }", "EULE", "#[make_ule] must be applied to enums with discriminants filling the range from a minimum to a maximum; could not find [6]", "#", "}"},
      {Macro::MakeUle, "#[repr(u8)] enum E { B = 3, A = 0 }", "EULE", "#[make_ule] must be applied to enums with discriminants filling the range from a minimum to a maximum; could not find [1, 2]", "#", "}"},
      {Macro::MakeUle, "#[repr(u8)] enum E { A = 0, #[cfg(any())] B = 1 }", "EULE", "#[make_ule] cannot be applied to enums whose variants are switched by #[cfg]", "#", "1"},
      {Macro::MakeUle, "#[repr(u8)] enum E { #[cfg_attr(all(), cfg(any()))] A(u8) }", "EULE", "#[make_ule] cannot be applied to enums whose variants are switched by #[cfg]", "#", ")"},
      {Macro::MakeUle, "#[repr(u8)] enum E { A = «3», B = «(4)» }", "EULE", "#[make_ule] must be applied to enums with explicit integer discriminants", "«", "»"},
      // The first failing variant decides.
      {Macro::MakeUle, "#[repr(u8)] enum E { A = 300, B(u8) }", "EULE", "#[make_ule] only supports discriminants from 0 to 255", "A", "300"},
  };
  for (const Rejection& r : cases) expect_rejection(r);
}

// The values may be declared in falling order, start above 0, or consist of a single number. Hex
// digits and a type suffix are read too: 254 and 0xFFu8, which is 255, fill their range. The
// repeated 0 also passes the macro, as it leaves no gap; rejecting duplicate discriminants is left
// to the Rust compiler.
TEST(Checks, AcceptedEnums) {
  for (const char* item : {"#[repr(u8)] enum E { B = 1, A = 0 }", "#[repr(u8)] enum E { A = 5, B = 6, C = 7 }",
                           "#[repr(u8)] enum E { A = 9 }", "#[repr(u8)] enum E { A = 254, B = 0xFFu8 }",
                           "#[repr(u8)] enum E { A = 0, B = 0 }"}) {
    EXPECT_EQ(print(run(Macro::MakeUle, item, "EULE")).find("compile_error"), std::string::npos) << item;
  }
}

}  // namespace
}  // namespace tessel::testing

namespace tessel::testing {
namespace {

// Rows with several faults show the order: generics first, then unknown tessel attributes, and
// after these both the lifetime bounds and the demand for a struct. So `#[tessel::skip]` hides the
// bound on 'a, and `#[tessel::nonsense]` hides that E is an enum. An empty bound, `'a:`, is still
// a bound.
TEST(Checks, MakeVaruleDriver) {
  // When no field has a detectable unsized type, the error points at the last one: in `a: u32, b:
  // u8` it is b. In a tuple struct it points at the unsized field that has a sized one after it,
  // so `u32, &'a str, u8, Vec<u8>` fails at `&'a str`. The format argument must be a type even if
  // the struct has only one unsized field, which the `format()` row shows.
  const Rejection cases[] = {
      {Macro::MakeVarule, "#[tessel::nonsense] struct Foo<T>(T);", "FooULE", "#[make_varule] must be applied to a struct without any type or const parameters and at most one lifetime", "<", ">"},
      {Macro::MakeVarule, "struct Foo<const N: usize>(String);", "FooULE", "#[make_varule] must be applied to a struct without any type or const parameters and at most one lifetime", "<", ">"},
      {Macro::MakeVarule, "struct Foo<'a, 'b>(&'a str, &'b str);", "FooULE", "#[make_varule] must be applied to a struct without any type or const parameters and at most one lifetime", "<", ">"},
      {Macro::MakeVarule, "#[tessel::nonsense] enum E { A }", "EULE", "Found unknown or duplicate attribute for #[make_varule]", "#", "]"},
      {Macro::MakeVarule, "#[tessel::derive(Copy)] struct Foo(String);", "FooULE", "Found unknown derive attribute for #[make_varule]: #[tessel::derive(Copy)]", "Copy", "Copy"},
      {Macro::MakeVarule, "#[tessel::format(A)] #[tessel::format(B)] struct Foo(String);", "FooULE", "Can only specify a single VarTesselFormat via #[tessel::format(..)]", "#", "]"},
      {Macro::MakeVarule, "struct Foo<'a: 'static>(&'a str);", "FooULE", "#[make_varule] must be applied to a struct without lifetime bounds", "<", ">"},
      {Macro::MakeVarule, "struct Foo<'a:>(&'a str);", "FooULE", "#[make_varule] must be applied to a struct without lifetime bounds", "<", ">"},
      {Macro::MakeVarule, "#[tessel::skip] struct Foo<'a: 'static>(&'a str);", "FooULE", "Found unknown or duplicate attribute for #[make_varule]", "#", "]"},
      {Macro::MakeVarule, "#[derive(Debug)] #[tessel::derive(Hash)] enum E { A }", "EULE", "#[make_varule] must be applied to a struct", "#", "}"},
      {Macro::MakeVarule, "union U { a: u8 }", "UULE", "#[make_varule] must be applied to a struct", "union", "}"},
      {Macro::MakeVarule, "struct Foo;", "FooULE", "#[make_varule] must be applied to a struct with at least one field", "struct", ";"},
      {Macro::MakeVarule, "#[tessel::derive(Debug)] struct Foo {}", "FooULE", "#[make_varule] must be applied to a struct with at least one field", "struct", "}"},
      {Macro::MakeVarule, "struct Foo { a: String, #[tessel::varule(A, B)] b: u8 }", "FooULE", "Found multiple #[tessel::varule()] on one field", "B", "B"},
      {Macro::MakeVarule, "struct Foo { #[tessel::other] a: String, #[tessel::x] b: u8 }", "FooULE", "Found unusable #[tessel::] attrs on field, only #[tessel::varule()] supported", "#", "]"},
      {Macro::MakeVarule, "struct Foo { a: u32, #[doc = \"b\"] pub b: u8 }", "FooULE", "Can only automatically detect corresponding VarULE types for path types that are Cow, Tessel, VarTessel, Box, String, or Vec", "#", "u8"},
      {Macro::MakeVarule, "struct Foo(#[tessel::varule(X)] [u8]);", "FooULE", "Can only automatically detect corresponding VarULE types for path and reference types", "[", "]"},
      {Macro::MakeVarule, "struct Foo<'a>(Cow<'a, str>, u32);", "FooULE", "#[make_varule] requires its unsized fields to be at the end for tuple structs", "Cow", ">"},
      {Macro::MakeVarule, "struct Foo<'a>(u32, &'a str, u8, Vec<u8>);", "FooULE", "#[make_varule] requires its unsized fields to be at the end for tuple structs", "&", "str"},
      {Macro::MakeVarule, "pub struct Foo { pub b: &'static str }", "FooULE", "Can only generate TesselFrom impls for types with lifetimes", "pub", "}"},
      {Macro::MakeVarule, "#[tessel::format(1 + 2)] struct Foo<'a> { a: &'a str, b: &'a str }", "FooULE", "#[tessel::format(..)] takes a type, such as tessel::vecs::Index32", "#", "]"},
      {Macro::MakeVarule, "#[tessel::format()] struct Foo { a: String }", "FooULE", "#[tessel::format(..)] takes a type, such as tessel::vecs::Index32", "#", "]"},
  };
  for (const Rejection& r : cases) expect_rejection(r);
}

// A rejected struct is answered with the error alone; the conversion error
// alone stands among the other items.
TEST(Checks, MakeVaruleErrorIsTheWholeOutputBeforeTheSplit) {
  // Ten tokens are the length of a lone compile_error invocation, as counted in
  // ParseErrorsAreTheWholeOutput, so nothing was generated beside it.
  EXPECT_EQ(run(Macro::MakeVarule, "struct Foo { a: u32, b: u8 }", "FooULE").size(), 10u);
  // This struct passes the checks on its fields and fails only at the conversion, because its
  // 'static reference leaves the struct without a lifetime parameter.
  const TokenStream out = run(Macro::MakeVarule, "pub struct Foo { pub b: &'static str }", "FooULE");
  const std::string printed = print(out);
  // With a start position of 0, rfind can match only at the very beginning, so this tests that the
  // output starts with the struct.
  EXPECT_EQ(printed.rfind("pub struct Foo", 0), 0u) << printed;
  EXPECT_NE(printed.find("unsafe impl tessel::ule::VarULE for FooULE"), std::string::npos);
  EXPECT_NE(printed.find("compile_error"), std::string::npos);
}

}  // namespace
}  // namespace tessel::testing
