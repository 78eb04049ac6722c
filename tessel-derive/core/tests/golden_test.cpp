// Generated code compared with its templates token for token.
#include <gtest/gtest.h>

#include "platform/quote.hpp"
#include "support.hpp"
#include "ule.hpp"
#include "utils.hpp"
#include "varule.hpp"

namespace tessel::testing {
namespace {

// Each field gets a SIZE_n constant and an OFFSET_n constant that marks its end, and the next
// field starts where the previous one ended. With the flag set to true, sizes are taken from the
// ULE form of the field type, `<A as AsULE>::ULE`, and not from the type itself.
TEST(Golden, OffsetChainInUleForm) {
  const Item item = parse("struct S { a: A, b: B }");
  const auto fields = FieldInfo::make_list(item, item.fields);
  std::vector<std::string> seen;
  auto [code, last] = generate_per_field_offsets(
      fields, true, [&](TokenStream& out, const FieldInfo& f, const Token& prev, const Token& size) {
        // Records the names handed to the callback as start/size: the first field starts at ZERO,
        // the second at OFFSET_0.
        seen.push_back(print(one(prev)) + "/" + print(one(size)));
        // The marker calls show where the callback's code lands: after both constants of its
        // field, so that it may use them.
        out.append(f.index == 0 ? quote("code_a()") : quote("code_b()"));
      });
  EXPECT_EQ(seen, (std::vector<std::string>{"ZERO/SIZE_0", "OFFSET_0/SIZE_1"}));
  // The returned name is the end of the last field, and so the sum of the sizes. The generated
  // impls compare it with the size they expect.
  EXPECT_TRUE(tokens_match(one(last), "$OFFSET_1"));
  EXPECT_TRUE(tokens_match(
      code,
      "const ZERO: usize = 0; ; const $SIZE_0: usize = ::core::mem::size_of::< <$A as tessel::ule::AsULE>::ULE>(); "
      "const $OFFSET_0: usize = ZERO + $SIZE_0; code_a() ; ; "
      "const $SIZE_1: usize = ::core::mem::size_of::< <$B as tessel::ule::AsULE>::ULE>(); "
      "const $OFFSET_1: usize = $OFFSET_0 + $SIZE_1; code_b() ;"));
}

// Without fields the chain still declares ZERO and returns it as the end, so a caller can use the
// result without a special case. DeriveVarUleOneField depends on this, as its only field is the
// unsized tail.
TEST(Golden, OffsetChainOfNoFields) {
  const Item item = parse("struct S;");
  bool called = false;
  auto [code, last] = generate_per_field_offsets({}, false, [&](auto&, auto&, auto&, auto&) { called = true; });
  EXPECT_FALSE(called);
  EXPECT_TRUE(tokens_match(code, "const ZERO: usize = 0;"));
  EXPECT_TRUE(tokens_match(one(last), "ZERO"));
}

// Expected impl for two fields. The assertion on size 0 comes first because the length is later
// taken modulo SIZE. If A had 2 bytes and B 3, SIZE would be 5: 7 bytes fail with a length error,
// while 10 bytes give two chunks, each checked as A in 0..2 and B in 2..5. The closing
// debug_assert ties the end of the chain to the size of the struct, which holds only without
// padding.
constexpr const char* kFooUleImpl =
    "const _: () = assert!(::core::mem::size_of::<$Foo>() != 0, \"`Foo` is zero-sized; a ULE type must be at "
    "least one byte long\"); unsafe impl tessel::ule::ULE for $Foo { #[inline] fn validate_bytes(bytes: &[u8]) -> Result<(), "
    "tessel::ule::UleError> { const SIZE: usize = ::core::mem::size_of::<$Foo>(); "
    "#[expect(clippy::modulo_one)] if bytes.len() % SIZE != 0 { return "
    "Err(tessel::ule::UleError::length::<Self>(bytes.len())); } #[expect(clippy::indexing_slicing)] for bytes in "
    "bytes.chunks_exact(SIZE) { const ZERO: usize = 0; ; const $SIZE_0: usize = ::core::mem::size_of::<$A>(); "
    "const $OFFSET_0: usize = ZERO + $SIZE_0; if let Some(bytes) = bytes.get(ZERO..ZERO + $SIZE_0) { <$A as "
    "tessel::ule::ULE>::validate_bytes(bytes)?; } else { return Err(tessel::ule::UleError::parse::<Self>()); } ; "
    "; const $SIZE_1: usize = ::core::mem::size_of::<$B>(); const $OFFSET_1: usize = $OFFSET_0 + $SIZE_1; if let "
    "Some(bytes) = bytes.get($OFFSET_0..$OFFSET_0 + $SIZE_1) { <$B as tessel::ule::ULE>::validate_bytes(bytes)?; "
    "} else { return Err(tessel::ule::UleError::parse::<Self>()); } ; debug_assert_eq!($OFFSET_1, SIZE); } "
    "Ok(()) } }";

TEST(Golden, DeriveUle) {
  EXPECT_TRUE(tokens_match(run(Macro::UleDerive, "#[repr(C, packed)] struct Foo { a: A, b: B }"), kFooUleImpl));
  // Only the types matter: a tuple struct gives the same impl.
  EXPECT_TRUE(tokens_match(run(Macro::UleDerive, "#[repr(C, packed)] struct Foo(A, B);"), kFooUleImpl));
}

// With one field, OFFSET_0 is already the end that is compared with SIZE. The array type is
// carried over whole, and the `pub` on the struct and on its field leaves no trace in the impl.
TEST(Golden, DeriveUleOneField) {
  EXPECT_TRUE(tokens_match(
      run(Macro::UleDerive, "#[repr(transparent)] pub struct Foo(pub [u8; 4]);"),
      "const _: () = assert!(::core::mem::size_of::<$Foo>() != 0, \"`Foo` is zero-sized; a ULE type must be at "
      "least one byte long\"); unsafe impl tessel::ule::ULE for $Foo { #[inline] fn validate_bytes(bytes: &[u8]) -> Result<(), "
      "tessel::ule::UleError> { const SIZE: usize = ::core::mem::size_of::<$Foo>(); "
      "#[expect(clippy::modulo_one)] if bytes.len() % SIZE != 0 { return "
      "Err(tessel::ule::UleError::length::<Self>(bytes.len())); } #[expect(clippy::indexing_slicing)] for bytes "
      "in bytes.chunks_exact(SIZE) { const ZERO: usize = 0; ; const $SIZE_0: usize = "
      "::core::mem::size_of::<$[$u8 $; $4]>(); const $OFFSET_0: usize = ZERO + $SIZE_0; if let Some(bytes) = "
      "bytes.get(ZERO..ZERO + $SIZE_0) { <$[$u8 $; $4] as tessel::ule::ULE>::validate_bytes(bytes)?; } else { "
      "return Err(tessel::ule::UleError::parse::<Self>()); } ; debug_assert_eq!($OFFSET_0, SIZE); } Ok(()) } }"));
}

// Expected impl for a sized A followed by an unsized B, with LAST_VALIDATOR holding the place of
// the check on the tail. OFFSET_0 is used above its declaration, which Rust allows for constants
// within a block. The pointer to the whole struct starts at the first byte but carries the length
// of the tail: with 4 bytes for A and 10 in all, the metadata of a byte-like B is 6, not 10.
constexpr const char* kFooVarUle =
    "const __IMPL_VarULE_FOR_Foo_ULE_SIZE: usize = 0 + ::core::mem::size_of::<$A>(); unsafe impl "
    "tessel::ule::VarULE for $Foo { #[inline] fn validate_bytes(bytes: &[u8]) -> Result<(), "
    "tessel::ule::UleError> { debug_assert_eq!($OFFSET_0, __IMPL_VarULE_FOR_Foo_ULE_SIZE); let "
    "Some(last_field_bytes) = bytes.get($OFFSET_0..) else { return Err(tessel::ule::UleError::parse::<Self>()); "
    "}; const ZERO: usize = 0; ; const $SIZE_0: usize = ::core::mem::size_of::<$A>(); const $OFFSET_0: usize = "
    "ZERO + $SIZE_0; if let Some(bytes) = bytes.get(ZERO..ZERO + $SIZE_0) { <$A as "
    "tessel::ule::ULE>::validate_bytes(bytes)?; } else { return Err(tessel::ule::UleError::parse::<Self>()); } ; "
    "LAST_VALIDATOR Ok(()) } #[inline] unsafe fn from_bytes_unchecked(bytes: &[u8]) -> &Self { let unsized_bytes = "
    "bytes.get_unchecked(__IMPL_VarULE_FOR_Foo_ULE_SIZE..); let unsized_ref = <$B as "
    "tessel::ule::VarULE>::from_bytes_unchecked(unsized_bytes); let metadata = <*const [u8]>::len(unsized_ref as "
    "*const $B as *const [u8]); let entire_struct_as_slice: *const [u8] = "
    "::core::ptr::slice_from_raw_parts(bytes.as_ptr(), metadata); &*(entire_struct_as_slice as *const Self) } }";

// The 14 is the length of the mark LAST_VALIDATOR and must change along with it. The template is
// copied into `text`, so the shared constant stays as it is. If the mark were absent, replace
// would throw std::out_of_range.
std::string with_last_validator(std::string text, std::string_view validator) {
  text.replace(text.find("LAST_VALIDATOR"), 14, validator);
  return text;
}

TEST(Golden, DeriveVarUle) {
  EXPECT_TRUE(tokens_match(
      run(Macro::VarUleDerive, "#[repr(C, packed)] struct Foo { a: A, b: B }"),
      with_last_validator(kFooVarUle, "<$B as tessel::ule::VarULE>::validate_bytes(last_field_bytes)?;")));
}

// Calls derive_impl directly, since the derive macro takes no validator. The given statement
// replaces only the check of the tail and can refer to last_field_bytes, which the generated code
// binds before it.
TEST(Golden, DeriveVarUleWithCustomValidator) {
  const Item item = parse("#[repr(C, packed)] struct Foo { a: A, b: B }");
  const TokenStream custom = quote("check_tail(last_field_bytes)?;");
  EXPECT_TRUE(tokens_match(varule::derive_impl(item, custom),
                           with_last_validator(kFooVarUle, "check_tail(last_field_bytes)?;")));
}

// The lone field is the tail, so the sized part is empty: its constant is a bare 0 without any
// sum, no field block is generated, and last_field_bytes is the whole input from ZERO on.
TEST(Golden, DeriveVarUleOneField) {
  EXPECT_TRUE(tokens_match(
      run(Macro::VarUleDerive, "#[repr(transparent)] struct Foo(B);"),
      "const __IMPL_VarULE_FOR_Foo_ULE_SIZE: usize = 0; unsafe impl tessel::ule::VarULE for $Foo { #[inline] fn "
      "validate_bytes(bytes: &[u8]) -> Result<(), tessel::ule::UleError> { debug_assert_eq!(ZERO, "
      "__IMPL_VarULE_FOR_Foo_ULE_SIZE); let Some(last_field_bytes) = bytes.get(ZERO..) else { return "
      "Err(tessel::ule::UleError::parse::<Self>()); }; const ZERO: usize = 0; <$B as "
      "tessel::ule::VarULE>::validate_bytes(last_field_bytes)?; Ok(()) } #[inline] unsafe fn "
      "from_bytes_unchecked(bytes: &[u8]) -> &Self { let unsized_bytes = "
      "bytes.get_unchecked(__IMPL_VarULE_FOR_Foo_ULE_SIZE..); let unsized_ref = <$B as "
      "tessel::ule::VarULE>::from_bytes_unchecked(unsized_bytes); let metadata = <*const [u8]>::len(unsized_ref as "
      "*const $B as *const [u8]); let entire_struct_as_slice: *const [u8] = "
      "::core::ptr::slice_from_raw_parts(bytes.as_ptr(), metadata); &*(entire_struct_as_slice as *const Self) } }"));
}

// The r# prefix has to go when the name becomes part of a longer identifier, because it is valid
// only at the front of one.
TEST(Golden, DeriveVarUleRawName) {
  const TokenStream out = run(Macro::VarUleDerive, "#[repr(transparent)] struct r#Foo(str);");
  ASSERT_GT(out.size(), 2u);
  EXPECT_EQ(out[1].text, "__IMPL_VarULE_FOR_Foo_ULE_SIZE");
}

}  // namespace
}  // namespace tessel::testing

