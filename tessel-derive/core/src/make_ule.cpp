/*
 * Builds what #[make_ule] leaves in place of the item: the item itself, a fixed-size twin, the
 * conversions between the two and the optional impls. The driver takes the helper attributes off,
 * branches on the kind of item and joins the parts once at the end. A struct's twin is written as
 * tokens and parsed back, so that the ULE derive can run on it like on any struct. An enum's twin
 * is a single byte guarded by a range check, which is why its discriminants may have no gaps. A
 * refused struct or enum body travels as a single part holding a compile error.
 */
#include "make_ule.hpp"


#include "platform/errors.hpp"
#include "platform/parser.hpp"
#include "platform/quote.hpp"
#include "ule.hpp"

namespace tessel::make_ule {
namespace {

// The impl goes on the user's type, while the slice stores twins: a lookup therefore gives the
// twin, and an owned value is the user's type.
TokenStream map_impl(const TokenStream& name, const TokenStream& ule_name) {
  return quote(
      "impl<'a> tessel::maps::TesselMapKV<'a> for #name { "
      "type Container = tessel::Tessel<'a, #name>; type Slice = tessel::TesselSlice<#name>; "
      "type GetType = #ule_name; type OwnedType = #name; }",
      {{"name", name}, {"ule_name", ule_name}});
}

// Printing goes through the user's type, so asking for Debug on the twin needs Debug on that type
// too. `*self` is a copy, which the twin's Copy derive allows.
TokenStream debug_impl(const TokenStream& name, const TokenStream& ule_name) {
  return quote(
      "impl core::fmt::Debug for #ule_name { "
      "fn fmt(&self, f: &mut core::fmt::Formatter) -> core::fmt::Result { "
      "let this = <#name as tessel::ule::AsULE>::from_unaligned(*self); "
      "<#name as core::fmt::Debug>::fmt(&this, f) } }",
      {{"name", name}, {"ule_name", ule_name}});
}

// Struct twins are ordered by converting both sides back, because byte order need not match value
// order: with the low byte first, 256 is 00 01 and would sort before 1, which is 01 00. The user's
// type must implement Ord.
TokenStream ord_impls(const TokenStream& name, const TokenStream& ule_name) {
  return quote(
      "impl core::cmp::PartialOrd for #ule_name { "
      "fn partial_cmp(&self, other: &Self) -> Option<core::cmp::Ordering> { Some(self.cmp(other)) } } "
      "impl core::cmp::Ord for #ule_name { "
      "fn cmp(&self, other: &Self) -> core::cmp::Ordering { "
      "let this = <#name as tessel::ule::AsULE>::from_unaligned(*self); "
      "let other = <#name as tessel::ule::AsULE>::from_unaligned(*other); "
      "<#name as core::cmp::Ord>::cmp(&this, &other) } }",
      {{"name", name}, {"ule_name", ule_name}});
}

// The twin hashes its own bytes, which is consistent with its equality.
TokenStream hash_body(const TokenStream& ule_name) {
  // slice_as_bytes takes a slice, so the twin is copied into an array of one element.
  return quote(
      "impl core::hash::Hash for #ule_name { "
      "fn hash<H>(&self, state: &mut H) where H: core::hash::Hasher { "
      "state.write(<#ule_name as tessel::ule::ULE>::slice_as_bytes(&[*self])); } }",
      {{"ule_name", ule_name}});
}

// An outer attribute applies to the item right after it, so the impl has to be appended directly
// behind. Enum twins use hash_body without the attribute.
TokenStream struct_hash_impl(const TokenStream& ule_name) {
  TokenStream out = quote("#[expect(clippy::derive_hash_xor_eq)]");
  out.append(hash_body(ule_name));
  return out;
}

// ---- Structs --------------------------------------------------------------

TokenStream twin_definition(const Token& name, const TokenStream& ule_name, const Item& item,
                            const Fields& struct_data, const Vec<FieldInfo>& fields) {
  // The twin keeps the shape of the user's struct, braces or parentheses. A tuple struct needs a
  // closing semicolon and a braced one takes none, hence the ending chosen from struct_data.
  const TokenStream twin_fields = wrap_field_inits(ule::make_ule_fields(fields), struct_data);
  const TokenStream doc_text = one(lit_str(concat({"[`ULE`](tessel::ule::ULE) type for [`", name.text, "`]"})));
  return quote(
      "#[repr(#repr_args)] #[derive(Copy, Clone, PartialEq, Eq)] #[doc = #doc_text] "
      "#[allow(missing_docs)] #vis struct #ule_name #twin_fields #semi",
      {{"repr_args", repr_for(struct_data)},
       {"doc_text", doc_text},
       {"vis", tokens_of(item, item.vis.range)},
       {"ule_name", ule_name},
       {"twin_fields", twin_fields},
       {"semi", semi_for(struct_data)}});
}

// Converts field by field in both directions. Twin and struct share field names or positions, so
// one setter and one accessor per field serve both lists: a field `x: u16` reads `self.x` on the
// way out and `unaligned.x` on the way back.
TokenStream asule_impl(const TokenStream& name, const TokenStream& ule_name, const Fields& struct_data,
                       const Vec<FieldInfo>& fields) {
  Vec<TokenStream> to_list;
  Vec<TokenStream> from_list;
  for (const FieldInfo& f : fields) {
    const TokenSlice ty = f.ty();
    to_list.push_back(quote("#setter <#ty as tessel::ule::AsULE>::to_unaligned(self.#accessor)",
                            {{"setter", f.setter()}, {"ty", ty}, {"accessor", f.accessor}}));
    from_list.push_back(quote("#setter <#ty as tessel::ule::AsULE>::from_unaligned(unaligned.#accessor)",
                              {{"setter", f.setter()}, {"ty", ty}, {"accessor", f.accessor}}));
  }
  return quote(
      "impl tessel::ule::AsULE for #name { type ULE = #ule_name; "
      "fn to_unaligned(self) -> Self::ULE { #ule_name #to_fields } "
      "fn from_unaligned(unaligned: Self::ULE) -> Self { Self #from_fields } }",
      {{"name", name},
       {"ule_name", ule_name},
       {"to_fields", wrap_field_inits(to_list, struct_data)},
       {"from_fields", wrap_field_inits(from_list, struct_data)}});
}

// ---- Enums ----------------------------------------------------------------

struct Discriminants {
  // The bounds mean something only once a variant has been read. An empty enum would leave both at
  // 0, so the caller refuses it beforehand.
  std::uint8_t min = 0;
  std::uint8_t max = 0;
  // Indexed by the discriminant itself, one flag per byte value.
  bool used[256] = {};
};

// Gathers the bounds and the set of discriminants, and stops at the first variant it has to
// refuse.
Result<Discriminants> read_discriminants(const Item& item, const Vec<Variant>& variants) {
  Discriminants d;
  bool any = false;
  for (const Variant& v : variants) {
    const SpanRange at = span_of(item, v.range);
    // A variant that #[cfg] removes later would still be counted here, and the twin's range check
    // would then accept a byte with no variant behind it.
    if (switched_by_cfg(v.attrs, item.tokens)) {
      return error_at(at, "#[make_ule] cannot be applied to enums whose variants are switched by #[cfg]");
    }
    // The generated code transmutes between the enum and one byte, which leaves no room for data
    // in a variant.
    if (v.fields.kind != FieldsKind::Unit) {
      return error_at(at, "#[make_ule] can only be applied to enums with dataless variants");
    }
    if (v.discriminant.empty()) {
      return error_at(at, "#[make_ule] must be applied to enums with explicit discriminants");
    }
    const auto value = get_expr_int(item, v.discriminant);
    if (!value) {
      return error_at(span_of(item, v.discriminant),
                      "#[make_ule] must be applied to enums with explicit integer discriminants");
    }
    // This must come before the cast: 256 would narrow to 0 and be recorded as a usable byte.
    if (*value > 255) return error_at(at, "#[make_ule] only supports discriminants from 0 to 255");
    const auto byte = static_cast<std::uint8_t>(*value);
    // The first variant sets both bounds, since min starts at 0 and a larger discriminant could
    // not raise it otherwise. Discriminants 3, 5, 4 give min 3 and max 5.
    if (!any || d.min >= byte) d.min = byte;
    if (!any || d.max < byte) d.max = byte;
    d.used[byte] = true;
    any = true;
  }
  return d;
}

// Lists the gaps strictly between the bounds, which are themselves in use: 1, 2, 5 gives "3, 4".
// The counter is wider than a byte, so a lone discriminant of 255 starts it at 256 and the loop
// does not run, where a byte would wrap to 0.
String missing_values(const Discriminants& d) {
  String list;
  for (unsigned v = d.min + 1u; v < d.max; ++v) {
    if (d.used[v]) continue;
    list += (list.empty() ? "" : ", ") + decimal(v);
  }
  return list;
}

// Gives errors and the enum output the same return type as the several parts of a struct.
Pieces single(TokenStream part) {
  Pieces out;
  out.parts.push_back(move(part));
  return out;
}

}  // namespace

Pieces make_ule_struct_impl(const Token& name, const Token& ule_name, const Item& item, const Fields& struct_data,
                            const TesselAttrs& attrs) {
  if (struct_data.list.empty()) {
    return single(
        to_compile_error(error_at(item_span(item), "#[make_ule] must be applied to a non-empty struct")));
  }
  // The twin and both conversions are built from the fields seen now. If #[cfg] then removed one,
  // the generated code would name a field the struct no longer has.
  for (const Field& f : struct_data.list) {
    if (!switched_by_cfg(f.attrs, item.tokens)) continue;
    return single(to_compile_error(error_at(
        span_of(item, f.range), "#[make_ule] cannot be applied to structs whose fields are switched by #[cfg]")));
  }
  const auto fields = FieldInfo::make_list(item, struct_data);
  const TokenStream name_ts = one(name);
  const TokenStream ule_name_ts = one(ule_name);
  // ule::derive_impl works on a parsed Item, not on tokens. The text comes from this generator, so
  // a parse failure is reported as an internal error and not blamed on the user.
  auto twin = parse_item(twin_definition(name, ule_name_ts, item, struct_data, fields));
  if (!twin) throw InternalError(concat({"the twin struct does not parse: ", twin.error().message}));

  Pieces out;
  // Rust resolves items in a module regardless of their order, so this impl may name the twin
  // before its definition.
  out.parts.push_back(asule_impl(name_ts, ule_name_ts, struct_data, fields));
  out.parts.push_back(print_item(*twin));
  out.parts.push_back(ule::derive_impl(*twin));
  if (!attrs.skip_ord) out.parts.push_back(ord_impls(name_ts, ule_name_ts));
  if (attrs.hash) out.parts.push_back(struct_hash_impl(ule_name_ts));
  return out;
}

Pieces make_ule_enum_impl(const Token& name, const Token& ule_name, const Item& item,
                          const Vec<Variant>& enum_data, const TesselAttrs& attrs) {
  // The u8 representation is what fixes the enum's size at one byte, and both transmutes below
  // depend on it.
  if (!ReprInfo::compute(item).u8) {
    return single(
        to_compile_error(error_at(item_span(item), "#[make_ule] can only be applied to #[repr(u8)] enums")));
  }
  if (enum_data.empty()) {
    return single(to_compile_error(error_at(item_span(item), "#[make_ule] cannot be applied to empty enums")));
  }
  auto found = read_discriminants(item, enum_data);
  if (!found) return single(to_compile_error(found.error()));
  // The generated checks compare with min and max alone. With discriminants 1, 2 and 5 they would
  // let 3 and 4 through, and transmuting either would give an enum value that does not exist.
  const String missing = missing_values(*found);
  if (!missing.empty()) {
    return single(to_compile_error(error_at(
        item_span(item),
        "#[make_ule] must be applied to enums with discriminants filling the range from a minimum to a maximum; "
        "could not find [" + missing + "]")));
  }
  const TokenStream name_ts = one(name);
  const TokenStream ule_name_ts = one(ule_name);
  const TokenStream min = one(lit_suffixed(found->min, "u8"));
  const TokenStream max = one(lit_suffixed(found->max, "u8"));
  // The derived order compares the byte, so unlike a struct twin this one needs no Ord on the
  // user's type.
  const TokenStream ord_derives = attrs.skip_ord ? TokenStream() : quote("#[derive(Ord, PartialOrd)]");
  const TokenStream doc_text = one(lit_str(concat({"[`ULE`](tessel::ule::ULE) type for ", name.text})));
  // The twin's byte is private but not out of reach of the enum's module, which
  // could write an invalid one; turning that into the enum would be undefined.
  const TokenStream forged = one(lit_str(concat({ule_name.text, " holds a byte that is no discriminant of ", name.text})));
  // The leading space matches what a `/// text` comment leaves in its doc attribute.
  const TokenStream doc_line_1 = one(lit_raw_str(" Attempt to construct the value from its corresponding integer,"));
  const TokenStream doc_line_2 = one(lit_raw_str(" returning `None` if not possible"));

  // The twin is one byte wide, so a byte slice of any length holds whole twins and validation only
  // has to test each byte: with bounds 1 and 3, both 0 and 4 are refused. from_unaligned tests the
  // byte again through new_from_u8 and panics on a bad one before any transmute.
  TokenStream out = quote(
      "#[repr(transparent)] #[derive(Copy, Clone, PartialEq, Eq)] #ord_derives #[doc = #doc_text] "
      "#vis struct #ule_name(u8); "
      "#[allow(clippy::manual_range_contains, clippy::double_comparisons)] "
      "unsafe impl tessel::ule::ULE for #ule_name { "
      "#[inline] fn validate_bytes(bytes: &[u8]) -> Result<(), tessel::ule::UleError> { "
      "for byte in bytes { if *byte < #min || *byte > #max { "
      "return Err(tessel::ule::UleError::parse::<Self>()) } } Ok(()) } } "
      "impl tessel::ule::AsULE for #name { type ULE = #ule_name; "
      "fn to_unaligned(self) -> Self::ULE { unsafe { ::core::mem::transmute(self) } } "
      "fn from_unaligned(other: Self::ULE) -> Self { "
      "let Some(value) = Self::new_from_u8(other.0) else { panic!(#forged) }; value } } "
      "#[allow(clippy::manual_range_contains, clippy::double_comparisons)] "
      "impl #name { #[doc = #doc_line_1] #[doc = #doc_line_2] "
      "pub(crate) fn new_from_u8(value: u8) -> Option<Self> { "
      "if value >= #min && value <= #max { unsafe { Some(::core::mem::transmute(value)) } } else { None } } }",
      {{"ord_derives", ord_derives},
       {"doc_text", doc_text},
       {"vis", tokens_of(item, item.vis.range)},
       {"ule_name", ule_name_ts},
       {"min", min},
       {"max", max},
       {"name", name_ts},
       {"forged", forged},
       {"doc_line_1", doc_line_1},
       {"doc_line_2", doc_line_2}});
  // Enum twins compare and hash by their byte, the discriminant.
  if (attrs.hash) out.append(hash_body(ule_name_ts));
  return single(move(out));
}

TokenStream make_ule_impl(Token ule_name, Item item) {
  if (has_generic_params(item)) {
    return to_compile_error(
        error_at(generics_span(item), "#[make_ule] must be applied to a struct without any generics"));
  }
  // This has to run before print_item below. A helper attribute left on the item would be expanded
  // by itself and reported as misplaced.
  auto attrs = extract_attributes_common(item.attrs, item.tokens, item_span(item), false);
  if (!attrs) return to_compile_error(attrs.error());
  const Token& name = item.token(item.ident);
  Pieces body;
  switch (item.kind) {
    case ItemKind::Struct: body = make_ule_struct_impl(name, ule_name, item, item.fields, *attrs); break;
    case ItemKind::Enum: body = make_ule_enum_impl(name, ule_name, item, item.variants, *attrs); break;
    case ItemKind::Union:
      // A union leaves here with the error alone, while an error from the struct or enum branch
      // still follows the printed item.
      return to_compile_error(error_at(item_span(item), "#[make_ule] must be applied to a struct"));
  }
  Pieces out;
  // The three extra places are for the item, the map impl and the Debug impl.
  out.parts.reserve(body.parts.size() + 3);
  out.parts.push_back(print_item(item));
  for (TokenStream& part : body.parts) out.parts.push_back(move(part));
  if (!attrs->skip_kv) out.parts.push_back(map_impl(one(name), one(ule_name)));
  if (attrs->debug) out.parts.push_back(debug_impl(one(name), one(ule_name)));
  return out.joined();
}

}  // namespace tessel::make_ule
