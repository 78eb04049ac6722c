/*
 * Builds what #[make_varule] leaves in place of a struct: the struct, a dynamically sized twin,
 * the encoder, the borrowing conversions and the optional impls. Each field is classified by how
 * its type is written; one with a recognised variable-length counterpart is unsized and the rest
 * are sized. The sized fields come first in the twin and the unsized data forms its tail, either
 * as the lone field itself or packed into one MultiFieldsULE. UnsizedFields hides that difference
 * from the generators. The driver must finish editing attributes before it prints the item, and
 * the classified fields point into that item, so it has to stay in place until the output is
 * joined.
 */
#include "make_varule.hpp"


#include "platform/parser.hpp"
#include "platform/quote.hpp"
#include "ule.hpp"
#include "varule.hpp"

namespace tessel::make_varule {

// ---- Classification -------------------------------------------------------

const String PATH_TYPE_IDENTITY_ERROR =
    "Can only automatically detect corresponding VarULE types for path types that are Cow, Tessel, VarTessel, "
    "Box, String, or Vec";
const String PATH_TYPE_GENERICS_ERROR =
    "Can only automatically detect corresponding VarULE types for path types with at most one lifetime and at "
    "most one generic parameter. VarTesselFormat\n            types are not currently supported";

namespace {

// Classification has no useful span at hand. When split_fields reports such an error, it keeps the
// message and places it on the last field.
Error failure(String message) { return error_at(kCallSite, move(message)); }

// A type that a `$t:ty` capture passed in keeps an invisible group around it;
// the group is no part of the type as the user wrote it.
Index without_groups(const Item& item, Index ty) {
  while (item.type(ty).kind == TypeKind::Group) ty = item.type(ty).elem;
  // Groups can nest when one macro passes its capture on to another, so the loop above goes on
  // until a real type is left.
  return ty;
}

// `str` exactly: one segment, no leading `::`, no arguments.
bool is_plain_str(const Item& item, const Type& t) {
  // Matching is by spelling: `core::primitive::str` names the same type but has three segments, so
  // it is not recognised.
  if (t.kind != TypeKind::Path || t.qself != kNone || t.path.leading_colon || t.path.segments.size() != 1) {
    return false;
  }
  const PathSegment& s = t.path.segments[0];
  return s.args_kind == PathSegment::Args::None && item.token(s.ident).is_ident("str");
}

// The one lifetime and the one type argument of `N<'a, T>`; either may be absent.
struct AngleArgs {
  // Records just that a lifetime was present; its name is not needed to classify the type.
  bool lifetime = false;
  Index type = kNone;
};

// Accepts at most one lifetime and exactly one type. `Tessel<'a, u32>` gives a lifetime and u32;
// `Map<K, V>` fails at V, and `Foo<'a>` fails after the loop for want of a type.
Result<AngleArgs> angle_args(const PathSegment& s) {
  AngleArgs found;
  for (const GenericArg& a : s.args) {
    if (a.kind == GenericArg::Kind::Lifetime && !found.lifetime) {
      found.lifetime = true;
    } else if (a.kind == GenericArg::Kind::Type && found.type == kNone) {
      found.type = a.type;
    } else {
      // A second lifetime, a second type and any other kind of argument, such as a const, all end
      // here.
      return failure(PATH_TYPE_GENERICS_ERROR);
    }
  }
  if (found.type == kNone) return failure(PATH_TYPE_GENERICS_ERROR);
  return found;
}

// For kinds whose counterpart is `str` or a slice, described by `own`. The result stores the
// item's address, so it must not outlive the item or be used after the item moves.
UnsizedFieldKind with_own(const Item& item, UnsizedFieldKind::Kind kind, OwnULETy own) {
  UnsizedFieldKind k;
  k.kind = kind;
  k.item = &item;
  k.own = own;
  return k;
}

// For wrappers whose content has to be looked at first; context only names the wrapper in the
// error message.
Result<UnsizedFieldKind> own_kind(const Item& item, UnsizedFieldKind::Kind kind, Index ty,
                                  Str context) {
  auto own = OwnULETy::new_(item, ty, context);
  if (!own) return own.error();
  return with_own(item, kind, *own);
}

// For the kinds that keep a type index in `ty`: the element type of Tessel and VarTessel, or the
// whole field type of a custom one. `own` is left unset and must not be read for them.
UnsizedFieldKind with_type(const Item& item, UnsizedFieldKind::Kind kind, Index ty) {
  UnsizedFieldKind k;
  k.kind = kind;
  k.item = &item;
  k.ty = ty;
  return k;
}

// Maps the written name and its arguments to a kind. `Vec<u8>` becomes Growable over `[u8]`, and
// `Cow<'a, str>` becomes Cow over `str`. A failure here usually just means that the field is
// sized, as with `u32`.
Result<UnsizedFieldKind> classify_path(const Item& item, Index ty) {
  using K = UnsizedFieldKind::Kind;
  const Type& t = item.type(ty);
  // A qualified path such as `std::borrow::Cow<'a, str>` is refused too, because the name is
  // compared as a single segment.
  if (t.path.segments.size() != 1) {
    return failure("Can only automatically detect corresponding VarULE types for path types with a single path "
                   "segment");
  }
  const PathSegment& s = t.path.segments[0];
  const Str n = item.token(s.ident).text;
  if (s.args_kind == PathSegment::Args::None) {
    // String has no argument to inspect, so its counterpart is filled in directly.
    if (n == "String") return with_own(item, K::Growable, OwnULETy{OwnULETy::Kind::Str, &item, kNone});
    return failure(PATH_TYPE_IDENTITY_ERROR);
  }
  if (s.args_kind == PathSegment::Args::Paren) {
    return failure("Can only automatically detect corresponding VarULE types for path types with none or angle "
                   "bracketed generics");
  }
  auto args = angle_args(s);
  if (!args) return args.error();
  const Index inner = args->type;
  // The lifetime decides which names are considered, so `Cow<str>` without one and `Vec<'a, T>`
  // with one both fall through to the error. Tessel and VarTessel keep their element type as it
  // is, while the two Cow forms must hold `str` or a slice.
  if (args->lifetime) {
    if (n == "Tessel") return with_type(item, K::Tessel, inner);
    if (n == "VarTessel") return with_type(item, K::VarTessel, inner);
    if (n == "Cow") return own_kind(item, K::Cow, inner, "Cow");
    if (n == "VarTesselCow") return own_kind(item, K::VarTesselCow, inner, "VarTesselCow");
  } else {
    if (n == "Vec") return with_own(item, K::Growable, OwnULETy{OwnULETy::Kind::Slice, &item, inner});
    if (n == "Box") return own_kind(item, K::Boxed, inner, "Box");
  }
  return failure(PATH_TYPE_IDENTITY_ERROR);
}

}  // namespace

// Accepts the two contents a wrapper or reference may have: `str`, or a slice, of which the
// element type is kept. `Box<[u16]>` arrives here as `[u16]` and yields the element u16; `&'a Foo`
// fails.
Result<OwnULETy> OwnULETy::new_(const Item& item, Index ty, Str context) {
  const Type& t = item.type(without_groups(item, ty));
  if (t.kind == TypeKind::Path) {
    if (is_plain_str(item, t)) return OwnULETy{Kind::Str, &item, kNone};
    return failure("Cannot automatically detect corresponding VarULE type for non-str path type inside a " +
                   String(context));
  }
  if (t.kind == TypeKind::Slice) return OwnULETy{Kind::Slice, &item, t.elem};
  return failure("Cannot automatically detect corresponding VarULE type for non-slice/path type inside a " +
                 String(context));
}

// Writes the type back out from the stored element index: `Box<[u8]>` gives `[u8]`, and a String
// gives `str`.
TokenStream OwnULETy::varule_ty() const {
  if (kind == Kind::Str) return quote("str");
  return quote("[#t]", {{"t", type_tokens(*item, elem)}});
}

// Groups are looked through only to see the type's shape. References are settled before the custom
// name is considered, so that name takes effect on path types alone.
Result<UnsizedFieldKind> UnsizedFieldKind::new_(const Item& item, Index ty, const Opt<Token>& custom) {
  const Type& t = item.type(without_groups(item, ty));
  if (t.kind == TypeKind::Reference) return own_kind(item, Kind::Ref, t.elem, "reference");
  if (t.kind == TypeKind::Path) {
    if (custom) {
      // The field's type is stored with its groups, since encodeable_ty later copies its tokens
      // from the item by range.
      UnsizedFieldKind k = with_type(item, Kind::Custom, ty);
      k.custom = *custom;
      return k;
    }
    return classify_path(item, without_groups(item, ty));
  }
  return failure("Can only automatically detect corresponding VarULE types for path and reference types");
}

// Gives the type stored in the twin: `Tessel<'a, u32>` is held as `TesselSlice<u32>`, and a custom
// field as the type the user named. The remaining kinds were reduced to `str` or a slice when they
// were classified.
TokenStream UnsizedFieldKind::varule_ty() const {
  switch (kind) {
    case Kind::Tessel: return quote("tessel::TesselSlice<#t>", {{"t", type_tokens(*item, ty)}});
    case Kind::VarTessel: return quote("tessel::VarTesselSlice<#t>", {{"t", type_tokens(*item, ty)}});
    case Kind::Custom: return one(custom);
    default: return own.varule_ty();
  }
}

// Names the type whose EncodeAsVarULE impl is called. A custom field's own type does the encoding;
// for the others it is the counterpart itself, reached by dereferencing the field.
TokenStream UnsizedFieldKind::encodeable_ty() const {
  if (kind == Kind::Custom) return tokens_of(*item, item->type(ty).range);
  return varule_ty();
}

// Must agree with encodeable_ty. `&*self.name` turns a String into `&str` and a Box into a
// reference to its content, whereas a custom value is passed by plain reference.
TokenStream UnsizedFieldKind::encodeable_value(const TokenStream& value) const {
  if (kind == Kind::Custom) return quote("&#value", {{"value", value}});
  return quote("&*#value", {{"value", value}});
}

// Vec, String and Box own their data and cannot borrow it from the twin.
bool UnsizedFieldKind::has_tessel_from() const { return kind != Kind::Growable && kind != Kind::Boxed; }

// index is the position in the whole struct, not among the unsized fields; the accessor of a tuple
// field depends on it. A type that cannot be classified returns the error, which split_fields uses
// as its test.
Result<UnsizedField> UnsizedField::new_(const Item& item, const Field& field, std::size_t index,
                                        const Opt<Token>& custom) {
  auto kind = UnsizedFieldKind::new_(item, field.ty, custom);
  if (!kind) return kind.error();
  return UnsizedField{*kind, FieldInfo::new_for_field(item, field, index)};
}

Pair<TokenStream, TokenStream> UnsizedField::encodeable_tokens() const {
  const TokenStream value = quote("self.#accessor", {{"accessor", field.accessor}});
  return {kind.encodeable_ty(), kind.encodeable_value(value)};
}

// Writes a fully qualified call, so that no method of the same name on the field's type can be
// picked instead. For `name: Cow<'a, str>` the length call is `<str as
// EncodeAsVarULE<str>>::encode_var_ule_len(&*self.name, )`; Rust accepts the trailing comma left
// by empty args.
TokenStream UnsizedField::encode_func(Str method, const TokenStream& args) const {
  auto [ety, evalue] = encodeable_tokens();
  return quote("<#ety as tessel::ule::EncodeAsVarULE<#vty>>::#method(#evalue, #args)",
               {{"ety", ety}, {"vty", kind.varule_ty()}, {"method", one(make_ident(method))},
                {"evalue", evalue}, {"args", args}});
}

// ---- The unsized fields together ------------------------------------------

namespace {

TokenStream usize_lit(std::size_t n) { return one(lit_suffixed(n, "usize")); }

}  // namespace

UnsizedFields UnsizedFields::new_(Vec<UnsizedField> fields, Opt<TokenStream> format) {
  // The other methods read fields[0] without a test, so an empty list is stopped here.
  // split_fields returns an error before it could hand one over.
  if (fields.empty()) throw InternalError("Must have at least one unsized field");
  TokenStream param = format ? move(*format) : quote("tessel::vecs::Index16");
  return UnsizedFields{move(fields), move(param)};
}

// With one field the twin ends in that field's own counterpart. With two and no format given, the
// tail is `MultiFieldsULE::<2usize, tessel::vecs::Index16>`.
TokenStream UnsizedFields::varule_ty() const {
  if (fields.size() == 1) return fields[0].kind.varule_ty();
  return quote("tessel::ule::MultiFieldsULE::<#count, #format>",
               {{"count", usize_lit(fields.size())}, {"format", format_param}});
}

// A lone tail keeps the visibility the user gave the field. A packed tail is left private and is
// read through the generated getters.
TokenStream UnsizedFields::varule_vis() const {
  if (fields.size() > 1) return TokenStream();
  const FieldInfo& f = fields[0].field;
  return tokens_of(*f.item, f.field->vis.range);
}

// Fields of one struct are either all named or all positional, so the first decides whether the
// packed tail gets a name.
TokenStream UnsizedFields::varule_setter() const {
  if (fields.size() == 1) return fields[0].field.setter();
  return fields[0].field.field->ident != kNone ? quote("unsized_fields :") : TokenStream();
}

// In a tuple struct the packed tail takes the place of the first unsized field: in `S(u8, Cow<'a,
// str>, Cow<'a, [u8]>)` it is field 1. This works because split_fields insists that such fields
// come last.
TokenStream UnsizedFields::varule_accessor() const {
  if (fields.size() > 1 && fields[0].field.field->ident != kNone) return quote("unsized_fields");
  return one(fields[0].field.accessor);
}

// A lone field needs no getter, being a field of the twin already. Otherwise the getter's index
// counts unsized fields from 0, and the validator and the writer must use the same numbering and
// types: get_field is called in an unsafe block and relies on them.
Opt<TokenStream> UnsizedFields::maybe_multi_getters() const {
  if (fields.size() == 1) return kNoValue;
  const TokenStream accessor = varule_accessor();
  TokenStream getters;
  for (std::size_t p = 0; p < fields.size(); ++p) {
    const UnsizedField& f = fields[p];
    const TokenStream doc = one(lit_str(concat({"Access the VarULE type behind ", f.field.getter_doc_name()})));
    quote_into(getters,
               "#[doc = #doc] pub fn #getter<'a>(&'a self) -> &'a #vty { "
               "unsafe { self.#accessor.get_field::<#vty>(#i) } }",
               {{"doc", doc}, {"getter", f.field.getter()}, {"vty", f.kind.varule_ty()},
                {"accessor", accessor}, {"i", usize_lit(p)}});
  }
  return getters;
}

// With several fields, first parses the packed layout and then checks each entry as the type its
// getter will read. last_field_bytes is not declared in this text, so the code it is placed in has
// to bind it, and has to return a Result for the `?` to work. A lone field gives no validator of
// its own.
Opt<TokenStream> UnsizedFields::varule_validator() const {
  if (fields.size() == 1) return kNoValue;
  Vec<TokenStream> entries;
  for (std::size_t p = 0; p < fields.size(); ++p) {
    entries.push_back(quote("multi.validate_field::<#vty>(#i)?;",
                            {{"vty", fields[p].kind.varule_ty()}, {"i", usize_lit(p)}}));
  }
  return quote(
      "let multi = tessel::ule::MultiFieldsULE::<#count, #format>::parse_bytes(last_field_bytes)?; "
      "unsafe { #(#entries)* }",
      {{"count", usize_lit(fields.size())}, {"format", format_param}, {"entries", entries}});
}

namespace {

// The lengths stand in field order, so entry i belongs to the field that set_field_at fills at
// index i.
Vec<TokenStream> field_lengths(const Vec<UnsizedField>& fields) {
  Vec<TokenStream> lengths;
  lengths.reserve(fields.size());
  for (const UnsizedField& f : fields) lengths.push_back(f.encode_func("encode_var_ule_len", TokenStream()));
  return lengths;
}

}  // namespace

// A packed tail needs more than the sum of the lengths, as its layout has its own bookkeeping, so
// MultiFieldsULE works out the total from them.
TokenStream UnsizedFields::encode_len() const {
  if (fields.size() == 1) return fields[0].encode_func("encode_var_ule_len", TokenStream());
  return quote("tessel::ule::MultiFieldsULE::<#count, #format>::compute_encoded_len_for([#(#lengths),*])",
               {{"count", usize_lit(fields.size())}, {"format", format_param}, {"lengths", field_lengths(fields)}});
}

// A lone field is written straight into out. For a packed tail, the lengths are computed first
// because they fix where each field goes; the buffer is then only partly initialised until
// set_field_at has run for every index.
TokenStream UnsizedFields::encode_write(const TokenStream& out) const {
  if (fields.size() == 1) return fields[0].encode_func("encode_var_ule_write", out);
  Vec<TokenStream> sets;
  for (std::size_t p = 0; p < fields.size(); ++p) {
    auto [ety, evalue] = fields[p].encodeable_tokens();
    sets.push_back(quote("multi.set_field_at::<#vty, #ety>(#i, #evalue);",
                         {{"vty", fields[p].kind.varule_ty()}, {"ety", ety}, {"i", usize_lit(p)}, {"evalue", evalue}}));
  }
  return quote(
      "let lengths = [#(#lengths),*]; "
      "let mut multi = tessel::ule::MultiFieldsULE::<#count, #format>::new_from_lengths_partially_initialized("
      "lengths, #out); "
      "unsafe { #(#sets)* }",
      {{"lengths", field_lengths(fields)},
       {"count", usize_lit(fields.size())},
       {"format", format_param},
       {"out", out},
       {"sets", sets}});
}

// One owning field is enough to rule out the conversion for the whole struct.
bool UnsizedFields::has_tessel_from() const {
  for (const UnsizedField& f : fields) {
    if (!f.kind.has_tessel_from()) return false;
  }
  return true;
}

// Adds the unsized setters after those already in the list, which keeps the positions right for
// tuple structs. A getter returns a reference already, and Rust's deref coercion absorbs the extra
// `&` in front of it.
void UnsizedFields::push_tessel_from_setters(const TokenStream& lifetime, Vec<TokenStream>& setters) const {
  for (const UnsizedField& f : fields) {
    // One field is the twin's tail itself; several are read through the getters.
    const TokenStream source = fields.size() == 1 ? one(f.field.accessor)
                                                  : quote("#getter()", {{"getter", f.field.getter()}});
    setters.push_back(quote(
        "#setter <#ty as tessel::__tessel_internal_reexport::TesselFrom<#lifetime, #vty>>::tessel_from("
        "&other.#source)",
        {{"setter", f.field.setter()}, {"ty", f.field.ty()}, {"lifetime", lifetime},
         {"vty", f.kind.varule_ty()}, {"source", source}}));
  }
}

// ---- Encoder --------------------------------------------------------------

namespace {

// Passed to generate_per_field_offsets as the writer for a sized field. prev and size name
// constants for the field's start and width: if the twin's fields take 1 and 4 bytes, the second
// is written to `dst[1..5]`. copy_from_slice panics when the lengths differ, so size has to be
// that of the field's ULE type.
void write_sized_field(TokenStream& out, const FieldInfo& field, const Token& prev, const Token& size) {
  quote_into(
      out,
      "#[expect(clippy::indexing_slicing)] let out = &mut dst[#prev..#prev + #size]; "
      "let unaligned = tessel::ule::AsULE::to_unaligned(self.#accessor); "
      "let unaligned_slice = &[unaligned]; "
      "let src = <<#ty as tessel::ule::AsULE>::ULE as tessel::ule::ULE>::slice_as_bytes(unaligned_slice); "
      "out.copy_from_slice(src);",
      {{"prev", prev}, {"size", size}, {"accessor", field.accessor}, {"ty", field.ty()}});
}

// The generated encode_var_ule_as_slices panics with this text; the length and write methods are
// generated beside it to do the work.
TokenStream unreachable_msg() { return one(lit_str("other two methods implemented")); }

}  // namespace

// The encoded length is the sum of the sized ULE widths plus the tail. Widths of 1 and 4 with the
// 3-byte string "abc" as a lone tail make 8 bytes, with the tail starting at 5. A second impl for
// a reference to the struct forwards to the first.
TokenStream make_encode_impl(const Vec<FieldInfo>& sized_fields, const UnsizedFields& unsized,
                             const TokenStream& name, const TokenStream& ule_name,
                             const Opt<TokenStream>& generics, const ConstNames& names) {
  Vec<TokenStream> size_exprs;
  size_exprs.reserve(sized_fields.size());
  for (const FieldInfo& f : sized_fields) {
    // Each expression is followed by a `+` in the template, which is valid since the tail's length
    // comes after them. Without sized fields the tail's length stands alone.
    size_exprs.push_back(quote("::core::mem::size_of::<<#ty as tessel::ule::AsULE>::ULE>()", {{"ty", f.ty()}}));
  }
  // last_offset is where the sized part ends, so the tail is written from there to the end of dst.
  auto [offsets, last_offset] = generate_per_field_offsets(sized_fields, true, write_sized_field, names);
  const TokenStream gen = generics.value_or(TokenStream());
  return quote(
      "unsafe impl #generics tessel::ule::EncodeAsVarULE<#ule_name> for #name #generics { "
      "fn encode_var_ule_as_slices<R>(&self, cb: impl FnOnce(&[&[u8]]) -> R) -> R { unreachable!(#msg) } "
      "fn encode_var_ule_len(&self) -> usize { #(#size_exprs +)* #encode_len } "
      "fn encode_var_ule_write(&self, mut dst: &mut [u8]) { "
      "debug_assert_eq!(self.encode_var_ule_len(), dst.len()); "
      "#offsets "
      "#[expect(clippy::indexing_slicing)] let out = &mut dst[#last_offset..]; "
      "#encode_write } } "
      "unsafe impl #generics tessel::ule::EncodeAsVarULE<#ule_name> for &'_ #name #generics { "
      "fn encode_var_ule_as_slices<R>(&self, cb: impl FnOnce(&[&[u8]]) -> R) -> R { unreachable!(#msg) } "
      "fn encode_var_ule_len(&self) -> usize { (**self).encode_var_ule_len() } "
      "fn encode_var_ule_write(&self, mut dst: &mut [u8]) { (**self).encode_var_ule_write(dst) } }",
      {{"generics", gen},
       {"ule_name", ule_name},
       {"name", name},
       {"msg", unreachable_msg()},
       {"size_exprs", size_exprs},
       {"encode_len", unsized.encode_len()},
       {"offsets", offsets},
       {"last_offset", last_offset},
       {"encode_write", unsized.encode_write(quote("out"))}});
}

// ---- Borrowing conversions ------------------------------------------------

TokenStream make_tessel_from_and_from_impl(const Vec<FieldInfo>& sized_fields, const UnsizedFields& unsized,
                                           const Item& item, const TokenStream& name, const TokenStream& ule_name,
                                           const Opt<TokenStream>& lifetime, SpanRange span,
                                           bool skip_from) {
  // This is no error, as encoding works without the conversion. But the generated Ord, Debug and
  // human-readable Serialize call tessel_from, so a struct with a String, Vec or Box field needs
  // its own TesselFrom impl or those options off.
  if (!unsized.has_tessel_from()) return TokenStream();
  // Reached, for example, by a `&'static str` field in a struct that declares no lifetime: the
  // field can borrow, but the impl has no lifetime parameter to name.
  if (!lifetime) return to_compile_error(error_at(span, "Can only generate TesselFrom impls for types with lifetimes"));
  Vec<TokenStream> setters;
  for (const FieldInfo& f : sized_fields) {
    setters.push_back(quote("#setter <#ty as tessel::ule::AsULE>::from_unaligned(other.#accessor)",
                            {{"setter", f.setter()}, {"ty", f.ty()}, {"accessor", f.accessor}}));
  }
  // The sized setters go in first. In a tuple struct the values are matched by position, and its
  // unsized fields are known to be last.
  unsized.push_tessel_from_setters(*lifetime, setters);
  // skip_from drops the From impl alone. TesselFrom stays, since the optional impls are built on
  // it.
  const TokenStream from_impl =
      skip_from ? TokenStream()
                : quote("impl <#lifetime> From<&#lifetime #ule_name> for #name<#lifetime> { "
                        "fn from(other: &#lifetime #ule_name) -> Self { "
                        "<Self as tessel::__tessel_internal_reexport::TesselFrom<#lifetime, #ule_name>>::tessel_from("
                        "other) } }",
                        {{"lifetime", *lifetime}, {"ule_name", ule_name}, {"name", name}});
  return quote(
      "impl <#lifetime> tessel::__tessel_internal_reexport::TesselFrom<#lifetime, #ule_name> for #name<#lifetime> { "
      "fn tessel_from(other: &#lifetime #ule_name) -> Self { Self #field_inits } } #from_impl",
      {{"lifetime", *lifetime},
       {"ule_name", ule_name},
       {"name", name},
       {"field_inits", wrap_field_inits(setters, item.fields)},
       {"from_impl", from_impl}});
}

// ---- Optional impls -------------------------------------------------------

namespace {

// The token fragments that the optional impls share, prepared once.
struct Names {
  TokenStream name;
  TokenStream ule_name;
  TokenStream tessel_from_path;
  TokenStream serde;
};

// The path leaves out the lifetimes of both the struct and TesselFrom, so Rust infers them at each
// call.
Names names_for(const TokenStream& name, const TokenStream& ule_name) {
  return Names{name, ule_name,
               quote("<#name as tessel::__tessel_internal_reexport::TesselFrom<#ule_name>>",
                     {{"name", name}, {"ule_name", ule_name}}),
               quote("tessel::__tessel_internal_reexport::serde")};
}

// Compares the encoded bytes, so the user's type needs no PartialEq and nothing is converted.
TokenStream eq_impls(const Names& n) {
  return quote(
      "impl core::cmp::PartialEq for #ule_name { fn eq(&self, other: &Self) -> bool { "
      "<Self as tessel::ule::VarULE>::as_bytes(&self) == <Self as tessel::ule::VarULE>::as_bytes(&other) } } "
      "impl core::cmp::Eq for #ule_name {}",
      {{"ule_name", n.ule_name}});
}

// Converts both sides and compares them as the user's type, whose Ord decides. Bytes would not do,
// as the twin may hold the fields in another order than the struct.
TokenStream ord_impls(const Names& n) {
  return quote(
      "impl core::cmp::PartialOrd for #ule_name { "
      "fn partial_cmp(&self, other: &Self) -> Option<core::cmp::Ordering> { Some(self.cmp(other)) } } "
      "impl core::cmp::Ord for #ule_name { fn cmp(&self, other: &Self) -> core::cmp::Ordering { "
      "let this = #tessel_from_path::tessel_from(self); "
      "let other = #tessel_from_path::tessel_from(other); "
      "<#name as core::cmp::Ord>::cmp(&this, &other) } }",
      {{"ule_name", n.ule_name}, {"tessel_from_path", n.tessel_from_path}, {"name", n.name}});
}

// Here the key or value is the twin itself, unlike in make_ule. It has no fixed size, so an owned
// one is boxed.
TokenStream map_impl(const Names& n) {
  return quote(
      "impl<'a> tessel::maps::TesselMapKV<'a> for #ule_name { "
      "type Container = tessel::VarTessel<'a, #ule_name>; type Slice = tessel::VarTesselSlice<#ule_name>; "
      "type GetType = #ule_name; type OwnedType = tessel::__tessel_internal_reexport::boxed::Box<#ule_name>; }",
      {{"ule_name", n.ule_name}});
}

// Readable formats such as JSON get the user's struct with its field names; binary ones get the
// twin's bytes unchanged. deserialize_impls must make the same choice, or the data would not read
// back.
TokenStream serialize_impl(const Names& n) {
  return quote(
      "impl #serde::Serialize for #ule_name { "
      "fn serialize<S>(&self, serializer: S) -> Result<S::Ok, S::Error> where S: #serde::Serializer { "
      "if serializer.is_human_readable() { "
      "let this = #tessel_from_path::tessel_from(self); "
      "<#name as #serde::Serialize>::serialize(&this, serializer) "
      "} else { serializer.serialize_bytes(tessel::ule::VarULE::as_bytes(self)) } } }",
      {{"serde", n.serde}, {"ule_name", n.ule_name}, {"tessel_from_path", n.tessel_from_path}, {"name", n.name}});
}

// Writes two impls. The boxed one reads the user's struct from a readable format and encodes it,
// and otherwise borrows the twin and copies it into a box. The borrowed one needs the bytes to
// exist in the input, so it refuses readable formats, and it validates them with parse_bytes
// before giving out a reference.
TokenStream deserialize_impls(const Names& n) {
  String not_zero_copy = "&";
  // The message is put together here because it goes into the output as one string literal: for a
  // twin named FooULE it begins with "&FooULE".
  for (const Token& t : n.ule_name) not_zero_copy += t.text;
  not_zero_copy += " can only deserialize in zero-copy ways";
  return quote(
      "impl<'de> #serde::Deserialize<'de> for tessel::__tessel_internal_reexport::boxed::Box<#ule_name> { "
      "fn deserialize<D>(deserializer: D) -> Result<Self, D::Error> where D: #serde::Deserializer<'de> { "
      "if deserializer.is_human_readable() { "
      "let this = <#name as #serde::Deserialize>::deserialize(deserializer)?; "
      "Ok(tessel::ule::encode_varule_to_box(&this)) "
      "} else { "
      "let deserialized = <&#ule_name>::deserialize(deserializer)?; "
      "Ok(tessel::ule::VarULE::to_boxed(deserialized)) } } } "
      "impl<'a, 'de: 'a> #serde::Deserialize<'de> for &'a #ule_name { "
      "fn deserialize<D>(deserializer: D) -> Result<Self, D::Error> where D: #serde::Deserializer<'de> { "
      "if !deserializer.is_human_readable() { "
      "let bytes = <&[u8]>::deserialize(deserializer)?; "
      "<#ule_name as tessel::ule::VarULE>::parse_bytes(bytes).map_err(#serde::de::Error::custom) "
      "} else { Err(#serde::de::Error::custom(#not_zero_copy)) } } }",
      {{"serde", n.serde}, {"ule_name", n.ule_name}, {"name", n.name},
       {"not_zero_copy", one(lit_str(not_zero_copy))}});
}

// Formats the converted struct, so the output looks like the user's type; that type must implement
// Debug and TesselFrom.
TokenStream debug_impl(const Names& n) {
  return quote(
      "impl core::fmt::Debug for #ule_name { "
      "fn fmt(&self, f: &mut core::fmt::Formatter) -> core::fmt::Result { "
      "let this = #tessel_from_path::tessel_from(self); "
      "<#name as core::fmt::Debug>::fmt(&this, f) } }",
      {{"ule_name", n.ule_name}, {"tessel_from_path", n.tessel_from_path}, {"name", n.name}});
}

// A value without a fixed size cannot be returned directly, so the copy is encoded into a box.
TokenStream to_owned_impl(const Names& n) {
  return quote(
      "impl tessel::__tessel_internal_reexport::borrow::ToOwned for #ule_name { "
      "type Owned = tessel::__tessel_internal_reexport::boxed::Box<Self>; "
      "fn to_owned(&self) -> Self::Owned { tessel::ule::encode_varule_to_box(self) } }",
      {{"ule_name", n.ule_name}});
}

// Hashes the same bytes that eq_impls compares, so equal twins have equal hashes.
TokenStream hash_impl(const Names& n) {
  return quote(
      "#[expect(clippy::derive_hash_xor_eq)] impl core::hash::Hash for #ule_name { "
      "fn hash<H>(&self, state: &mut H) where H: core::hash::Hasher { "
      "state.write(<#ule_name as tessel::ule::VarULE>::as_bytes(&self)); } }",
      {{"ule_name", n.ule_name}});
}

// The optional impls in their output order.
TokenStream optional_impls(const Names& n, const TesselAttrs& attrs) {
  TokenStream out;
  if (!attrs.skip_ord) out.append(ord_impls(n));
  // Equality has no switch: Ord requires Eq, and the hash is defined to match it.
  out.append(eq_impls(n));
  if (!attrs.skip_kv) out.append(map_impl(n));
  if (attrs.serialize) out.append(serialize_impl(n));
  if (attrs.deserialize) out.append(deserialize_impls(n));
  if (attrs.debug) out.append(debug_impl(n));
  if (!attrs.skip_toowned) out.append(to_owned_impl(n));
  if (attrs.hash) out.append(hash_impl(n));
  return out;
}

// ---- Driver ---------------------------------------------------------------

Error driver_error(SpanRange at, Str what) {
  // `what` completes the sentence, so it has to begin in lower case and read on from "a struct".
  return error_at(at, concat({"#[make_varule] must be applied to a struct ", what}));
}

// A field as it now stands, without the helper attributes taken off it.
SpanRange field_span(const Item& item, const Field& f) {
  // f.range still covers attributes that were taken off. Starting at the first one left, or behind
  // them all if none is, keeps the error from pointing at a removed attribute.
  const std::uint32_t first = f.attrs.empty() ? f.after_attrs : f.attrs.front().range.begin;
  return span_of(item, Range{first, f.range.end});
}

// The first `#[tessel::format]` attribute, the one whose argument is used.
Opt<SpanRange> format_attr_span(const Item& item) {
  // Has to run before extract_attributes_common, which takes the attribute away; the driver saves
  // the span for a later error.
  for (const Attribute& a : item.attrs) {
    if (a.path.size() == 2 && item.token(a.path[0]).is_ident("tessel") && item.token(a.path[1]).is_ident("format")) {
      return span_of(item, a.range);
    }
  }
  return kNoValue;
}

// The format lands in a type position of the twin, so it must be one type.
bool is_one_type(const TokenStream& tokens) {
  // The parser reads tokens out of an Item, so a throwaway one is filled with them. Empty input is
  // turned down first.
  if (tokens.empty()) return false;
  Item scratch;
  scratch.tokens = tokens;
  return parse_type(scratch, 0, static_cast<std::uint32_t>(tokens.size())).ok();
}

// Checks G and B; gives the struct's lifetime.
Result<Opt<TokenStream>> struct_lifetime(const Item& item) {
  // Stays empty for a struct without a lifetime, which is a valid result and not an error.
  // generics_refused has already ruled out a second one.
  Opt<TokenStream> lifetime;
  for (const GenericParam& p : item.generics.params) {
    if (p.kind != GenericParam::Kind::Lifetime) continue;
    // The colon is tested by itself because `'a:` with nothing after it is legal Rust and has no
    // bounds to find.
    if (p.colon || !p.bounds.empty()) {
      return error_at(generics_span(item), "#[make_varule] must be applied to a struct without lifetime bounds");
    }
    // A lifetime is two tokens, the apostrophe and the name, hence the range of 2.
    lifetime = tokens_of(item, Range{p.name, p.name + 2});
  }
  return lifetime;
}

// The twin is declared without parameters, so it could not carry a type or const parameter. A
// single lifetime is fine, because the twin holds the data itself.
bool generics_refused(const Item& item) {
  const Generics& g = item.generics;
  return g.count(GenericParam::Kind::Type) > 0 || g.count(GenericParam::Kind::Const) > 0 ||
         g.count(GenericParam::Kind::Lifetime) > 1;
}

// Rust allows a dynamically sized field only in last place, so the sized fields are listed first
// whatever the user's order: `{ name: Cow<'a, str>, id: u32 }` gives a twin with `id` before
// `name`.
TokenStream twin_definition(const Item& item, const TokenStream& ule_name, const Vec<FieldInfo>& sized,
                            const UnsizedFields& unsized) {
  Vec<TokenStream> decls = ule::make_ule_fields(sized);
  // For a packed tail in a tuple struct, visibility and setter are both empty and just the type is
  // written.
  decls.push_back(quote("#vis #setter #ty", {{"vis", unsized.varule_vis()},
                                              {"setter", unsized.varule_setter()},
                                              {"ty", unsized.varule_ty()}}));
  const String name = item.token(item.ident).text.str();
  const TokenStream doc = one(lit_str(concat({"[`VarULE`](tessel::ule::VarULE) type for [`", name, "`]. See [`", name,
                                              "`] for documentation."})));
  return quote("#[repr(#repr)] #[doc = #doc] #[allow(missing_docs)] #vis struct #ule_name #fields #semi",
               {{"repr", repr_for(item.fields)},
                {"doc", doc},
                {"vis", tokens_of(item, item.vis.range)},
                {"ule_name", ule_name},
                {"fields", wrap_field_inits(decls, item.fields)},
                {"semi", semi_for(item.fields)}});
}

// Field attributes, the split into sized and unsized fields, and the checks on it.
struct Split {
  // Both lists keep the order of the struct, and each entry remembers its original index.
  Vec<FieldInfo> sized;
  Vec<UnsizedField> unsized;
};

// Changes the item, taking the helper attributes off its fields, and must therefore run before the
// item is printed. Expects at least one field.
Result<Split> split_fields(Item& item) {
  Vec<Opt<Token>> customs;
  for (Field& f : item.fields.list) {
    // Extraction shortens the list when it finds a helper attribute, so a change in size shows
    // that the field was edited. This is recorded before the error check.
    const std::size_t before = f.attrs.size();
    auto custom = extract_field_attributes(f.attrs, item.tokens);
    if (f.attrs.size() != before) f.attrs_edited = true;
    if (!custom) return custom.error();
    // One entry per field, empty ones included, so that customs[i] belongs to list[i] below.
    customs.push_back(*custom);
  }
  // The macro sees the fields before `#[cfg]` removes any, so the twin would keep them.
  for (const Field& f : item.fields.list) {
    if (switched_by_cfg(f.attrs, item.tokens)) {
      return error_at(field_span(item, f), "#[make_varule] cannot be applied to structs whose fields are switched by #[cfg]");
    }
  }
  Split split;
  const auto& list = item.fields.list;
  for (std::size_t i = 0; i < list.size(); ++i) {
    // A failure is the test for a sized field, and its message is dropped: `u32` is not among the
    // known names, so it lands in the sized list.
    auto field = UnsizedField::new_(item, list[i], i, customs[i]);
    if (field) {
      split.unsized.push_back(move(*field));
    } else {
      split.sized.push_back(FieldInfo::new_for_field(item, list[i], i));
    }
  }
  // Nothing was recognised, so the last field is classified once more for its message. The same
  // input failed in the loop, so this attempt fails as well and error() may be read.
  if (split.unsized.empty()) {
    const auto again = UnsizedField::new_(item, list.back(), list.size() - 1, customs.back());
    return error_at(field_span(item, list.back()), again.error().message);
  }
  // With 4 fields of which 2 are unsized, the first unsized one must be at index 2; the one other
  // place left can then only hold the second. Named structs are exempt, as their fields are
  // matched by name.
  const FieldInfo& first = split.unsized.front().field;
  if (first.index != list.size() - split.unsized.size() && first.field->ident == kNone) {
    return error_at(field_span(item, *first.field),
                    "#[make_varule] requires its unsized fields to be at the end for tuple structs");
  }
  return split;
}

}  // namespace

TokenStream make_varule_impl(Token ule_name, Item item) {
  if (generics_refused(item)) {
    return to_compile_error(driver_error(generics_span(item),
                                         "without any type or const parameters and at most one lifetime"));
  }
  // Taken now because the next call removes the attribute from the item.
  const auto format_at = format_attr_span(item);
  auto attrs = extract_attributes_common(item.attrs, item.tokens, item_span(item), true);
  if (!attrs) return to_compile_error(attrs.error());
  auto lifetime = struct_lifetime(item);
  if (!lifetime) return to_compile_error(lifetime.error());
  const SpanRange span = item_span(item);
  if (item.kind != ItemKind::Struct) return to_compile_error(error_at(span, "#[make_varule] must be applied to a struct"));
  if (item.fields.list.empty()) return to_compile_error(driver_error(span, "with at least one field"));
  // The kind and the field count are checked before this, since split_fields reads the last field
  // without a test. From here on the unsized fields hold pointers to item.
  auto split = split_fields(item);
  if (!split) return to_compile_error(split.error());
  // The format goes into the twin as it stands, so a bad one would otherwise surface as an
  // internal error when the twin is parsed. It is checked even when a lone unsized field leaves it
  // unused.
  if (attrs->format && !is_one_type(*attrs->format)) {
    return to_compile_error(error_at(format_at.value_or(span),
                                     "#[tessel::format(..)] takes a type, such as tessel::vecs::Index32"));
  }

  const Vec<FieldInfo>& sized = split->sized;
  const UnsizedFields unsized = UnsizedFields::new_(move(split->unsized), attrs->format);
  const TokenStream name = ident_of(item);
  const TokenStream ule = one(ule_name);
  // varule::derive_impl and print_item take a parsed Item. A failure here lies in the generated
  // text, so it is thrown and not reported as the user's mistake.
  auto twin = parse_item(twin_definition(item, ule, sized, unsized));
  if (!twin) throw InternalError(concat({"the twin struct does not parse: ", twin.error().message}));
  // The same `<'a>` serves after `impl` and after the struct's name; without a lifetime both
  // places stay empty.
  const Opt<TokenStream> generics =
      *lifetime ? Opt<TokenStream>(quote("<#lifetime>", {{"lifetime", **lifetime}})) : kNoValue;

  // Each part is built at its own size and copied once into the output.
  Pieces out;
  out.parts.push_back(print_item(item));
  out.parts.push_back(print_item(*twin));
  if (auto getters = unsized.maybe_multi_getters()) {
    out.parts.push_back(quote("impl #ule_name { #getters }", {{"ule_name", ule}, {"getters", *getters}}));
  }
  out.parts.push_back(make_encode_impl(sized, unsized, name, ule, generics, ConstNames::for_item(item)));
  // May add an empty part, when a field owns its data.
  out.parts.push_back(
      make_tessel_from_and_from_impl(sized, unsized, item, name, ule, *lifetime, span, attrs->skip_from));
  // The validator is empty for a lone unsized field; for a packed tail it carries the checks that
  // the getters rely on.
  out.parts.push_back(varule::derive_impl(*twin, unsized.varule_validator()));
  out.parts.push_back(optional_impls(names_for(name, ule), *attrs));
  return out.joined();
}

}  // namespace tessel::make_varule
