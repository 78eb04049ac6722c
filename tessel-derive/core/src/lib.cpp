/*
 * Takes one macro call, picks its generator by the table value and returns the tokens that replace
 * the call. The derives parse the item and hand it straight to their generator. The attribute
 * macros go through one shared template, which also reads the twin's name from the argument. Input
 * that does not parse comes back as a compile error in the tokens rather than as an exception.
 */
#include "lib.hpp"


#include "make_ule.hpp"
#include "make_varule.hpp"
#include "platform/errors.hpp"
#include "platform/parser.hpp"
#include "platform/quote.hpp"
#include "ule.hpp"
#include "varule.hpp"

namespace tessel {
namespace entry {

TokenStream ule_derive(TokenStream item) {
  auto parsed = parse_item(move(item));
  if (!parsed) return to_compile_error(parsed.error());
  return ule::derive_impl(*parsed);
}

TokenStream varule_derive(TokenStream item) {
  auto parsed = parse_item(move(item));
  if (!parsed) return to_compile_error(parsed.error());
  return varule::derive_impl(*parsed);
}

namespace {

// The attribute macros parse the item first, then the argument, and only
// then run their generator.
template <class Generator>
TokenStream attribute_macro(TokenStream attr, TokenStream item, Generator generate) {
  // The first failure returns, so a malformed item hides a malformed argument.
  auto parsed = parse_item(move(item));
  if (!parsed) return to_compile_error(parsed.error());
  auto name = parse_ident_argument(attr);
  if (!name) return to_compile_error(name.error());
  return generate(move(*name), move(*parsed));
}

}  // namespace

TokenStream make_ule(TokenStream attr, TokenStream item) {
  return attribute_macro(move(attr), move(item), make_ule::make_ule_impl);
}

TokenStream make_varule(TokenStream attr, TokenStream item) {
  return attribute_macro(move(attr), move(item), make_varule::make_varule_impl);
}

TokenStream misplaced_helper(Str name, TokenStream item) {
  // `format` is the one helper with a single owner; the message for the other two names both
  // attribute macros.
  const String owners = name == "format" ? "#[make_varule(..)]" : "#[make_ule(..)] and #[make_varule(..)]";
  TokenStream out = to_compile_error(error_at(kCallSite, concat({"#[tessel::", name, "(..)] is an option of ", owners,
                                                                     ": write it on the item, after that attribute"})));
  out.append(move(item));
  return out;
}

}  // namespace entry

TokenStream expand(Macro which, TokenStream attr, TokenStream item) {
  switch (which) {
    case Macro::UleDerive: return entry::ule_derive(move(item));
    case Macro::VarUleDerive: return entry::varule_derive(move(item));
    case Macro::MakeUle: return entry::make_ule(move(attr), move(item));
    case Macro::MakeVarule: return entry::make_varule(move(attr), move(item));
    case Macro::HelperDerive: return entry::misplaced_helper("derive", move(item));
    case Macro::HelperSkipDerive: return entry::misplaced_helper("skip_derive", move(item));
    case Macro::HelperFormat: return entry::misplaced_helper("format", move(item));
  }
  // The switch has no default, so a number cast to Macro that matches no enumerator, such as 7,
  // ends up here.
  throw InternalError("unknown macro");
}

}  // namespace tessel
