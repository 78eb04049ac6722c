// #[make_varule(Name)]: the user's struct, its VarULE twin `Name` with
// getters and the `VarULE` impl, the encoder, the borrowing conversions back
// and the optional impls.
#pragma once


#include "platform/errors.hpp"
#include "platform/syntax.hpp"
#include "platform/tokens.hpp"
#include "utils.hpp"

namespace tessel::make_varule {

// Failures of the classification carry only a message; the driver decides
// where (and whether) to report it. Two messages are shared by several checks.
extern const String PATH_TYPE_IDENTITY_ERROR;
extern const String PATH_TYPE_GENERICS_ERROR;

// The VarULE type that a string or slice container holds: `str` or `[T]`.
struct OwnULETy {
  enum class Kind : std::uint8_t { Slice, Str };
  Kind kind = Kind::Str;
  const Item* item = nullptr;
  Index elem = kNone;  // Slice: the element type

  static Result<OwnULETy> new_(const Item& item, Index ty, Str context);
  TokenStream varule_ty() const;
};

// How one unsized field is declared, and so how it is stored and encoded.
struct UnsizedFieldKind {
  enum class Kind : std::uint8_t { Cow, VarTesselCow, Tessel, VarTessel, Custom, Growable, Boxed, Ref };
  Kind kind = Kind::Ref;
  const Item* item = nullptr;
  OwnULETy own;          // Cow, VarTesselCow, Growable, Boxed, Ref
  Index ty = kNone;      // Tessel, VarTessel: `T`; Custom: the field's path type
  Token custom;          // Custom: the identifier of `#[tessel::varule(V)]`

  static Result<UnsizedFieldKind> new_(const Item& item, Index ty, const Opt<Token>& custom);
  TokenStream varule_ty() const;
  TokenStream encodeable_ty() const;
  TokenStream encodeable_value(const TokenStream& value) const;
  bool has_tessel_from() const;
};

struct UnsizedField {
  UnsizedFieldKind kind;
  FieldInfo field;

  static Result<UnsizedField> new_(const Item& item, const Field& field, std::size_t index,
                                   const Opt<Token>& custom);
  Pair<TokenStream, TokenStream> encodeable_tokens() const;  // (type, value)
  TokenStream encode_func(Str method, const TokenStream& args) const;
};

// The unsized fields of one struct, in field order, and the index format of
// a tail that holds several of them.
struct UnsizedFields {
  Vec<UnsizedField> fields;
  TokenStream format_param;

  static UnsizedFields new_(Vec<UnsizedField> fields, Opt<TokenStream> format);

  // The twin's tail field.
  TokenStream varule_ty() const;
  TokenStream varule_vis() const;
  TokenStream varule_setter() const;
  TokenStream varule_accessor() const;

  // Getters and validation of a tail of several fields; none for one field.
  Opt<TokenStream> maybe_multi_getters() const;
  Opt<TokenStream> varule_validator() const;

  // Encoding of the whole unsized part.
  TokenStream encode_len() const;
  TokenStream encode_write(const TokenStream& out) const;

  bool has_tessel_from() const;
  void push_tessel_from_setters(const TokenStream& lifetime, Vec<TokenStream>& setters) const;
};

// The `EncodeAsVarULE` impls for the struct and for a reference to it.
TokenStream make_encode_impl(const Vec<FieldInfo>& sized_fields, const UnsizedFields& unsized,
                             const TokenStream& name, const TokenStream& ule_name,
                             const Opt<TokenStream>& generics, const ConstNames& names = {});

// `TesselFrom` and `From` from a borrowed twin; empty when a field owns its
// data, a compile error when the struct has no lifetime.
TokenStream make_tessel_from_and_from_impl(const Vec<FieldInfo>& sized_fields, const UnsizedFields& unsized,
                                           const Item& item, const TokenStream& name, const TokenStream& ule_name,
                                           const Opt<TokenStream>& lifetime, SpanRange span,
                                           bool skip_from);

TokenStream make_varule_impl(Token ule_name, Item item);

}  // namespace tessel::make_varule
