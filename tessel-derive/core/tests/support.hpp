// Helpers shared by the core's tests: lexing inputs with distinct spans and
// comparing generated tokens with expected text token for token.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "lib.hpp"
#include "platform/lexer.hpp"
#include "platform/parser.hpp"
#include "platform/printer.hpp"

namespace tessel {

inline std::ostream& operator<<(std::ostream& os, Str s) { return os.write(s.data(), static_cast<std::streamsize>(s.size())); }
inline std::ostream& operator<<(std::ostream& os, const String& s) { return os << s.view(); }

}  // namespace tessel

namespace tessel::testing {

// Lexes `text` with span `first_span + i` for token i, as the bridge numbers
// the compiler's tokens. `«` and `»` delimit an invisible group, which has no
// text form, as a `macro_rules!` capture leaves it.
inline Result<TokenStream> lex_with_groups(Str text, SpanId first_span = 1) {
  std::string s;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 2) == "«") {
      s += " __open__ ";
      ++i;
    } else if (text.substr(i, 2) == "»") {
      s += " __close__ ";
      ++i;
    } else {
      s += text[i];
    }
  }
  auto lexed = lex(s, LexOptions{first_span, true});
  if (!lexed) return lexed.error();
  TokenStream out;
  std::vector<std::size_t> open;
  for (const Token& t : *lexed) {
    if (t.is_ident("__open__")) {
      open.push_back(out.open(Delim::None, t.span));
    } else if (t.is_ident("__close__") || t.kind == Kind::Close) {
      out.close(open.back(), t.span);
      open.pop_back();
    } else if (t.kind == Kind::Open) {
      open.push_back(out.open(t.delim, t.span));
    } else {
      out.push(t);
    }
  }
  return out;
}

// Tokens of user input (see `lex_with_groups`).
inline TokenStream input(Str text, SpanId first_span = 1) {
  auto lexed = lex_with_groups(text, first_span);
  if (!lexed) throw std::runtime_error("test input does not lex: " + lexed.error().message);
  return std::move(*lexed);
}

inline Item parse(Str text) {
  auto item = parse_item(input(text));
  if (!item) throw std::runtime_error("test input does not parse: " + item.error().message);
  return std::move(*item);
}

struct Expected {
  TokenStream tokens;
  std::vector<bool> user;  // per token: carries a span from the input
};

// Expected output text. A `$` before a token says that the token keeps a span
// of the user's input (before a lifetime, both of its tokens); every other
// token must carry the call site. Like a
// template's `#`, the marker does not join the template's punctuation before
// it.
inline Expected expected(Str text) {
  auto lexed = lex(text);
  if (!lexed) throw std::runtime_error("expected text does not lex: " + lexed.error().message);
  Expected out;
  std::vector<std::size_t> open;
  std::vector<bool> open_marks;
  bool mark = false;
  for (const Token& t : *lexed) {
    if (t.is_punct('$')) {
      // A template's punctuation before an interpolation stands alone; a
      // run of the user's own joint punctuation (`$:$:`) stays joint.
      if (!out.tokens.empty() && !out.user.back()) {
        Token& prev = out.tokens[out.tokens.size() - 1];
        if (prev.kind == Kind::Punct) prev.spacing = Spacing::Alone;
      }
      mark = true;
      continue;
    }
    if (t.kind == Kind::Open) {
      open.push_back(out.tokens.open(t.delim));
      open_marks.push_back(mark);
    } else if (t.kind == Kind::Close) {
      out.tokens.close(open.back());
      open.pop_back();
      mark = open_marks.back();  // a group from the input keeps both delimiters' spans
      open_marks.pop_back();
    } else {
      out.tokens.push(t);
    }
    out.user.push_back(mark);
    // `$'a` marks the whole lifetime: its quote and its name.
    mark = mark && t.is_punct('\'');
  }
  return out;
}

inline std::string describe(const Token& t) {
  std::string s;
  switch (t.kind) {
    case Kind::Ident: s = "ident `" + t.text + "`"; break;
    case Kind::Literal: s = "literal `" + t.text + "`"; break;
    case Kind::Punct: s = std::string("punct `") + t.ch + (t.spacing == Spacing::Joint ? "` joint" : "` alone"); break;
    case Kind::Open: s = "open " + std::to_string(static_cast<int>(t.delim)); break;
    case Kind::Close: s = "close " + std::to_string(static_cast<int>(t.delim)); break;
  }
  return s + (t.span == kCallSite ? " @call-site" : " @user");
}

inline bool same_token(const Token& a, const Token& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Kind::Ident:
    case Kind::Literal: return a.text == b.text;
    case Kind::Punct: return a.ch == b.ch && a.spacing == b.spacing;
    case Kind::Open:
    case Kind::Close: return a.delim == b.delim;
  }
  return false;
}

// Token-for-token comparison: kinds, texts, spacing, delimiters, and whether
// each token carries the call site or a span of the input.
inline ::testing::AssertionResult tokens_match(const TokenStream& actual, Str expected_text) {
  const Expected want = expected(expected_text);
  const std::size_t n = std::min(actual.size(), want.tokens.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Token& a = actual[i];
    const Token& b = want.tokens[i];
    const bool user_span = a.span != kCallSite;
    if (!same_token(a, b) || user_span != want.user[i]) {
      return ::testing::AssertionFailure()
             << "token " << i << ": got " << describe(a) << ", want " << describe(b)
             << (want.user[i] ? " @user" : "") << "\n  near: " << print(actual, i > 8 ? i - 8 : 0, i + 8)
             << "\n  whole output: " << print(actual);
    }
  }
  if (actual.size() != want.tokens.size()) {
    return ::testing::AssertionFailure() << "got " << actual.size() << " tokens, want " << want.tokens.size()
                                         << "\n  output: " << print(actual)
                                         << "\n  expected: " << print(want.tokens);
  }
  return ::testing::AssertionSuccess();
}

// The output must start with the user's item (less its helper attributes),
// token for token, every token with a span of the input; returns the rest.
inline TokenStream after_item(const TokenStream& out, Str item_text) {
  const TokenStream item = input(item_text);
  EXPECT_GE(out.size(), item.size());
  for (std::size_t i = 0; i < item.size() && i < out.size(); ++i) {
    EXPECT_TRUE(same_token(out[i], item[i]) && out[i].span != kCallSite)
        << "item token " << i << ": got " << describe(out[i]) << ", want " << describe(item[i]);
  }
  TokenStream rest;
  if (out.size() >= item.size()) rest.append(out, item.size(), out.size());
  return rest;
}

// Runs a macro on text as the bridge would hand it over.
inline TokenStream run(Macro m, Str item, Str attr = "") {
  return expand(m, input(attr, 100000), input(item));
}

}  // namespace tessel::testing
