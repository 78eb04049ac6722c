/*
 * Sizes a token range first, then writes it through one TokenPrinter whose state carries across
 * tokens, so the write loop needs no bounds checks.
 */
#include "printer.hpp"

namespace tessel {

void print_append(Vec<std::uint8_t>& out, const TokenStream& ts, std::size_t from, std::size_t to) {
  if (to > ts.size()) to = ts.size();
  std::size_t room = 0;  // a token takes its text (or one character) and a blank
  for (std::size_t i = from; i < to; ++i) {
    const Token& t = ts[i];
    // An identifier `u8` counts 4 but prints at most 3 bytes, so the sum is an upper bound.
    room += 2 + (t.kind == Kind::Ident || t.kind == Kind::Literal ? t.text.size() : 0);
  }
  std::uint8_t* const start = out.room(room);
  std::uint8_t* at = start;
  TokenPrinter printer;
  for (std::size_t i = from; i < to; ++i) at = printer.put(at, ts[i]);
  // Counts only the bytes written, as blanks are often left out.
  out.grown_to(out.size() + static_cast<std::size_t>(at - start));
}

String print(const TokenStream& ts) { return print(ts, 0, ts.size()); }

String print(const TokenStream& ts, std::size_t from, std::size_t to) {
  Vec<std::uint8_t> bytes;
  print_append(bytes, ts, from, to);
  return String(Str(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace tessel
