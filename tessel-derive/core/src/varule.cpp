/*
 * Generates the size constant and the unsafe `VarULE` impl for a struct whose last field is
 * unsized, or a compile error when the item does not qualify. `derive_impl` runs `check` first and
 * then relies on it: the last field is split off with no further test for an empty list. The
 * leading fields give a sum of `size_of` terms and, through `ule`, their validators and the offset
 * where the tail begins. The last field gives the validator of the tail, and one template joins
 * the parts.
 */
#include "varule.hpp"

#include "platform/errors.hpp"
#include "platform/quote.hpp"
#include "ule.hpp"
#include "utils.hpp"

namespace tessel::varule {
namespace {

Opt<Error> check(const Item& item) {
  if (!ReprInfo::compute(item).cpacked_or_transparent()) {
    return error_at(item_span(item),
                    "derive(VarULE) must be applied to a #[repr(C, packed)] or #[repr(transparent)] type");
  }
  if (has_generic_params(item)) {
    return error_at(generics_span(item), "derive(VarULE) must be applied to a struct without any generics");
  }
  if (item.kind != ItemKind::Struct) return error_at(item_span(item), "derive(VarULE) must be applied to a struct");
  if (item.fields.list.empty()) {
    return error_at(item_span(item), "derive(VarULE) must be applied to a non-empty struct");
  }
  return kNoValue;
}

// The name of the size constant embeds the struct's name; a raw name loses
// its `r#`, which an identifier cannot contain in its middle.
TokenStream size_constant_name(const Item& item) {
  Str name = item.token(item.ident).text;
  if (name.starts_with("r#")) name.remove_prefix(2);
  return one(make_ident(concat({"__IMPL_VarULE_FOR_", name, "_ULE_SIZE"})));
}

}  // namespace

TokenStream derive_impl(const Item& item, const Opt<TokenStream>& unsized_validator) {
  if (auto error = check(item)) return to_compile_error(*error);
  const auto& all = item.fields.list;
  Vec<const Field*> sized_fields;
  sized_fields.reserve(all.size());
  // `i + 1 < size` leaves out the last field without subtracting from an unsigned size. Three
  // fields give 0 and 1; a single field gives none, and the size constant is then plain 0.
  for (std::size_t i = 0; i + 1 < all.size(); ++i) sized_fields.push_back(&all[i]);
  const auto sized = FieldInfo::make_list(item, sized_fields);

  Vec<TokenStream> sizes;
  sizes.reserve(sized.size());
  for (const FieldInfo& f : sized) sizes.push_back(quote("::core::mem::size_of::<#ty>()", {{"ty", f.ty()}}));
  auto [validators, last_offset] = ule::generate_ule_validators(sized, ConstNames::for_item(item));

  const TokenSlice unsized_ty = type_tokens(item, all.back().ty);
  const TokenStream ule_size = size_constant_name(item);
  // Declared outside the `if` because `last_validator` may refer to it until the template is
  // filled.
  TokenStream default_validator;
  if (!unsized_validator) {
    default_validator = quote("<#unsized_ty as tessel::ule::VarULE>::validate_bytes(last_field_bytes)?;",
                              {{"unsized_ty", unsized_ty}});
  }
  const TokenStream& last_validator = unsized_validator ? *unsized_validator : default_validator;

  // The rebuilt pointer takes the tail's metadata, not the length of `bytes`. With 3 bytes of
  // sized fields and a byte-slice tail of 5, `bytes` holds 8, yet the pointer to `Self` starts at
  // byte 0 with metadata 5.
  return quote(
      "const #ule_size: usize = 0 #(+ #sizes)*; "
      "unsafe impl tessel::ule::VarULE for #name { "
      "#[inline] fn validate_bytes(bytes: &[u8]) -> Result<(), tessel::ule::UleError> { "
      "debug_assert_eq!(#last_offset, #ule_size); "
      "let Some(last_field_bytes) = bytes.get(#last_offset..) else { "
      "return Err(tessel::ule::UleError::parse::<Self>()); }; "
      "#validators "
      "#last_validator "
      "Ok(()) } "
      "#[inline] unsafe fn from_bytes_unchecked(bytes: &[u8]) -> &Self { "
      "let unsized_bytes = bytes.get_unchecked(#ule_size..); "
      "let unsized_ref = <#unsized_ty as tessel::ule::VarULE>::from_bytes_unchecked(unsized_bytes); "
      "let metadata = <*const [u8]>::len(unsized_ref as *const #unsized_ty as *const [u8]); "
      "let entire_struct_as_slice: *const [u8] = ::core::ptr::slice_from_raw_parts(bytes.as_ptr(), metadata); "
      "&*(entire_struct_as_slice as *const Self) } }",
      {{"ule_size", ule_size},
       {"sizes", sizes},
       {"name", item.token(item.ident)},
       {"last_offset", last_offset},
       {"validators", validators},
       {"last_validator", last_validator},
       {"unsized_ty", unsized_ty}});
}

}  // namespace tessel::varule
