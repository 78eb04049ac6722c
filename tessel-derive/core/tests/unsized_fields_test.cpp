// Classification of unsized fields: every declared shape, its kind and type
// expressions, and every message of a refused type.
#include <gtest/gtest.h>

#include "make_varule.hpp"
#include "platform/printer.hpp"
#include "platform/quote.hpp"
#include "support.hpp"

namespace tessel::testing {
namespace {

using make_varule::PATH_TYPE_GENERICS_ERROR;
using make_varule::PATH_TYPE_IDENTITY_ERROR;
using make_varule::UnsizedFieldKind;

// Flattens a kind and its owned form into one string so that a table row can state both at once:
// Growable over Str becomes "Growable(Str)". Tessel, VarTessel and Custom get no suffix and are
// compared by kind alone.
std::string kind_name(const UnsizedFieldKind& k) {
  using K = UnsizedFieldKind::Kind;
  const std::string own = k.own.kind == make_varule::OwnULETy::Kind::Str ? "(Str)" : "(Slice)";
  switch (k.kind) {
    case K::Cow: return "Cow" + own;
    case K::VarTesselCow: return "VarTesselCow" + own;
    case K::Tessel: return "Tessel";
    case K::VarTessel: return "VarTessel";
    case K::Custom: return "Custom";
    case K::Growable: return "Growable" + own;
    case K::Boxed: return "Boxed" + own;
    case K::Ref: return "Ref" + own;
  }
  // Reached only by a value outside the cases above, since each of them returns. With no default
  // label, a compiler that warns about unhandled enumerators can still point here when a kind is
  // added.
  return "?";
}

// Expected text goes through the same print() as the tokens under test, so the spacing in a table
// row need not copy the printer's.
std::string printed(std::string_view text) { return print(expected(text).tokens); }

// One accepted field type and what it must yield. `kind` is compared as written with kind_name(),
// while the two types and the value are source fragments that pass through printed() first.
struct Classified {
  const char* ty;
  const char* custom;  // the `#[tessel::varule(..)]` identifier, or ""
  const char* kind;
  const char* varule_ty;
  const char* encodeable_ty;
  // The borrow expected when the field is reached as `self.f`. Custom rows want `&self.f`, because
  // there the encodeable type is the field's own type; the other rows dereference first, so a
  // String field gives a str.
  const char* encodeable_value;
  // False in the rows for the owning types String, Vec and Box, true in the others.
  bool has_tessel_from;
};

TEST(UnsizedFields, ClassificationTable) {
  const Classified cases[] = {
      {"Cow<'a, str>", "", "Cow(Str)", "str", "str", "&*self.f", true},
      {"Cow<'a, [T]>", "", "Cow(Slice)", "[T]", "[T]", "&*self.f", true},
      {"VarTesselCow<'a, str>", "", "VarTesselCow(Str)", "str", "str", "&*self.f", true},
      {"VarTesselCow<'a, [T]>", "", "VarTesselCow(Slice)", "[T]", "[T]", "&*self.f", true},
      {"Tessel<'a, T>", "", "Tessel", "tessel::TesselSlice<T>", "tessel::TesselSlice<T>", "&*self.f", true},
      {"VarTessel<'a, T>", "", "VarTessel", "tessel::VarTesselSlice<T>", "tessel::VarTesselSlice<T>", "&*self.f", true},
      {"String", "", "Growable(Str)", "str", "str", "&*self.f", false},
      {"Vec<T>", "", "Growable(Slice)", "[T]", "[T]", "&*self.f", false},
      {"Box<str>", "", "Boxed(Str)", "str", "str", "&*self.f", false},
      {"Box<[T]>", "", "Boxed(Slice)", "[T]", "[T]", "&*self.f", false},
      {"&'a str", "", "Ref(Str)", "str", "str", "&*self.f", true},
      {"&'a [T]", "", "Ref(Slice)", "[T]", "[T]", "&*self.f", true},
      {"Bar<'a>", "V", "Custom", "V", "Bar<'a>", "&self.f", true},
      // Argument order and the lifetime's name do not matter; `::` alone is not counted.
      {"Cow<str, 'a>", "", "Cow(Str)", "str", "str", "&*self.f", true},
      {"Cow<'static, str>", "", "Cow(Str)", "str", "str", "&*self.f", true},
      {"::Cow<'a, str>", "", "Cow(Str)", "str", "str", "&*self.f", true},
      {"&'a mut str", "", "Ref(Str)", "str", "str", "&*self.f", true},
      {"Vec<(u8, u8)>", "", "Growable(Slice)", "[(u8, u8)]", "[(u8, u8)]", "&*self.f", false},
      {"a::b::Bar", "BarULE", "Custom", "BarULE", "a::b::Bar", "&self.f", true},
      // A reference ignores the attribute.
      {"&'a str", "BarULE", "Ref(Str)", "str", "str", "&*self.f", true},
  };
  for (const Classified& c : cases) {
    const Item item = parse("struct S<'a> { f: " + std::string(c.ty) + " }");
    Opt<Token> custom;
    // An empty string leaves `custom` without a value, so the type's own shape decides. With "V",
    // `Bar<'a>` becomes Custom: V is the varule type and `Bar<'a>` stays the encodeable type.
    if (*c.custom) custom = make_ident(c.custom);
    auto k = UnsizedFieldKind::new_(item, item.fields.list[0].ty, custom);
    // Has to be fatal, because the checks below dereference `k`.
    ASSERT_TRUE(k.ok()) << c.ty << ": " << k.error().message;
    EXPECT_EQ(kind_name(*k), c.kind) << c.ty;
    EXPECT_EQ(print(k->varule_ty()), printed(c.varule_ty)) << c.ty;
    EXPECT_EQ(print(k->encodeable_ty()), printed(c.encodeable_ty)) << c.ty;
    EXPECT_EQ(print(k->encodeable_value(quote("self.f"))), printed(c.encodeable_value)) << c.ty;
    EXPECT_EQ(k->has_tessel_from(), c.has_tessel_from) << c.ty;
  }
}

// Each refused type must give its exact message. The generic arguments decide between the two
// shared constants: no arguments, one type, or one lifetime with one type are accepted shapes, so
// a wrong name there is an identity error, as in `Cow<str>`. Other combinations, such as
// `String<'a>` or `Cow<'a, 'b, str>`, give the generics error.
TEST(UnsizedFields, Refusals) {
  const std::string not_path = "Can only automatically detect corresponding VarULE types for path and reference types";
  const std::string segments =
      "Can only automatically detect corresponding VarULE types for path types with a single path segment";
  const std::string paren =
      "Can only automatically detect corresponding VarULE types for path types with none or angle bracketed generics";
  // Prefixes only: a row appends the container, so `Cow<'a, u8>` expects the text ending in
  // "inside a Cow".
  const std::string non_str = "Cannot automatically detect corresponding VarULE type for non-str path type inside a ";
  const std::string non_slice =
      "Cannot automatically detect corresponding VarULE type for non-slice/path type inside a ";
  const std::pair<const char*, std::string> cases[] = {
      {"[u8]", not_path},
      {"[u8; 4]", not_path},
      {"(Cow<'a, str>)", not_path},
      {"(u8, u8)", not_path},
      {"*const str", not_path},
      {"fn(u8)", not_path},
      {"std::borrow::Cow<'a, str>", segments},
      {"Fn(u8) -> u8", paren},
      {"u8", PATH_TYPE_IDENTITY_ERROR},
      {"Cow<str>", PATH_TYPE_IDENTITY_ERROR},
      {"Vec<'a, T>", PATH_TYPE_IDENTITY_ERROR},
      {"Box<'a, str>", PATH_TYPE_IDENTITY_ERROR},
      {"Tessel<u8>", PATH_TYPE_IDENTITY_ERROR},
      {"String<u8>", PATH_TYPE_IDENTITY_ERROR},
      {"String<'a>", PATH_TYPE_GENERICS_ERROR},
      {"Cow<'a, 'b, str>", PATH_TYPE_GENERICS_ERROR},
      {"Tessel<'a, u8, u16>", PATH_TYPE_GENERICS_ERROR},
      {"Tessel<'a>", PATH_TYPE_GENERICS_ERROR},
      {"Tessel<'a, T, Format = X>", PATH_TYPE_GENERICS_ERROR},
      {"Tessel<'a, 3>", PATH_TYPE_GENERICS_ERROR},
      {"Cow<'a, u8>", non_str + "Cow"},
      {"Cow<'a, ::str>", non_str + "Cow"},
      {"VarTesselCow<'a, String>", non_str + "VarTesselCow"},
      {"&'a u32", non_str + "reference"},
      {"Box<(u8, u8)>", non_slice + "Box"},
      {"&'a &'a str", non_slice + "reference"},
  };
  for (const auto& [ty, message] : cases) {
    const Item item = parse("struct S<'a> { f: " + std::string(ty) + " }");
    // No identifier is supplied, so these refusals come from automatic detection alone.
    auto k = UnsizedFieldKind::new_(item, item.fields.list[0].ty, kNoValue);
    ASSERT_FALSE(k.ok()) << ty;
    EXPECT_EQ(k.error().message, message) << ty;
  }
  // The generics message carries a line break and twelve spaces.
  EXPECT_NE(PATH_TYPE_GENERICS_ERROR.find("VarTesselFormat\n            types are not currently supported"),
            std::string::npos);
  // The attribute on a slice does not make it a path.
  const Item item = parse("struct S { f: [u8] }");
  EXPECT_EQ(UnsizedFieldKind::new_(item, item.fields.list[0].ty, make_ident("V")).error().message, not_path);
}

// An empty field list is a caller's mistake rather than bad user input, so it throws, whereas a
// refused type comes back as an error value.
TEST(UnsizedFields, EmptyListIsAnInternalError) {
  EXPECT_THROW(make_varule::UnsizedFields::new_({}, kNoValue), InternalError);
}

}  // namespace
}  // namespace tessel::testing
