// make_ule output compared with its templates token for token.
#include <gtest/gtest.h>

#include "support.hpp"

namespace tessel::testing {
namespace {

// The derive(ULE) impl of a twin whose fields are the ULE forms of `types`.
// `field_spans[i]` says whether field i starts with a user token.
std::string twin_ule_impl(const std::string& twin, const std::vector<std::string>& types,
                          const std::vector<bool>& field_spans) {
  // The head leaves three braces open (the impl, the function and the loop over chunks), which the
  // final return closes, so the two ends must be edited together. The size assertion comes before
  // the impl, and the length check comes before the loop because `chunks_exact` silently drops a
  // remainder.
  std::string s = "const _: () = assert!(::core::mem::size_of::<$" + twin + ">() != 0, \"`" + twin +
                  "` is zero-sized; a ULE type must be at least one byte long\"); "
                  "unsafe impl tessel::ule::ULE for $" + twin +
                  " { #[inline] fn validate_bytes(bytes: &[u8]) -> Result<(), tessel::ule::UleError> { "
                  "const SIZE: usize = ::core::mem::size_of::<$" + twin + ">(); "
                  "#[expect(clippy::modulo_one)] if bytes.len() % SIZE != 0 { return "
                  "Err(tessel::ule::UleError::length::<Self>(bytes.len())); } "
                  "#[expect(clippy::indexing_slicing)] for bytes in bytes.chunks_exact(SIZE) { "
                  "const ZERO: usize = 0;";
  // Holds the name of the constant at which the next field starts. With {u32, char}, field 0 is
  // read from `ZERO..ZERO + SIZE_0`, field 1 from `OFFSET_0..OFFSET_0 + SIZE_1`, and the closing
  // assertion compares `OFFSET_1` with `SIZE`.
  std::string prev = "ZERO";
  for (std::size_t i = 0; i < types.size(); ++i) {
    // The mark applies only to the names of the two constants; the field's type is marked in
    // either case, since it is always the user's token.
    const std::string m = field_spans[i] ? "$" : "";
    const std::string size = m + "SIZE_" + std::to_string(i);
    const std::string offset = m + "OFFSET_" + std::to_string(i);
    const std::string ty = "<$" + types[i] + " as tessel::ule::AsULE>::ULE";
    // The lone semicolons at both ends are tokens of the template. The comparison is token for
    // token, so dropping one as redundant Rust would fail every test that uses this text.
    s += " ; const " + size + ": usize = ::core::mem::size_of::< " + ty + ">(); const " + offset +
         ": usize = " + prev + " + " + size + "; if let Some(bytes) = bytes.get(" + prev + ".." + prev + " + " +
         size + ") { < " + ty + " as tessel::ule::ULE>::validate_bytes(bytes)?; } else { return "
         "Err(tessel::ule::UleError::parse::<Self>()); } ;";
    // Chains the fields: the next one starts where this one ends. The name keeps its `$`, so the
    // span mark travels with it into the next range and into the closing assertion.
    prev = offset;
  }
  // After the last field `prev` names the sum of all field sizes, so the generated assertion
  // states that the fields fill the whole twin with no padding.
  return s + " debug_assert_eq!(" + prev + ", SIZE); } Ok(()) } }";
}

// Ordering is expected to go through the user's type: both sides are converted with
// `from_unaligned` and its `Ord` decides, so the order doesn't depend on the byte layout. Only the
// struct tests use this text; an enum twin gets a derive attribute instead.
std::string ord_impls(const std::string& name, const std::string& twin) {
  return "impl core::cmp::PartialOrd for $" + twin +
         " { fn partial_cmp(&self, other: &Self) -> Option<core::cmp::Ordering> { Some(self.cmp(other)) } } "
         "impl core::cmp::Ord for $" + twin +
         " { fn cmp(&self, other: &Self) -> core::cmp::Ordering { let this = <$" + name +
         " as tessel::ule::AsULE>::from_unaligned(*self); let other = <$" + name +
         " as tessel::ule::AsULE>::from_unaligned(*other); <$" + name +
         " as core::cmp::Ord>::cmp(&this, &other) } }";
}

// The impl is for the user's type, not the twin. The twin appears just as `GetType`, the form in
// which an element is read out of the slice.
std::string map_impl(const std::string& name, const std::string& twin) {
  return "impl<'a> tessel::maps::TesselMapKV<'a> for $" + name + " { type Container = tessel::Tessel<'a, $" +
         name + ">; type Slice = tessel::TesselSlice<$" + name + ">; type GetType = $" + twin +
         "; type OwnedType = $" + name + "; }";
}

// Formats the converted value, so the output is that of the user's own `Debug` and not one of raw
// bytes.
std::string debug_impl(const std::string& name, const std::string& twin) {
  return "impl core::fmt::Debug for $" + twin +
         " { fn fmt(&self, f: &mut core::fmt::Formatter) -> core::fmt::Result { let this = <$" + name +
         " as tessel::ule::AsULE>::from_unaligned(*self); <$" + name +
         " as core::fmt::Debug>::fmt(&this, f) } }";
}

// Hashes the bytes of a one-element slice. Copying `*self` into that array relies on the twin
// deriving `Copy`, which the expected twins below do.
std::string hash_impl(const std::string& twin) {
  return "impl core::hash::Hash for $" + twin +
         " { fn hash<H>(&self, state: &mut H) where H: core::hash::Hasher { state.write(<$" + twin +
         " as tessel::ule::ULE>::slice_as_bytes(&[*self])); } }";
}

// Fixes the full order of the output for a struct: the `AsULE` impl, the twin, its `ULE` impl,
// ordering, then the map impl.
TEST(MakeUleGolden, NamedStruct) {
  // One public and one private field show that visibility is copied per field: the twin has `$pub
  // $a` but a bare `$b`. The derives belong to the item alone; the twin carries its own fixed
  // list.
  const char* item = "#[derive(Copy, Clone, PartialEq, Eq, PartialOrd, Ord)] pub struct Foo { pub a: u32, b: char }";
  const TokenStream rest = after_item(run(Macro::MakeUle, item, "FooULE"), item);
  EXPECT_TRUE(tokens_match(
      rest,
      "impl tessel::ule::AsULE for $Foo { type ULE = $FooULE; fn to_unaligned(self) -> Self::ULE { $FooULE { $a: "
      "<$u32 as tessel::ule::AsULE>::to_unaligned(self.$a), $b: <$char as tessel::ule::AsULE>::to_unaligned(self.$b) "
      "} } fn from_unaligned(unaligned: Self::ULE) -> Self { Self { $a: <$u32 as "
      "tessel::ule::AsULE>::from_unaligned(unaligned.$a), $b: <$char as "
      "tessel::ule::AsULE>::from_unaligned(unaligned.$b) } } } "
      "#[repr(C, packed)] #[derive(Copy, Clone, PartialEq, Eq)] #[doc = \"[`ULE`](tessel::ule::ULE) type for "
      "[`Foo`]\"] #[allow(missing_docs)] $pub struct $FooULE { $pub $a: <$u32 as tessel::ule::AsULE>::ULE, $b: "
      "<$char as tessel::ule::AsULE>::ULE } " +
          twin_ule_impl("FooULE", {"u32", "char"}, {true, true}) + " " + ord_impls("Foo", "FooULE") + " " +
          map_impl("Foo", "FooULE")));
}

TEST(MakeUleGolden, TupleStruct) {
  const char* item = "pub struct Foo(pub u32, char);";
  const TokenStream rest = after_item(run(Macro::MakeUle, item, "FooULE"), item);
  // In the twin, field 0 starts with the user's `pub` but field 1 starts with the template's `<`,
  // hence the flags {true, false} for the constants. In the named struct both fields start with a
  // user's name, so both flags are true there.
  EXPECT_TRUE(tokens_match(
      rest,
      "impl tessel::ule::AsULE for $Foo { type ULE = $FooULE; fn to_unaligned(self) -> Self::ULE { "
      "$FooULE(<$u32 as tessel::ule::AsULE>::to_unaligned(self.0), <$char as "
      "tessel::ule::AsULE>::to_unaligned(self.1)) } fn from_unaligned(unaligned: Self::ULE) -> Self { "
      "Self(<$u32 as tessel::ule::AsULE>::from_unaligned(unaligned.0), <$char as "
      "tessel::ule::AsULE>::from_unaligned(unaligned.1)) } } "
      "#[repr(C, packed)] #[derive(Copy, Clone, PartialEq, Eq)] #[doc = \"[`ULE`](tessel::ule::ULE) type for "
      "[`Foo`]\"] #[allow(missing_docs)] $pub struct $FooULE($pub <$u32 as tessel::ule::AsULE>::ULE, <$char as "
      "tessel::ule::AsULE>::ULE); " +
          twin_ule_impl("FooULE", {"u32", "char"}, {true, false}) + " " + ord_impls("Foo", "FooULE") + " " +
          map_impl("Foo", "FooULE")));
}

TEST(MakeUleGolden, OneFieldIsTransparent) {
  for (const char* item : {"struct Foo { x: u16 }", "struct Foo(u16);"}) {
    const TokenStream rest = after_item(run(Macro::MakeUle, item, "FooULE"), item);
    // Index 11 tells the two shapes apart: in `struct Foo { x: u16 }` it is the brace, while in
    // `struct Foo(u16);` the parenthesis sits at index 10 and index 11 is the `u`. Only the tuple
    // form ends with a semicolon.
    const std::string body = item[11] == '{' ? "{ $x: <$u16 as tessel::ule::AsULE>::ULE }"
                                             : "(<$u16 as tessel::ule::AsULE>::ULE);";
    const std::string twin =
        "#[repr(transparent)] #[derive(Copy, Clone, PartialEq, Eq)] #[doc = \"[`ULE`](tessel::ule::ULE) type for "
        "[`Foo`]\"] #[allow(missing_docs)] struct $FooULE " + body;
    const std::string printed = print(rest);
    // Looks for the twin alone, so the impls around it may change without failing here. Both sides
    // go through `print`, which gives them the same spacing.
    EXPECT_NE(printed.find(print(expected(twin).tokens)), std::string::npos) << printed;
  }
}

TEST(MakeUleGolden, OptionalImplsOfAStruct) {
  const char* item = "#[tessel::derive(Debug, Hash)] #[tessel::skip_derive(TesselMapKV)] struct Foo(u8, i8);";
  const TokenStream out = run(Macro::MakeUle, item, "FooULE");
  const TokenStream rest = after_item(out, "struct Foo(u8, i8);");
  // The helper attributes are gone, so the item starts with `struct`.
  EXPECT_TRUE(out[0].is_ident("struct"));
  const std::string printed = print(rest);
  // The order is fixed by the macro, not by the attribute: `Debug, Hash` was asked for, yet hash
  // comes before debug. With the map impl skipped, the ordering impls are directly followed by
  // these two.
  const std::string tail = print(expected(ord_impls("Foo", "FooULE") + " #[expect(clippy::derive_hash_xor_eq)] " +
                                          hash_impl("FooULE") + " " + debug_impl("Foo", "FooULE"))
                                     .tokens);
  // Must stay a fatal check: if the output were shorter, the unsigned subtraction below would wrap
  // and `substr` would throw.
  ASSERT_GE(printed.size(), tail.size());
  EXPECT_EQ(printed.substr(printed.size() - tail.size()), tail);
  EXPECT_EQ(printed.find("TesselMapKV"), std::string::npos);
}

TEST(MakeUleGolden, SkipOrd) {
  // Skipping `Ord` must take `PartialOrd` with it, as the two are written as a pair, while the map
  // impl is independent and stays.
  const TokenStream out = run(Macro::MakeUle, "#[tessel::skip_derive(Ord)] struct Foo(u8);", "FooULE");
  const std::string printed = print(out);
  EXPECT_EQ(printed.find("PartialOrd"), std::string::npos);
  EXPECT_NE(printed.find("TesselMapKV"), std::string::npos);
}

TEST(MakeUleGolden, RejectedStructKeepsItemAndTrailingImpls) {
  // A unit struct has no field to build a twin from. The error must not swallow the user's item,
  // or each use of `Foo` would add an error of its own.
  const char* item = "#[tessel::derive(Debug)] pub struct Foo;";
  const TokenStream out = run(Macro::MakeUle, item, "FooULE");
  const TokenStream rest = after_item(out, "pub struct Foo;");
  // The error's tokens are marked as the user's, so the compiler reports it at the input. The map
  // and debug impls still follow; the twin and the ordering impls do not.
  EXPECT_TRUE(tokens_match(rest, "$:$: $core $:$: $compile_error $! ${ $\"#[make_ule] must be applied to a non-empty "
                                 "struct\" } " + map_impl("Foo", "FooULE") + " " + debug_impl("Foo", "FooULE")));
}

// The blank after each opening quote is part of the literal, as in a `///` comment, and has to
// stay for the tokens to match.
const char* kEnumDocLines =
    "#[doc = r\" Attempt to construct the value from its corresponding integer,\"] "
    "#[doc = r\" returning `None` if not possible\"]";

TEST(MakeUleGolden, Enum) {
  const char* item = "#[repr(u8)] #[derive(Copy, Clone, PartialEq, Eq, PartialOrd, Ord)] pub enum Foo { A = 0, B = 1, C = 2 }";
  const TokenStream rest = after_item(run(Macro::MakeUle, item, "FooULE"), item);
  // The bounds are the lowest and highest discriminant, both inclusive: bytes 0, 1 and 2 pass and
  // 3 is an error. The same range guards the transmute in `new_from_u8`, which is sound only
  // because the discriminants have no gaps. The explicit `std::string` is needed because two
  // character pointers can't be added.
  EXPECT_TRUE(tokens_match(
      rest,
      std::string("#[repr(transparent)] #[derive(Copy, Clone, PartialEq, Eq)] #[derive(Ord, PartialOrd)] "
                  "#[doc = \"[`ULE`](tessel::ule::ULE) type for Foo\"] $pub struct $FooULE(u8); "
                  "#[allow(clippy::manual_range_contains, clippy::double_comparisons)] "
                  "unsafe impl tessel::ule::ULE for $FooULE { #[inline] fn validate_bytes(bytes: &[u8]) -> "
                  "Result<(), tessel::ule::UleError> { for byte in bytes { if *byte < 0u8 || *byte > 2u8 { return "
                  "Err(tessel::ule::UleError::parse::<Self>()) } } Ok(()) } } "
                  "impl tessel::ule::AsULE for $Foo { type ULE = $FooULE; fn to_unaligned(self) -> Self::ULE { "
                  "unsafe { ::core::mem::transmute(self) } } fn from_unaligned(other: Self::ULE) -> Self { let Some(value) = "
                  "Self::new_from_u8(other.0) else { panic!(\"FooULE holds a byte that is no discriminant of Foo\") }; "
                  "value } } "
                  "#[allow(clippy::manual_range_contains, clippy::double_comparisons)] impl $Foo { ") +
          kEnumDocLines +
          " pub(crate) fn new_from_u8(value: u8) -> Option<Self> { if value >= 0u8 && value <= 2u8 { unsafe { "
          "Some(::core::mem::transmute(value)) } } else { None } } } " +
          map_impl("Foo", "FooULE")));
}

TEST(MakeUleGolden, EnumSkipOrdAndHash) {
  // A single variant makes the lowest and highest discriminant the same, so both comparisons are
  // against 5 and no other byte passes.
  const TokenStream out =
      run(Macro::MakeUle, "#[tessel::skip_derive(Ord)] #[tessel::derive(Hash)] #[repr(u8)] enum E { A = 5 }", "EULE");
  const TokenStream rest = after_item(out, "#[repr(u8)] enum E { A = 5 }");
  const std::string printed = print(rest);
  // The second derive, `Ord, PartialOrd`, is missing here: for an enum that attribute is what
  // skipping `Ord` removes.
  const std::string twin = print(expected("#[repr(transparent)] #[derive(Copy, Clone, PartialEq, Eq)] "
                                          "#[doc = \"[`ULE`](tessel::ule::ULE) type for E\"] struct EULE(u8);")
                                     .tokens);
  // `rfind` with position 0 can match only at the start, so this says that the twin comes first
  // after the item.
  EXPECT_EQ(printed.rfind(twin, 0), 0u) << printed;
  EXPECT_NE(printed.find(print(expected("if *byte < 5u8 || *byte > 5u8").tokens)), std::string::npos);
  // For an enum the hash impl stands before the map impl, and the map impl ends the output.
  const std::string tail = print(expected(hash_impl("EULE") + " " + map_impl("E", "EULE")).tokens);
  EXPECT_EQ(printed.substr(printed.size() - tail.size()), tail);
}

TEST(MakeUleGolden, RejectedEnumKeepsItemAndTrailingImpls) {
  // The range runs from 0 to 3 and the variants cover just its ends, so the message lists 1 and 2.
  // Accepting such an enum would let the range check pass bytes that are no variant.
  const char* item = "#[repr(u8)] enum Foo { A = 0, B = 3 }";
  const TokenStream rest = after_item(run(Macro::MakeUle, item, "FooULE"), item);
  EXPECT_TRUE(tokens_match(
      rest, "$:$: $core $:$: $compile_error $! ${ $\"#[make_ule] must be applied to enums with discriminants filling "
            "the range from a minimum to a maximum; could not find [1, 2]\" } " +
                map_impl("Foo", "FooULE")));
}

}  // namespace
}  // namespace tessel::testing
