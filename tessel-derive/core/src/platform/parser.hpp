// Parser of item definitions and of the attribute macros' argument.
#pragma once

#include "errors.hpp"
#include "syntax.hpp"
#include "tokens.hpp"

namespace tessel {

// Parses the whole stream as one struct, enum or union definition with its
// outer attributes, visibility, name, generics and body. Every token must be
// consumed. Never throws on any input; nesting too deep for the stack is
// reported as an error.
Result<Item> parse_item(TokenStream tokens);

// Parses a standalone type (used by tests and by generators that read types
// back). Fills `item.types` with the nodes and returns the root's index.
Result<Index> parse_type(Item& item, std::uint32_t from, std::uint32_t to);

// The attribute macros' argument: exactly one identifier, not a keyword
// (raw identifiers are identifiers).
Result<Token> parse_ident_argument(const TokenStream& tokens);

// True for the words that `parse_ident_argument` refuses.
bool is_keyword(std::string_view word);

}  // namespace tessel
