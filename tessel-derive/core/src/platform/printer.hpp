// Printer: tokens back to text.
#pragma once


#include "tokens.hpp"

namespace tessel {

// Prints tokens separated by single blanks, leaving them out where tokens
// cannot merge: after joint punctuation, inside delimiters, before `,` `;`
// `:` that follow a word, and between `::` and a name ("f (a: u8, b::C)").
// Invisible groups print their content only. Lexing the text gives the same
// tokens back (spans aside) for any stream without invisible groups.
String print(const TokenStream& ts);
String print(const TokenStream& ts, std::size_t from, std::size_t to);

// Appends the same text to `out`, in one pass.
void print_append(Vec<std::uint8_t>& out, const TokenStream& ts, std::size_t from, std::size_t to);

}  // namespace tessel
