// The four entry points of the macro table and the dispatcher the bridge calls.
#pragma once

#include <cstdint>

#include "platform/tokens.hpp"

namespace tessel {

// Order of the exported macro table. The last three are the helper attributes
// `#[tessel::derive]`, `#[tessel::skip_derive]` and `#[tessel::format]` met
// where no attribute macro of ours has taken them off the item.
enum class Macro : std::uint32_t {
  UleDerive = 0,
  VarUleDerive = 1,
  MakeUle = 2,
  MakeVarule = 3,
  HelperDerive = 4,
  HelperSkipDerive = 5,
  HelperFormat = 6,
};

namespace entry {
TokenStream ule_derive(TokenStream item);
TokenStream varule_derive(TokenStream item);
TokenStream make_ule(TokenStream attr, TokenStream item);
TokenStream make_varule(TokenStream attr, TokenStream item);
// A helper attribute (`derive`, `skip_derive` or `format`) out of place: a
// compile error that says where it belongs, followed by the item as it came,
// so that nothing else fails for its absence.
TokenStream misplaced_helper(Str name, TokenStream item);
}  // namespace entry

// Runs one macro; `attr` is empty for the derives. May throw InternalError or
// std::bad_alloc, which the bridge turns into a compile error.
TokenStream expand(Macro which, TokenStream attr, TokenStream item);

}  // namespace tessel