namespace tessel::testing {
namespace {

// Generated constants share a block with the field types; a field type that
// names a constant like them must still mean the user's constant.
std::vector<std::string> generated_consts(const TokenStream& out) {
  std::vector<std::string> names;
  // Looks at three tokens at a time. The bound is written as a sum on the left because out.size()
  // - 2 would wrap round for an output of fewer than two tokens.
  for (std::size_t i = 0; i + 2 < out.size(); ++i) {
    // Only `const NAME:` counts. The colon rules out pointer types such as `*const [u8]`, and `_`
    // is left out because the size assertion declares no name that could clash.
    if (!out[i].is_ident("const") || !out[i + 2].is_punct(':') || out[i + 1].is_ident("_")) continue;
    names.push_back(out[i + 1].text.str());
  }
  return names;
}

// A single clash moves the whole set of constants to another prefix. The candidates are no prefix,
// `__TESSEL_`, and then the same with one more underscore each time. A raw name such as r#SIZE_1
// clashes like the plain one, so in the case with four fields the first four candidates are each
// ruled out by one field, and the fifth gives `__TESSEL____SIZE`.
TEST(Golden, ConstantsAvoidNamesUsedByFieldTypes) {
  EXPECT_EQ(generated_consts(run(Macro::UleDerive, "#[repr(C, packed)] struct Foo { a: [bool; N] }")),
            (std::vector<std::string>{"SIZE", "ZERO", "SIZE_0", "OFFSET_0"}));
  // N above is no name the generator uses, so nothing changes there. Here ZERO clashes, and the
  // other constants take the prefix along with it.
  EXPECT_EQ(generated_consts(run(Macro::UleDerive, "#[repr(C, packed)] struct Foo { a: [bool; ZERO], b: u8 }")),
            (std::vector<std::string>{"__TESSEL_SIZE", "__TESSEL_ZERO", "__TESSEL_SIZE_0", "__TESSEL_OFFSET_0",
                                      "__TESSEL_SIZE_1", "__TESSEL_OFFSET_1"}));
  // SIZE_7 clashes although two fields produce only SIZE_0 and SIZE_1, so the number behind the
  // name does not matter. The name __TESSEL_OFFSET_0 then rules out the first prefix, which leaves
  // the one with a second underscore.
  EXPECT_EQ(generated_consts(run(Macro::UleDerive,
                                 "#[repr(C, packed)] struct Foo { a: [u8; SIZE_7], b: [u8; __TESSEL_OFFSET_0] }")),
            (std::vector<std::string>{"__TESSEL__SIZE", "__TESSEL__ZERO", "__TESSEL__SIZE_0", "__TESSEL__OFFSET_0",
                                      "__TESSEL__SIZE_1", "__TESSEL__OFFSET_1"}));
  // Prefixes are tried in turn, whatever order the field types name them in.
  EXPECT_EQ(generated_consts(run(Macro::UleDerive,
                                 "#[repr(C, packed)] struct Foo { a: [u8; __TESSEL___SIZE], "
                                 "b: [u8; __TESSEL__OFFSET_3], c: [u8; r#SIZE_1], d: [u8; __TESSEL_ZERO] }"))[0],
            "__TESSEL____SIZE");
  // The first free prefix wins. SIZE rules out the bare names, but nothing uses `__TESSEL_`
  // itself, so the clash with the longer prefix has no effect.
  EXPECT_EQ(generated_consts(run(Macro::UleDerive,
                                 "#[repr(C, packed)] struct Foo { a: [u8; __TESSEL__ZERO], b: [u8; SIZE] }"))[0],
            "__TESSEL_SIZE");
  // The unsized tail is checked in the same block.
  EXPECT_EQ(generated_consts(run(Macro::VarUleDerive, "#[repr(transparent)] struct Foo([[bool; ZERO]]);")),
            (std::vector<std::string>{"__IMPL_VarULE_FOR_Foo_ULE_SIZE", "__TESSEL_ZERO"}));
  // The twin of make_ule carries the user's types too.
  const std::string twin = print(run(Macro::MakeUle, "struct Foo { a: [bool; OFFSET_0], b: u8 }", "FooULE"));
  EXPECT_NE(twin.find("const __TESSEL_OFFSET_0"), std::string::npos) << twin;
}

}  // namespace
}  // namespace tessel::testing
