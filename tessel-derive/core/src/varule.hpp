// derive(VarULE): the size constant and the `VarULE` impl of a struct whose
// last field is unsized.
#pragma once


#include "platform/opt.hpp"
#include "platform/syntax.hpp"
#include "platform/tokens.hpp"

namespace tessel::varule {

// `unsized_validator`, when given, replaces the default validation of the
// last field; it runs where `last_field_bytes` holds the bytes after the
// sized fields.
TokenStream derive_impl(const Item& item, const Opt<TokenStream>& unsized_validator = kNoValue);

}  // namespace tessel::varule
