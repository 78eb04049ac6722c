// Printer: tokens back to text.
#pragma once

#include <string>

#include "tokens.hpp"

namespace tessel {

// Prints tokens separated by single blanks, except after joint punctuation;
// group delimiters hug their content ("(a , b)"). Invisible groups print
// their content only. Lexing the text gives the same tokens back (spans
// aside) for any stream without invisible groups.
std::string print(const TokenStream& ts);
std::string print(const TokenStream& ts, std::size_t from, std::size_t to);

}  // namespace tessel
