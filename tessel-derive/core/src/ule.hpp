// derive(ULE), and the ULE field code that the other generators reuse.
#pragma once


#include "platform/syntax.hpp"
#include "platform/tokens.hpp"
#include "utils.hpp"

namespace tessel::ule {

// The `ULE` impl for a packed or transparent struct, or a compile error.
TokenStream derive_impl(const Item& item);

// Validation of the fields laid out from offset 0 of a slice named `bytes`,
// and the constant holding the offset past the last field.
Pair<TokenStream, Token> generate_ule_validators(const Vec<FieldInfo>& fields,
                                                       const ConstNames& names = {});

// Twin field declarations: "#vis #setter <#ty as tessel::ule::AsULE>::ULE".
Vec<TokenStream> make_ule_fields(const Vec<FieldInfo>& fields);

}  // namespace tessel::ule
