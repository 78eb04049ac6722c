// #[make_ule(Name)]: the user's struct or enum, its twin `Name`, the `ULE`
// and `AsULE` impls and the optional impls.
#pragma once

#include "platform/syntax.hpp"
#include "platform/tokens.hpp"
#include "utils.hpp"

namespace tessel::make_ule {

TokenStream make_ule_impl(Token ule_name, Item item);

// The output after the user's item, in parts that the caller joins once; an
// error is a single part.
Pieces make_ule_struct_impl(const Token& name, const Token& ule_name, const Item& item, const Fields& struct_data,
                            const TesselAttrs& attrs);
Pieces make_ule_enum_impl(const Token& name, const Token& ule_name, const Item& item,
                          const Vec<Variant>& enum_data, const TesselAttrs& attrs);

}  // namespace tessel::make_ule
