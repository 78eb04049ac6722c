// Lexer, printer, quoting and error tokens.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/errors.hpp"
#include "platform/printer.hpp"
#include "platform/quote.hpp"
#include "support.hpp"

namespace tessel::testing {
namespace {

// Gives each token a compact form, so that a whole lexing result compares as one string. A `j`
// marks joint punctuation. The four delimiter kinds all become `<` and `>`, so a test using this
// can't tell `(` from `[`; a real `<` shows as `P(<)`.
std::string kinds(const TokenStream& ts) {
  std::string s;
  for (const Token& t : ts) {
    switch (t.kind) {
      case Kind::Ident: s += "I(" + t.text + ")"; break;
      case Kind::Literal: s += "L(" + t.text + ")"; break;
      case Kind::Punct: s += std::string("P") + (t.spacing == Spacing::Joint ? "j" : "") + "(" + t.ch + ")"; break;
      case Kind::Open: s += "<"; break;
      case Kind::Close: s += ">"; break;
    }
  }
  return s;
}

TEST(Lexer, Tokens) {
  struct Case {
    const char* text;
    const char* tokens;
  };
  // Spacing and literal boundaries are the delicate parts. In `a::b` the first colon is joint and
  // the second alone, while `&` before a lifetime stays alone. `2.` keeps its dot, `0..5` gives it
  // up to the range, and `x.0.1` yields the single literal `0.1`.
  const Case cases[] = {
      {"a::b", "I(a)Pj(:)P(:)I(b)"},
      {"&'a mut T", "P(&)Pj(')I(a)I(mut)I(T)"},
      {"'x' b'y' '\\n' '\\''", "L('x')L(b'y')L('\\n')L('\\'')"},
      {"r#type r#\"a\"b\"# br\"x\" c\"y\" b\"z\" \"q\\\"\"", "I(r#type)L(r#\"a\"b\"#)L(br\"x\")L(c\"y\")L(b\"z\")L(\"q\\\"\")"},
      {"0x1Fu8 1_000 1.5e-3 1e3 2. 0..5 x.0.1 1.max(2)",
       "L(0x1Fu8)L(1_000)L(1.5e-3)L(1e3)L(2.)L(0)Pj(.)P(.)L(5)I(x)P(.)L(0.1)L(1)P(.)I(max)<L(2)>"},
      {"a->b => <<= ..= !=", "I(a)Pj(-)P(>)I(b)Pj(=)P(>)Pj(<)Pj(<)P(=)Pj(.)Pj(.)P(=)Pj(!)P(=)"},
      {"// line\n/* block /* nested */ */ x", "I(x)"},
      {"/// outer\n//! inner\n/** block */", "P(#)<I(doc)P(=)L(\" outer\")>Pj(#)P(!)<I(doc)P(=)L(\" inner\")>P(#)<I(doc)P(=)L(\" block \")>"},
      {"//// not doc\nx", "I(x)"},
      {"f(#x, #(y)*)", "I(f)<P(#)I(x)P(,)P(#)<I(y)>P(*)>"},
      {"<#ty as X>::Y", "P(<)P(#)I(ty)I(as)I(X)Pj(>)Pj(:)P(:)I(Y)"},
  };
  for (const Case& c : cases) {
    auto lexed = lex(c.text);
    ASSERT_TRUE(lexed.ok()) << c.text << ": " << lexed.error().message;
    EXPECT_EQ(kinds(*lexed), c.tokens) << c.text;
  }
}

TEST(Lexer, Rejects) {
  for (const char* text : {"(", ")", "(]", "\"open", "r#\"open\"", "/* open", "'", "\\", "a ` b"}) {
    EXPECT_FALSE(lex(text).ok()) << text;
  }
}

TEST(Lexer, NumberedSpansAndPrintRoundTrip) {
  const char* text =
      "#[derive(Clone)] pub(crate) struct S<'a, T: ?Sized + 'a, const N: usize = 3> where T: Fn(&'a u8) -> u8 "
      "{ pub a: &'a [T; N], b: <T as Tr<'a>>::X, c: (u8,), d: fn(u8) -> !, e: Vec<Vec<u8>> }";
  // The text holds no invisible-group marks, so `input` keeps the lexer's tokens one for one and
  // token i gets span 7 + i, closing delimiters included.
  const TokenStream ts = input(text, 7);
  for (std::size_t i = 0; i < ts.size(); ++i) EXPECT_EQ(ts[i].span, 7 + i);
  EXPECT_TRUE(ts.balanced());
  const TokenStream again = input(print(ts), 7);
  // Must stop the test on a mismatch, because the loop below indexes both streams with one
  // counter.
  ASSERT_EQ(again.size(), ts.size());
  for (std::size_t i = 0; i < ts.size(); ++i) {
    EXPECT_TRUE(same_token(again[i], ts[i]) && again[i].span == ts[i].span) << i << ": " << describe(ts[i]);
  }
}

TEST(Quote, InterpolationAndRepetition) {
  // Span 5 is not the call site, so the interpolated `Foo` matches `$Foo` below, while the
  // template's own tokens must carry the call site.
  const TokenStream name = input("Foo", 5);
  const Vec<TokenStream> items{quote("a"), quote("b :: c"), quote("d")};
  const Vec<TokenStream> none;
  EXPECT_TRUE(tokens_match(quote("struct #name;", {{"name", name}}), "struct $Foo;"));
  // The comma before `*` is a separator: three items give two commas, none trailing. In the next
  // template the `+` is inside the group instead, so it is repeated for each item.
  EXPECT_TRUE(tokens_match(quote("f(#(#items),*)", {{"items", items}}), "f(a, b::c, d)"));
  EXPECT_TRUE(tokens_match(quote("0 #(+ #items)*", {{"items", items}}), "0 + a + b::c + d"));
  // `items` sets the number of rounds; `name` is a single stream and is inserted whole in each of
  // them.
  EXPECT_TRUE(tokens_match(quote("[#(#items => #name),*]", {{"items", items}, {"name", name}}),
                           "[a => $Foo, b::c => $Foo, d => $Foo]"));
  EXPECT_TRUE(tokens_match(quote("0 #(+ #none)*;", {{"none", none}}), "0;"));
  // Punctuation written together is joint; `#` before an interpolation does not join.
  EXPECT_TRUE(tokens_match(quote("x::<#name>() -> < <#name>::T", {{"name", name}}), "x::<$Foo>() -> < <$Foo>::T"));
  // Tokens are `:`, `:`, `<`, `Foo`, so index 2 is the `<` that touches the `#`.
  const TokenStream ts = quote("::<#name", {{"name", name}});
  EXPECT_EQ(ts[2].spacing, Spacing::Alone);
  EXPECT_EQ(ts[0].spacing, Spacing::Joint);
}

TEST(Quote, TemplatesAreSharedButSpansBelongToEachExpansion) {
  const TokenStream name = input("Foo", 5);
  const TokenStream first = quote("impl #name { fn f() {} }", {{"name", name}}, 7);
  // Same text with another span: anything kept from the first expansion must not bring its 7
  // along. Token 1 is the interpolated `Foo`, which keeps its 5 both times.
  const TokenStream again = quote("impl #name { fn f() {} }", {{"name", name}}, 9);
  ASSERT_EQ(first.size(), again.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    const bool from_name = i == 1;
    EXPECT_EQ(first[i].span, from_name ? 5u : 7u) << i;
    EXPECT_EQ(again[i].span, from_name ? 5u : 9u) << i;
  }
}

// Template texts are literals: these are made at compile time, one per number
// ("fn t7(x: #ty) -> [u8; 7] {}").
template <int N>
struct NumberedTemplate {
  // Zero-filled because only a pointer is passed on, so the text needs its terminator. The longest
  // one used here, for 255, takes 31 of the 48 characters.
  static constexpr std::array<char, 48> text = [] {
    std::array<char, 48> s{};
    std::size_t at = 0;
    const auto put = [&](std::string_view part) {
      for (const char c : part) s[at++] = c;
    };
    const auto number = [&] {
      char digits[8] = {};
      int k = 0;
      // Collects digits from the last to the first, and the next loop writes them backwards: 120
      // is stored as 0, 2, 1. The `k == 0` test makes zero yield one digit.
      for (int v = N; k == 0 || v > 0; v /= 10) digits[k++] = static_cast<char>('0' + v % 10);
      while (k > 0) s[at++] = digits[--k];
    };
    put("fn t");
    number();
    put("(x: #ty) -> [u8; ");
    number();
    put("] {}");
    return s;
  }();
};

template <int... N>
constexpr std::array<Template, sizeof...(N)> numbered_templates(std::integer_sequence<int, N...>) {
  return {Template(NumberedTemplate<N>::text.data())...};
}

// Threads that lex the same new templates at once, in different orders, all
// get the expansions that one thread alone would.
TEST(Quote, TemplateCacheIsSharedByThreads) {
  constexpr int kTemplates = 256;  // a power of two, so that each odd step visits every template
  constexpr int kThreads = 8;
  static constexpr auto texts = numbered_templates(std::make_integer_sequence<int, kTemplates>());
  const TokenStream ty = input("Ty", 3);
  // Sized before any thread starts, and thread t writes only to row t, so the results need no
  // lock.
  std::vector<std::vector<std::string>> printed(kThreads, std::vector<std::string>(kTemplates));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is copied because the loop changes it; the rest is captured by reference and outlives
    // the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int k = 0; k < kTemplates; ++k) {
        // Thread 0 goes 0, 1, 2 and thread 1 goes 1, 4, 7. An odd step shares no factor with 256,
        // so no index repeats within the 256 rounds.
        const int i = (k * (2 * t + 1) + t) % kTemplates;
        printed[t][i] = print(quote(texts[i], {{"ty", ty}}));
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int i = 0; i < kTemplates; ++i) {
    const std::string want = "fn t" + std::to_string(i) + " (x: Ty) -> [u8; " + std::to_string(i) + "] {}";
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(printed[t][i], want) << "thread " << t << ", template " << i;
  }
}

TEST(Quote, TemplateMistakesAreInternalErrors) {
  const Vec<TokenStream> two{quote("a"), quote("b")};
  const Vec<TokenStream> three{quote("a"), quote("b"), quote("c")};
  // In order: an unbound name, a list used outside a repetition, lists of lengths 2 and 3 repeated
  // together, a group with neither a variable nor a `*`, and text that does not lex. Each throws,
  // unlike `lex`, which returns its error.
  EXPECT_THROW(quote("#missing"), InternalError);
  EXPECT_THROW(quote("#two", {{"two", two}}), InternalError);
  EXPECT_THROW(quote("#(#two #three)*", {{"two", two}, {"three", three}}), InternalError);
  EXPECT_THROW(quote("#(x)"), InternalError);
  EXPECT_THROW(quote("(unclosed"), InternalError);
}

TEST(Quote, Literals) {
  EXPECT_EQ(lit_suffixed(2, "u8").text, "2u8");
  EXPECT_EQ(lit_suffixed(18446744073709551615ull, "usize").text, "18446744073709551615usize");
  EXPECT_EQ(lit_unsuffixed(0).text, "0");
  EXPECT_EQ(lit_str("a\"b\\c\nd\x01").text, "\"a\\\"b\\\\c\\nd\\x01\"");
  EXPECT_EQ(lit_raw_str(" plain `x`").text, "r\" plain `x`\"");
  EXPECT_EQ(lit_raw_str("say \"hi\"").text, "r#\"say \"hi\"\"#");
  // The value contains `"#`, which would end a literal with one hash, so two are needed.
  EXPECT_EQ(lit_raw_str("\"#").text, "r##\"\"#\"##");
  for (const char* value : {"a\"b", " x", "\"#", "\\"}) {
    auto back = lex(lit_raw_str(value).text);
    ASSERT_TRUE(back.ok()) << value;
    EXPECT_EQ(back->size(), 1u) << value;
  }
}

TEST(Errors, CompileErrorSpansTheNode) {
  const Error e{"bad \"thing\"", 11, 19};
  const TokenStream ts = to_compile_error(e);
  EXPECT_EQ(print(ts), "::core::compile_error ! {\"bad \\\"thing\\\"\"}");
  // Seven tokens, since each `::` counts as two. The braces and the message make three more, so
  // one error gives ten tokens and two errors give twenty.
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(ts[i].span, 11u) << i;  // `::core::compile_error!`
  for (std::size_t i = 7; i < ts.size(); ++i) EXPECT_EQ(ts[i].span, 19u) << i;  // `{ "..." }`
  const TokenStream two = to_compile_errors({e, e});
  EXPECT_EQ(two.size(), 2 * ts.size());
}

}  // namespace
}  // namespace tessel::testing
