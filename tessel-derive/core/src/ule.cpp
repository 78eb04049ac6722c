/*
 * Generates the `ULE` impl of a struct as Rust tokens. derive_impl lets check() turn away
 * unsuitable items, then lists the fields, picks constant names that do not clash with the field
 * types, and has the fields' checks chained by offset. The chain becomes the loop body of the
 * generated `validate_bytes`, which runs it once per element. The same names must go to the chain
 * and to the final template, since both refer to those constants.
 */
#include "ule.hpp"

#include "platform/errors.hpp"
#include "platform/quote.hpp"

namespace tessel::ule {
namespace {

// `prev` and `size` are names of generated constants, not numbers. The `bytes` bound by `if let`
// hides the outer one just for this block, so the next field again starts from the whole element.
void field_validator(TokenStream& out, const FieldInfo& field, const Token& prev, const Token& size) {
  quote_into(
      out,
      "if let Some(bytes) = bytes.get(#prev..#prev + #size) { "
      "<#ty as tessel::ule::ULE>::validate_bytes(bytes)?; "
      "} else { return Err(tessel::ule::UleError::parse::<Self>()); }",
      {{"prev", prev}, {"size", size}, {"ty", field.ty()}});
}

// The first failed test is the one reported.
Opt<Error> check(const Item& item) {
  if (!ReprInfo::compute(item).cpacked_or_transparent()) {
    return error_at(item_span(item),
                    "derive(ULE) must be applied to a #[repr(C, packed)] or #[repr(transparent)] type");
  }
  if (has_generic_params(item)) {
    return error_at(generics_span(item), "derive(ULE) must be applied to a struct without any generics");
  }
  if (item.kind != ItemKind::Struct) return error_at(item_span(item), "derive(ULE) must be applied to a struct");
  if (item.fields.list.empty()) {
    return error_at(item_span(item), "derive(ULE) must be applied to a non-empty struct");
  }
  return kNoValue;
}

}  // namespace

// Passing false measures the fields by their declared types, which here must be ULE types
// themselves.
Pair<TokenStream, Token> generate_ule_validators(const Vec<FieldInfo>& fields,
                                                       const ConstNames& names) {
  return generate_per_field_offsets(fields, false, field_validator, names);
}

Vec<TokenStream> make_ule_fields(const Vec<FieldInfo>& fields) {
  Vec<TokenStream> out;
  out.reserve(fields.size());
  for (const FieldInfo& f : fields) {
    out.push_back(quote("#vis #setter <#ty as tessel::ule::AsULE>::ULE",
                        {{"vis", f.vis()}, {"setter", f.setter()}, {"ty", f.ty()}}));
  }
  return out;
}

TokenStream derive_impl(const Item& item) {
  if (auto error = check(item)) return to_compile_error(*error);
  const auto fields = FieldInfo::make_list(item, item.fields);
  const ConstNames names = ConstNames::for_item(item);
  auto [validators, last_offset] = generate_ule_validators(fields, names);
  // A zero-sized struct has no bytes to validate and slices of it no length:
  // refused when the user's crate is compiled, once the size is known.
  const Token& name = item.token(item.ident);
  const Token zero_sized = lit_str(concat({"`", name.text.view(), "` is zero-sized; a ULE type must be at least one byte long"}));
  // The length test has to precede `chunks_exact`, which would silently leave out a remainder:
  // with a size of 4, 10 bytes give 10 % 4 = 2 and an error.
  return quote(
      "const _: () = assert!(::core::mem::size_of::<#name>() != 0, #zero_sized); "
      "unsafe impl tessel::ule::ULE for #name { "
      "#[inline] fn validate_bytes(bytes: &[u8]) -> Result<(), tessel::ule::UleError> { "
      "const #size: usize = ::core::mem::size_of::<#name>(); "
      "#[expect(clippy::modulo_one)] if bytes.len() % #size != 0 { "
      "return Err(tessel::ule::UleError::length::<Self>(bytes.len())); } "
      "#[expect(clippy::indexing_slicing)] for bytes in bytes.chunks_exact(#size) { "
      "#validators debug_assert_eq!(#last_offset, #size); } "
      "Ok(()) } }",
      {{"name", name},
       {"zero_sized", zero_sized},
       {"size", names.size()},
       {"validators", validators},
       {"last_offset", last_offset}});
}

}  // namespace tessel::ule
