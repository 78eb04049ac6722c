// Parser of item definitions and of the attribute macros' argument.
#pragma once

#include "errors.hpp"
#include "syntax.hpp"
#include "tokens.hpp"

namespace tessel {

// Parses the whole stream as one struct, enum or union definition with its
// outer attributes, visibility, name, generics and body. Every token must be
// consumed. Never throws on any input; nesting too deep for the stack is
// reported as an error ("item is nested too deeply").
//
// Errors point at the offending token; at the end of a group they point at
// its closing delimiter, at the end of the stream at its last token (the call
// site for an empty stream). Streams whose groups do not match are refused
// before parsing. Invisible groups that `macro_rules!` captures leave are
// understood around a type (`$t:ty`), as a visibility (`$v:vis`, possibly
// empty), inside an attribute's brackets (`$m:meta`), as a trait bound
// (`$p:path`) and as a const generic argument (`$e:expr`).
Result<Item> parse_item(TokenStream tokens);

// Parses the tokens [from, to) of `item.tokens` as exactly one type (used by
// tests and by generators that read types back). Appends the nodes to
// `item.types` and returns the root's index.
Result<Index> parse_type(Item& item, std::uint32_t from, std::uint32_t to);

// The attribute macros' argument: exactly one identifier, not a keyword
// (raw identifiers are identifiers).
Result<Token> parse_ident_argument(const TokenStream& tokens);

// True for the words that `parse_ident_argument` refuses.
bool is_keyword(Str word);

}  // namespace tessel
