// make_varule output compared with its templates token for token.
#include <gtest/gtest.h>

#include <optional>

#include "make_varule.hpp"
#include "platform/quote.hpp"
#include "support.hpp"
#include "varule.hpp"

namespace tessel::testing {
namespace {

// Expected text as tokens: the tokens marked `$` get a span of the input.
TokenStream stream_of(std::string_view text) {
  Expected e = expected(text);
  for (std::size_t i = 0; i < e.tokens.size(); ++i) {
    // The comparison in `Reader::stream` asks only whether a span is the call site or not, so one
    // number can stand for every place in the input.
    if (e.user[i]) e.tokens[i].span = 1;
  }
  // A member of a local isn't moved implicitly on return, so without the explicit move the tokens
  // would be copied.
  return std::move(e.tokens);
}

// Walks the output one expected item after the other.
class Reader {
 public:
  // Takes over the tokens that follow the user's item. Each later call consumes from the front, so
  // a test has to name the items in output order.
  explicit Reader(TokenStream rest) : rest_(std::move(rest)) {}

  // The next items are `text`.
  void text(const std::string& text) {
    // The number of tokens in the expected text decides where the next item begins. One token too
    // many or too few in the output therefore also shifts all later checks, and the first failure
    // is the one to read.
    take(expected(text).tokens.size(), [&](const TokenStream& head) { EXPECT_TRUE(tokens_match(head, text)); });
  }

  // The next items are `want`, token for token and span kind for span kind.
  void stream(const TokenStream& want) {
    // A fatal assertion in this lambda leaves only the lambda. `take` still moves on by
    // `want.size()` tokens, so the items after a mismatch are checked too.
    take(want.size(), [&](const TokenStream& head) {
      for (std::size_t i = 0; i < want.size(); ++i) {
        // Spans are compared by kind: each token must come from the call site on both sides or on
        // neither. The exact position in the input isn't compared, because a parsed twin or a
        // marked text can't be relied on to carry the same one.
        ASSERT_TRUE(same_token(head[i], want[i]) && (head[i].span == kCallSite) == (want[i].span == kCallSite))
            << "token " << i << ": got " << describe(head[i]) << ", want " << describe(want[i])
            << "\n  near: " << print(head, i > 8 ? i - 8 : 0, i + 8);
      }
    });
  }

  // The twin: the next item, parsed.
  Item twin(const std::string& text) {
    // Copies the item's tokens before `text` consumes them. If the output is too short the copy
    // stays empty, and `text` then reports the shortage.
    const std::size_t n = expected(text).tokens.size();
    TokenStream head;
    if (n <= rest_.size()) head.append(rest_, 0, n);
    auto parsed = parse_item(head);
    // The text is checked before the parse result is looked at, so a wrong twin shows its token
    // mismatch first. `this->` is needed because the parameter hides the method.
    this->text(text);
    // A function that returns a value can't use the fatal assertions, so the test is stopped by an
    // exception, which GoogleTest reports as a failure.
    if (!parsed) throw std::runtime_error("twin does not parse: " + parsed.error().message);
    return std::move(*parsed);
  }

  // Without this call at the end of a test, extra items after the last expected one would go
  // unnoticed.
  void end() { EXPECT_TRUE(rest_.empty()) << "left over: " << print(rest_); }

 private:
  // The part of the output not yet consumed; it shrinks from the front with each successful
  // `take`.
  TokenStream rest_;

