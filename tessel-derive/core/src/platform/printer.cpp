#include "printer.hpp"

namespace tessel {

std::string print(const TokenStream& ts) { return print(ts, 0, ts.size()); }

std::string print(const TokenStream& ts, std::size_t from, std::size_t to) {
  std::string out;
  bool blank = false;  // a blank is due before the next token
  for (std::size_t i = from; i < to && i < ts.size(); ++i) {
    const Token& t = ts[i];
    if (t.kind == Kind::Open && t.delim == Delim::None) continue;  // invisible: content only
    if (t.kind == Kind::Close) {
      if (t.delim == Delim::Paren) out += ')';
      if (t.delim == Delim::Brace) out += '}';
      if (t.delim == Delim::Bracket) out += ']';
      blank = true;
      continue;
    }
    if (blank) out += ' ';
    switch (t.kind) {
      case Kind::Ident:
      case Kind::Literal:
        out += t.text;
        blank = true;
        break;
      case Kind::Punct:
        out += t.ch;
        blank = t.spacing == Spacing::Alone;
        break;
      case Kind::Open:
        if (t.delim == Delim::Paren) out += '(';
        if (t.delim == Delim::Brace) out += '{';
        if (t.delim == Delim::Bracket) out += '[';
        blank = false;
        break;
      case Kind::Close:
        break;
    }
  }
  return out;
}

}  // namespace tessel