  template <class Check>
  void take(std::size_t n, Check check) {
    // If too few tokens are left this returns before `check` runs and leaves `rest_` unchanged, so
    // the following checks start at the same place.
    ASSERT_LE(n, rest_.size()) << "output too short: " << print(rest_);
    TokenStream head;
    TokenStream tail;
    head.append(rest_, 0, n);
    tail.append(rest_, n, rest_.size());
    check(head);
    // Advances whether or not `check` found a mismatch. Building the tail as a separate stream
    // first avoids reading from `rest_` while it is replaced.
    rest_ = std::move(tail);
  }

};

// ---- Texts of the templates ------------------------------------------------

const std::string kDoc =
    "#[doc = \"[`VarULE`](tessel::ule::VarULE) type for [`Foo`]. See [`Foo`] for documentation.\"] "
    "#[allow(missing_docs)]";

// Expects two impls, one for the struct and one for a reference to it, where the second forwards
// to the first. `generics` is put both after `impl` and after the type name, so it is either
// `<$'a>` or empty for a struct without a lifetime.
std::string encode_impls(const std::string& len_body, const std::string& write_body, const std::string& generics) {
  // The slice method may be unreachable because the length and write methods are both overridden;
  // both impls contain it.
  const std::string slices =
      "fn encode_var_ule_as_slices<R>(&self, cb: impl FnOnce(&[&[u8]]) -> R) -> R { "
      "unreachable!(\"other two methods implemented\") } ";
  return "unsafe impl " + generics + " tessel::ule::EncodeAsVarULE<$FooULE> for $Foo " + generics + " { " + slices +
         "fn encode_var_ule_len(&self) -> usize { " + len_body + " } "
         "fn encode_var_ule_write(&self, mut dst: &mut [u8]) { "
         "debug_assert_eq!(self.encode_var_ule_len(), dst.len()); " + write_body + " } } "
         "unsafe impl " + generics + " tessel::ule::EncodeAsVarULE<$FooULE> for &'_ $Foo " + generics + " { " +
         slices +
         "fn encode_var_ule_len(&self) -> usize { (**self).encode_var_ule_len() } "
         "fn encode_var_ule_write(&self, mut dst: &mut [u8]) { (**self).encode_var_ule_write(dst) } }";
}

// The write code of a sized `u32` field named by `accessor`, first in the chain.
std::string write_u32(const std::string& accessor) {
  // The stray semicolons are tokens of the template. `ZERO` is the template's own name, while
  // `SIZE_0` and `OFFSET_0` carry the span of the field. The last `let out` shadows the first and
  // leaves the bytes after the sized field, which is where the caller's text for the unsized part
  // writes.
  return "const ZERO: usize = 0; ; const $SIZE_0: usize = ::core::mem::size_of::< <$u32 as tessel::ule::AsULE>::ULE>(); "
         "const $OFFSET_0: usize = ZERO + $SIZE_0; "
         "#[expect(clippy::indexing_slicing)] let out = &mut dst[ZERO..ZERO + $SIZE_0]; "
         "let unaligned = tessel::ule::AsULE::to_unaligned(self." + accessor + "); "
         "let unaligned_slice = &[unaligned]; "
         "let src = <<$u32 as tessel::ule::AsULE>::ULE as tessel::ule::ULE>::slice_as_bytes(unaligned_slice); "
         "out.copy_from_slice(src); ; "
         "#[expect(clippy::indexing_slicing)] let out = &mut dst[$OFFSET_0..];";
}

// Ends in a `+` on purpose: the caller appends the length of the unsized part. Structs with no
// sized field leave this text out altogether.
const std::string kU32Size = "::core::mem::size_of::<<$u32 as tessel::ule::AsULE>::ULE>() +";

// `body` follows `Self` directly, so it brings its own delimiters: braces for named fields,
// parentheses for a tuple struct. The `From` impl holds no logic of its own and forwards to
// `TesselFrom`.
std::string tessel_from_impls(const std::string& body) {
  return "impl <$'a> tessel::__tessel_internal_reexport::TesselFrom<$'a, $FooULE> for $Foo<$'a> { "
         "fn tessel_from(other: &$'a $FooULE) -> Self { Self " + body + " } } "
         "impl <$'a> From<&$'a $FooULE> for $Foo<$'a> { fn from(other: &$'a $FooULE) -> Self { "
         "<Self as tessel::__tessel_internal_reexport::TesselFrom<$'a, $FooULE>>::tessel_from(other) } }";
}

// `#tessel_from_path`: its last `>` ends an interpolated value, so it stands alone.
const std::string kFromPath = "<$Foo as tessel::__tessel_internal_reexport::TesselFrom<$FooULE>> ";

// Compares converted values, like the ordering of fixed-size twins. The text is built from
// `kFromPath`, so it has to be defined below it: constants in one source file that are initialized
// at run time are set up in the order of their definitions.
const std::string kOrd =
    "impl core::cmp::PartialOrd for $FooULE { fn partial_cmp(&self, other: &Self) -> Option<core::cmp::Ordering> "
    "{ Some(self.cmp(other)) } } impl core::cmp::Ord for $FooULE { fn cmp(&self, other: &Self) -> "
    "core::cmp::Ordering { let this = " + kFromPath + "::tessel_from(self); let other = " + kFromPath +
    "::tessel_from(other); <$Foo as core::cmp::Ord>::cmp(&this, &other) } }";
// Equality compares the encoded bytes, with no conversion, unlike the ordering above, which goes
// through `Foo`.
const std::string kEq =
    "impl core::cmp::PartialEq for $FooULE { fn eq(&self, other: &Self) -> bool { <Self as "
    "tessel::ule::VarULE>::as_bytes(&self) == <Self as tessel::ule::VarULE>::as_bytes(&other) } } "
    "impl core::cmp::Eq for $FooULE {}";
// Here the twin itself is the map's key or value type, whereas `make_ule` writes this impl for the
// user's type. An unsized twin can't be held by value, which is why the owned type is a box.
const std::string kMap =
    "impl<'a> tessel::maps::TesselMapKV<'a> for $FooULE { type Container = tessel::VarTessel<'a, $FooULE>; "
    "type Slice = tessel::VarTesselSlice<$FooULE>; type GetType = $FooULE; "
    "type OwnedType = tessel::__tessel_internal_reexport::boxed::Box<$FooULE>; }";
// An owned twin is a box as well, made by encoding the twin from a reference to itself.
const std::string kToOwned =
    "impl tessel::__tessel_internal_reexport::borrow::ToOwned for $FooULE { type Owned = "
    "tessel::__tessel_internal_reexport::boxed::Box<Self>; fn to_owned(&self) -> Self::Owned { "
    "tessel::ule::encode_varule_to_box(self) } }";
// Has to stay above the two serde texts, which are put together from it during initialization.
const std::string kSerde = "tessel::__tessel_internal_reexport::serde";
// Human-readable formats get the fields of `Foo` through its own `Serialize`; all others get the
// raw bytes of the twin. The deserializer has to make the same split or the two would not
// round-trip.
const std::string kSerialize =
    "impl " + kSerde + "::Serialize for $FooULE { fn serialize<S>(&self, serializer: S) -> Result<S::Ok, S::Error> "
    "where S: " + kSerde + "::Serializer { if serializer.is_human_readable() { let this = " + kFromPath +
    "::tessel_from(self); <$Foo as " + kSerde + "::Serialize>::serialize(&this, serializer) } else { "
    "serializer.serialize_bytes(tessel::ule::VarULE::as_bytes(self)) } } }";
// Two impls that depend on each other: the box's binary branch first deserializes a `&FooULE` and
// then copies it into a box. The reference borrows from the input, hence `'de: 'a`, and goes
// through `parse_bytes`, so invalid bytes become an error. In a human-readable format there are no
// such bytes to borrow, so the reference impl can only fail.
const std::string kDeserialize =
    "impl<'de> " + kSerde + "::Deserialize<'de> for tessel::__tessel_internal_reexport::boxed::Box<$FooULE> { "
    "fn deserialize<D>(deserializer: D) -> Result<Self, D::Error> where D: " + kSerde + "::Deserializer<'de> { "
    "if deserializer.is_human_readable() { let this = <$Foo as " + kSerde +
    "::Deserialize>::deserialize(deserializer)?; Ok(tessel::ule::encode_varule_to_box(&this)) } else { "
    "let deserialized = <&$FooULE>::deserialize(deserializer)?; Ok(tessel::ule::VarULE::to_boxed(deserialized)) "
    "} } } "
    "impl<'a, 'de: 'a> " + kSerde + "::Deserialize<'de> for &'a $FooULE { fn deserialize<D>(deserializer: D) -> "
    "Result<Self, D::Error> where D: " + kSerde + "::Deserializer<'de> { if !deserializer.is_human_readable() { "
    "let bytes = <&[u8]>::deserialize(deserializer)?; <$FooULE as tessel::ule::VarULE>::parse_bytes(bytes)"
    ".map_err(" + kSerde + "::de::Error::custom) } else { Err(" + kSerde +
    "::de::Error::custom(\"&FooULE can only deserialize in zero-copy ways\")) } } }";
const std::string kDebug =
    "impl core::fmt::Debug for $FooULE { fn fmt(&self, f: &mut core::fmt::Formatter) -> core::fmt::Result { "
    "let this = " + kFromPath + "::tessel_from(self); <$Foo as core::fmt::Debug>::fmt(&this, f) } }";
// Hashes the same bytes that `kEq` compares, so equal twins have equal hashes. If one of the two
// changed to converted values, the other would have to follow.
const std::string kHash =
    "#[expect(clippy::derive_hash_xor_eq)] impl core::hash::Hash for $FooULE { fn hash<H>(&self, state: &mut H) "
    "where H: core::hash::Hasher { state.write(<$FooULE as tessel::ule::VarULE>::as_bytes(&self)); } }";

// What a struct gets with no helper attributes, in output order. The optional impls are not simply
// appended: serde and debug go between the map impl and `ToOwned`, and hash comes last.
const std::string kDefaultImpls = kOrd + " " + kEq + " " + kMap + " " + kToOwned;

// ---- Worked examples -----------------------------------------------------
// The inputs keep a blank after a user's `>` that a `,` follows, so that the
// `>` stands alone as it does where the output places it before a template
// word.

TEST(MakeVaruleGolden, OneSizedAndOneUnsizedField) {
  const char* item = "pub struct Foo<'a> { pub a: u32, pub b: Cow<'a, str> }";
  Reader out(after_item(run(Macro::MakeVarule, item, "FooULE"), item));
  // The sized field becomes its `ULE` form, and `Cow<'a, str>` becomes a bare `str`, which Rust
  // allows only as the last field.
  const Item twin = out.twin("#[repr(C, packed)] " + kDoc +
                             " $pub struct $FooULE { $pub $a: <$u32 as tessel::ule::AsULE>::ULE, $pub $b: str }");
  out.text(encode_impls(
      kU32Size + " <str as tessel::ule::EncodeAsVarULE<str>>::encode_var_ule_len(&*self.$b, )",
      write_u32("$a") + " <str as tessel::ule::EncodeAsVarULE<str>>::encode_var_ule_write(&*self.$b, out)",
      "<$'a>"));
  // The type inside the brackets is the user's, so each of its tokens is marked, even the angle
  // brackets and the comma. The single unsized field is read directly as `other.b`, without a
  // getter.
  out.text(tessel_from_impls(
      "{ $a: <$u32 as tessel::ule::AsULE>::from_unaligned(other.$a), $b: <$Cow $< $'a $, $str $> as "
      "tessel::__tessel_internal_reexport::TesselFrom<$'a, str>>::tessel_from(&other.$b) }"));
  // The `VarULE` impl isn't spelled out here: the macro must embed exactly what `derive_impl`
  // gives for the parsed twin. This pins that the two agree, not what the impl says. `kNoValue`
  // stands for no extra validator, as a lone unsized field needs none.
  out.stream(varule::derive_impl(twin, kNoValue));
  out.text(kDefaultImpls);
  out.end();
}

// The comma before the closing parenthesis is part of the template. The `$b` makes this usable for
// named fields only, so the tuple test writes the same call with positions.
const std::string kLenB = "<str as tessel::ule::EncodeAsVarULE<str>>::encode_var_ule_len(&*self.$b, )";
const std::string kLenC = "<[$u8] as tessel::ule::EncodeAsVarULE<[$u8]>>::encode_var_ule_len(&*self.$c, )";

// 2 is the number of unsized fields packed together, not of all fields. `format` is the index type
// and may carry `$` marks when it comes from the user.
std::string multi(const std::string& format) {
  return "tessel::ule::MultiFieldsULE::<2usize, " + format + ">";
}

// `parse_bytes` runs first and gives the handle through which each field is then validated as its
// own type. The indexes count the unsized fields from 0 and must agree with those in `multi_write`
// and `getters`.
std::string multi_validator(const std::string& format) {
  return "let multi = " + multi(format) + "::parse_bytes(last_field_bytes)?; unsafe { "
         "multi.validate_field::<str>(0usize)?; multi.validate_field::<[$u8]>(1usize)?; }";
}

// All lengths are computed before any field is written, because they fix where each one lies in
// `out`. The constructor leaves the contents partly uninitialized, so each index has to be set: 0
// for `b` and 1 for `c`.
std::string multi_write(const std::string& format) {
  return "let lengths = [" + kLenB + ", " + kLenC + "]; let mut multi = " + multi(format) +
         "::new_from_lengths_partially_initialized(lengths, out); unsafe { "
         "multi.set_field_at::<str, str>(0usize, &*self.$b); multi.set_field_at::<[$u8], [$u8]>(1usize, &*self.$c); }";
}

// `accessor` is the twin's field that holds the packed data: `unsized_fields` for named structs, a
// position for tuple structs. The doc texts are passed separately because they differ between the
// two kinds.
std::string getters(const std::string& b, const std::string& c, const std::string& doc_b, const std::string& doc_c,
                    const std::string& accessor) {
  return "impl $FooULE { #[doc = \"Access the VarULE type behind " + doc_b + "\"] pub fn " + b +
         "<'a>(&'a self) -> &'a str { unsafe { self." + accessor + ".get_field::<str>(0usize) } } "
         "#[doc = \"Access the VarULE type behind " + doc_c + "\"] pub fn " + c +
         "<'a>(&'a self) -> &'a [$u8] { unsafe { self." + accessor + ".get_field::<[$u8]>(1usize) } } }";
}

TEST(MakeVaruleGolden, TwoUnsizedFields) {
  const char* item = "pub struct Foo<'a> { pub a: u32, pub b: Cow<'a, str> , pub c: Cow<'a, [u8]> }";
  Reader out(after_item(run(Macro::MakeVarule, item, "FooULE"), item));
  // `b` and `c` no longer exist as fields of the twin: a struct can have only one unsized field,
  // at its end, so both are packed into `unsized_fields`. `Index16` is the default index format.
  const Item twin = out.twin("#[repr(C, packed)] " + kDoc +
                             " $pub struct $FooULE { $pub $a: <$u32 as tessel::ule::AsULE>::ULE, unsized_fields: " +
                             multi("tessel::vecs::Index16") + " }");
  // The getters come straight after the twin and before the encoders. They are generated only when
  // fields are packed; with a single unsized field this block is absent.
  out.text(getters("$b", "$c", "the unsized `b` field", "the unsized `c` field", "unsized_fields"));
  out.text(encode_impls(kU32Size + " " + multi("tessel::vecs::Index16") + "::compute_encoded_len_for([" + kLenB +
                            ", " + kLenC + "])",
                        write_u32("$a") + " " + multi_write("tessel::vecs::Index16"), "<$'a>"));
  // Since the packed fields have no place of their own, the conversion calls `other.b()` and
  // `other.c()`, whereas the sized `a` is still read directly.
  out.text(tessel_from_impls(
      "{ $a: <$u32 as tessel::ule::AsULE>::from_unaligned(other.$a), $b: <$Cow $< $'a $, $str $> as "
      "tessel::__tessel_internal_reexport::TesselFrom<$'a, str>>::tessel_from(&other.$b()), $c: <$Cow $< $'a $, "
      "$[$u8 $] $> as tessel::__tessel_internal_reexport::TesselFrom<$'a, [$u8]>>::tessel_from(&other.$c()) }"));
  // Packed fields need a validator of their own. It is passed as tokens with marked spans, since
  // `stream` compares the kind of span as well as the token.
  out.stream(varule::derive_impl(twin, stream_of(multi_validator("tessel::vecs::Index16"))));
  out.text(kDefaultImpls);
  out.end();
}

TEST(MakeVaruleGolden, FormatStandsInBothPlaces) {
  // The same struct without the helper attribute, which must be gone from the item in the output.
  const char* item = "pub struct Foo<'a> { pub a: u32, pub b: Cow<'a, str> , pub c: Cow<'a, [u8]> }";
  const TokenStream all =
      run(Macro::MakeVarule, "#[tessel::format(tessel::vecs::Index32)] pub struct Foo<'a> { pub a: u32, pub b: "
                             "Cow<'a, str> , pub c: Cow<'a, [u8]> }", "FooULE");
  Reader out(after_item(all, item));
  // Each token of the path is marked, as the user wrote it in the attribute; the default path in
  // the other tests is the template's and has no marks.
  const std::string format = "$tessel$:$: $vecs$:$: $Index32";
  const Item twin = out.twin("#[repr(C, packed)] " + kDoc +
                             " $pub struct $FooULE { $pub $a: <$u32 as tessel::ule::AsULE>::ULE, unsized_fields: " +
                             multi(format) + " }");
  out.text(getters("$b", "$c", "the unsized `b` field", "the unsized `c` field", "unsized_fields"));
  out.text(encode_impls(kU32Size + " " + multi(format) + "::compute_encoded_len_for([" + kLenB + ", " + kLenC + "])",
                        write_u32("$a") + " " + multi_write(format), "<$'a>"));
  const std::string printed = print(all);
  const std::string validator = print(expected(multi_validator(format)).tokens);
  // Checks the second place the format has to reach, the validator inside the twin's `VarULE`
  // impl. If only the twin's field used it, data would be written with one index width and
  // validated with another.
  EXPECT_NE(printed.find(validator), std::string::npos) << printed;
  // No place may fall back to the default format.
  EXPECT_EQ(printed.find("Index16"), std::string::npos);
}

TEST(MakeVaruleGolden, TupleStructs) {
  {
    const char* item = "pub struct Foo<'a>(pub u32, pub Cow<'a, str>);";
    Reader out(after_item(run(Macro::MakeVarule, item, "FooULE"), item));
    // With one unsized field the positions of struct and twin agree, so both sides use 1 and no
    // getters appear.
    const Item twin =
        out.twin("#[repr(C, packed)] " + kDoc + " $pub struct $FooULE($pub <$u32 as tessel::ule::AsULE>::ULE, $pub str);");
    out.text(encode_impls(
        kU32Size + " <str as tessel::ule::EncodeAsVarULE<str>>::encode_var_ule_len(&*self.1, )",
        write_u32("0") + " <str as tessel::ule::EncodeAsVarULE<str>>::encode_var_ule_write(&*self.1, out)",
        "<$'a>"));
    out.text(tessel_from_impls(
        "(<$u32 as tessel::ule::AsULE>::from_unaligned(other.0), <$Cow $< $'a $, $str $> as "
        "tessel::__tessel_internal_reexport::TesselFrom<$'a, str>>::tessel_from(&other.1))"));
    out.stream(varule::derive_impl(twin, kNoValue));
    out.text(kDefaultImpls);
    out.end();
  }
  const char* item = "pub struct Foo<'a>(pub u32, pub Cow<'a, str> , pub Cow<'a, [u8]>);";
  Reader out(after_item(run(Macro::MakeVarule, item, "FooULE"), item));
  // Three fields become two: position 0 stays, and fields 1 and 2 are packed into position 1 of
  // the twin.
  const Item twin = out.twin("#[repr(C, packed)] " + kDoc + " $pub struct $FooULE($pub <$u32 as "
                             "tessel::ule::AsULE>::ULE, " + multi("tessel::vecs::Index16") + ");");
  // Tuple getters carry the field's span.
  out.text(getters("$field_1", "$field_2", "tuple struct field #1", "tuple struct field #2", "1"));
  // Encoding reads from the user's struct, where the fields are still `self.1` and `self.2`. The
  // indexes passed to `set_field_at` count just the unsized ones, so field 1 has index 0 and field
  // 2 has index 1.
  out.text(encode_impls(kU32Size + " " + multi("tessel::vecs::Index16") + "::compute_encoded_len_for([" +
                            "<str as tessel::ule::EncodeAsVarULE<str>>::encode_var_ule_len(&*self.1, ), "
                            "<[$u8] as tessel::ule::EncodeAsVarULE<[$u8]>>::encode_var_ule_len(&*self.2, )])",
                        write_u32("0") + " let lengths = [<str as tessel::ule::EncodeAsVarULE<str>>::"
                        "encode_var_ule_len(&*self.1, ), <[$u8] as tessel::ule::EncodeAsVarULE<[$u8]>>::"
                        "encode_var_ule_len(&*self.2, )]; let mut multi = " + multi("tessel::vecs::Index16") +
                        "::new_from_lengths_partially_initialized(lengths, out); unsafe { multi.set_field_at::<str, "
                        "str>(0usize, &*self.1); multi.set_field_at::<[$u8], [$u8]>(1usize, &*self.2); }",
                        "<$'a>"));
  // Position 2 doesn't exist in the twin, so the conversion uses the getters, which are named
  // after the positions in the user's struct.
  out.text(tessel_from_impls(
      "(<$u32 as tessel::ule::AsULE>::from_unaligned(other.0), <$Cow $< $'a $, $str $> as "
      "tessel::__tessel_internal_reexport::TesselFrom<$'a, str>>::tessel_from(&other.$field_1()), <$Cow $< $'a $, "
      "$[$u8 $] $> as tessel::__tessel_internal_reexport::TesselFrom<$'a, [$u8]>>::tessel_from(&other.$field_2()))"));
  out.stream(varule::derive_impl(twin, stream_of(multi_validator("tessel::vecs::Index16"))));
  out.text(kDefaultImpls);
  out.end();
}

TEST(MakeVaruleGolden, OwningFieldWithoutLifetimeGetsNoConversion) {
  // The unsized field is written first on purpose. The twin has to move it to the end, so the
  // expected order there is `a`, then `b`.
  const char* item = "struct Foo { b: String, a: u32 }";
  Reader out(after_item(run(Macro::MakeVarule, item, "FooULE"), item));
  const Item twin = out.twin(
      "#[repr(C, packed)] " + kDoc + " struct $FooULE { $a: <$u32 as tessel::ule::AsULE>::ULE, $b: str }");
  // The generics are empty because the struct has no lifetime. The next item expected is already
  // the `VarULE` impl, which is how the test shows that neither conversion impl is generated.
  out.text(encode_impls(
      kU32Size + " <str as tessel::ule::EncodeAsVarULE<str>>::encode_var_ule_len(&*self.$b, )",
      write_u32("$a") + " <str as tessel::ule::EncodeAsVarULE<str>>::encode_var_ule_write(&*self.$b, out)", ""));
  out.stream(varule::derive_impl(twin, kNoValue));
  out.text(kDefaultImpls);
  out.end();
}

TEST(MakeVaruleGolden, OnlyUnsizedFields) {
  // The doc attribute stays on the item while the `varule` helper is removed. The twin shows
  // neither, and its field is `str`: the name given in the helper isn't used for a `&'a str`.
  const char* item = "struct Foo<'a> { #[doc = \"x\"] b: &'a str }";
  const TokenStream all =
      run(Macro::MakeVarule, "struct Foo<'a> { #[doc = \"x\"] #[tessel::varule(Nope)] b: &'a str }", "FooULE");
  Reader out(after_item(all, item));
  // One field: transparent; the field's own attributes stay on the user's struct only.
  const Item twin = out.twin("#[repr(transparent)] " + kDoc + " struct $FooULE { $b: str }");
  // With no sized field there is no size term and no chain of constants, so writing starts at
  // `ZERO` and `out` is the whole of `dst`.
  out.text(encode_impls(
      "<str as tessel::ule::EncodeAsVarULE<str>>::encode_var_ule_len(&*self.$b, )",
      "const ZERO: usize = 0; #[expect(clippy::indexing_slicing)] let out = &mut dst[ZERO..]; "
      "<str as tessel::ule::EncodeAsVarULE<str>>::encode_var_ule_write(&*self.$b, out)",
      "<$'a>"));
  out.text(tessel_from_impls(
      "{ $b: <$& $'a $str as tessel::__tessel_internal_reexport::TesselFrom<$'a, str>>::tessel_from(&other.$b) }"));
  out.stream(varule::derive_impl(twin, kNoValue));
  out.text(kDefaultImpls);
  out.end();
}

TEST(MakeVaruleGolden, CustomAndTesselFieldsAmongSeveral) {
  const char* item = "struct Foo<'a> { b: Bar<'a> , c: Tessel<'a, u16> }";
  const TokenStream all =
      run(Macro::MakeVarule, "struct Foo<'a> { #[tessel::varule(BarULE)] b: Bar<'a> , c: Tessel<'a, u16> }", "FooULE");
  Reader out(after_item(all, item));
  // The twin has a single field here too, yet it is `repr(C, packed)` and not transparent as in
  // the test above: what differs is that the user's struct has two fields.
  out.twin("#[repr(C, packed)] " + kDoc + " struct $FooULE { unsized_fields: " + multi("tessel::vecs::Index16") + " }");
  // The first type comes from the helper attribute, so `BarULE` is marked as the user's. The
  // second is derived from the field: `Tessel<'a, u16>` gives the template's `TesselSlice` around
  // the user's `u16`.
  out.text("impl $FooULE { #[doc = \"Access the VarULE type behind the unsized `b` field\"] pub fn $b<'a>(&'a "
           "self) -> &'a $BarULE { unsafe { self.unsized_fields.get_field::<$BarULE>(0usize) } } "
           "#[doc = \"Access the VarULE type behind the unsized `c` field\"] pub fn $c<'a>(&'a self) -> &'a "
           "tessel::TesselSlice<$u16> { unsafe { self.unsized_fields.get_field::<tessel::TesselSlice<$u16> >(1usize) "
           "} } }");
  // A custom field is encoded from its own type and passed as `&self.b`. The `Tessel` field below
  // is dereferenced first, `&*self.c`, because there the encoder works on the slice behind it.
  const std::string len_b = "<$Bar $< $'a $> as tessel::ule::EncodeAsVarULE<$BarULE>>::encode_var_ule_len(&self.$b, )";
  const std::string len_c = "<tessel::TesselSlice<$u16> as tessel::ule::EncodeAsVarULE<tessel::TesselSlice<$u16> >>::"
                            "encode_var_ule_len(&*self.$c, )";
  // `set_field_at` names the target type and then the source type. They differ for `b` (`BarULE`
  // and `Bar<'a>`) and are the same for `c`. The blanks between two `>` keep an interpolated
  // type's last bracket a token of its own.
  out.text(encode_impls(
      multi("tessel::vecs::Index16") + "::compute_encoded_len_for([" + len_b + ", " + len_c + "])",
      "const ZERO: usize = 0; #[expect(clippy::indexing_slicing)] let out = &mut dst[ZERO..]; let lengths = [" +
          len_b + ", " + len_c + "]; let mut multi = " + multi("tessel::vecs::Index16") +
          "::new_from_lengths_partially_initialized(lengths, out); unsafe { multi.set_field_at::<$BarULE, $Bar $< "
          "$'a $> >(0usize, &self.$b); multi.set_field_at::<tessel::TesselSlice<$u16> , "
          "tessel::TesselSlice<$u16> >(1usize, &*self.$c); }",
      "<$'a>"));
  out.text(tessel_from_impls(
      "{ $b: <$Bar $< $'a $> as tessel::__tessel_internal_reexport::TesselFrom<$'a, $BarULE>>::tessel_from("
      "&other.$b()), $c: <$Tessel $< $'a $, $u16 $> as tessel::__tessel_internal_reexport::TesselFrom<$'a, "
      "tessel::TesselSlice<$u16> >>::tessel_from(&other.$c()) }"));
}

TEST(MakeVaruleGolden, OptionalImpls) {
  const char* item = "struct Foo<'a> { b: &'a str }";
  {
    const std::string printed = print(after_item(
        run(Macro::MakeVarule,
            "#[tessel::derive(Serialize, Deserialize, Debug, Hash)] struct Foo<'a> { b: &'a str }", "FooULE"),
        item));
    // All the impls in their fixed order, which isn't the order in the attribute: debug is asked
    // for before hash and both after serde, but `ToOwned` separates them.
    const std::string tail = print(expected(kOrd + " " + kEq + " " + kMap + " " + kSerialize + " " + kDeserialize +
                                            " " + kDebug + " " + kToOwned + " " + kHash)
                                       .tokens);
    ASSERT_GE(printed.size(), tail.size());
    EXPECT_EQ(printed.substr(printed.size() - tail.size()), tail);
  }
  const std::string printed = print(after_item(
      run(Macro::MakeVarule, "#[tessel::skip_derive(Ord, ToOwned, TesselMapKV, From)] struct Foo<'a> { b: &'a str }",
          "FooULE"),
      item));
  const std::string eq = print(expected(kEq).tokens);
  // Equality isn't in the skip list. With everything that normally follows it skipped, it is the
  // last item.
  EXPECT_EQ(printed.substr(printed.size() - eq.size()), eq);
  for (const char* gone : {"PartialOrd", "ToOwned", "TesselMapKV", "From<"}) {
    EXPECT_EQ(printed.find(gone), std::string::npos) << gone;
  }
  // Skipping `From` doesn't affect the `TesselFrom` conversion, which has to stay.
  EXPECT_NE(printed.find("TesselFrom"), std::string::npos);
}

TEST(MakeVaruleGolden, ConstantsAvoidNamesUsedByFieldTypes) {
  // The array length in the type of `a` is a constant of the user's that has the name the macro
  // would pick. A generated `const OFFSET_0` in the same scope would shadow it and change the
  // meaning of the type.
  const std::string printed =
      print(run(Macro::MakeVarule, "struct Foo<'a> { a: [u8; OFFSET_0], b: Cow<'a, str> }", "FooULE"));
  // The encoder and the twin's validator each rename their constants.
  EXPECT_EQ(printed.find("const OFFSET_0"), std::string::npos) << printed;
  // `b` starts after the one sized field, so the first offset is the start of the remaining bytes
  // both in the encoder and in the validator. Each picks its names separately, so both are
  // checked.
  EXPECT_NE(printed.find("let out = & mut dst [__TESSEL_OFFSET_0 ..]"), std::string::npos) << printed;
  EXPECT_NE(printed.find("bytes . get (__TESSEL_OFFSET_0 ..)"), std::string::npos) << printed;
}

}  // namespace
}  // namespace tessel::testing
