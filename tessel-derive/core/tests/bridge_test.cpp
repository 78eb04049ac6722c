// The C boundary: input decoding, output encoding and the internal-error path.
#include "platform/bridge.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/lexer.hpp"
#include "platform/quote.hpp"
#include "support.hpp"

namespace tessel::bridge {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies into a standard vector, so that tests can cut, patch and compare buffers with iterators
// and `==`.
Bytes std_bytes(const Vec<std::uint8_t>& v) { return Bytes(v.begin(), v.end()); }

TokenStream lexed(std::string_view text) {
  auto ts = lex(text);
  // A fixture that does not lex throws here, which fails the test with the lexer's message instead
  // of reading a result that holds no stream.
  if (!ts) throw std::runtime_error("fixture does not lex: " + ts.error().message);
  return *ts;
}

// Reads an output buffer back as one line per operation, the way the shim
// interprets it.
class OpReader {
 public:
  explicit OpReader(const Bytes& b) : b_(b) {}

  // Decodes until the buffer is used up. Lines are joined by newlines with none at the end, so an
  // empty buffer gives an empty string.
  std::string all() {
    std::string out;
    while (pos_ < b_.size()) out += (out.empty() ? "" : "\n") + next();
    return out;
  }

 private:
  // Only a reference: the buffer must outlive the reader. `ops` keeps to this by using the reader
  // up within one expression.
  const Bytes& b_;
  std::size_t pos_ = 0;

  // `at` throws past the end, so a truncated buffer fails the test instead of being read out of
  // bounds.
  std::uint8_t u8() { return b_.at(pos_++); }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    // The least significant byte comes first: the bytes 2, 1, 0, 0 read as 2 + 256 = 258.
    for (int k = 0; k < 4; ++k) v |= std::uint32_t{b_.at(pos_++)} << (8 * k);
    return v;
  }
  std::string text() {
    const std::uint32_t len = u32();
    // Compares the length with the bytes that remain rather than adding it to `pos_`, so a huge
    // length cannot wrap around.
    if (b_.size() - pos_ < len) throw std::runtime_error("text runs past the buffer");
    std::string s(b_.begin() + static_cast<std::ptrdiff_t>(pos_), b_.begin() + static_cast<std::ptrdiff_t>(pos_ + len));
    pos_ += len;
    return s;
  }
  // Codes 0 to 3 show as `(`, `{`, `[` and `~`, the last standing for an invisible group. The mask
  // keeps the index inside the string.
  static char delim(std::uint8_t d) { return "({[~"[d & 3]; }

  std::string next() {
    switch (static_cast<Op>(u8())) {
      case Op::Orig: return "ORIG " + std::to_string(u32());
      case Op::Copy: return "COPY " + std::to_string(u32());
      case Op::Text: return "TEXT " + text();
      case Op::Ident: {
        // The span precedes the text in the buffer. It is read into a local first because the
        // operands of a chain of `+` have no guaranteed evaluation order, and each read moves
        // `pos_`.
        const std::uint32_t span = u32();
        return "IDENT " + text() + " @" + std::to_string(span);
      }
      case Op::Punct: {
        const char ch = static_cast<char>(u8());
        const bool joint = u8() != 0;
        return std::string("PUNCT ") + ch + (joint ? " joint" : "") + " @" + std::to_string(u32());
      }
      case Op::Literal: {
        const std::uint32_t span = u32();
        return "LITERAL " + text() + " @" + std::to_string(span);
      }
      case Op::Open: {
        const char d = delim(u8());
        return std::string("OPEN ") + d + " @" + std::to_string(u32());
      }
      case Op::Close: return "CLOSE";
    }
    // Reached when the byte matches none of the cases above. The length of an unknown operation
    // cannot be known, so reading cannot go on.
    throw std::runtime_error("unknown op");
  }
};

std::string ops(const Bytes& b) { return OpReader(b).all(); }
// A run without an answer becomes a visible string, so the comparison fails with a readable
// difference instead of dereferencing nothing.
std::string ops(const Opt<Vec<std::uint8_t>>& b) { return b ? ops(std_bytes(*b)) : "<nothing>"; }

// The operations of `::core::compile_error! { "..." }`, all at the call site. They are expected
// one by one even where `text_min_tokens` is 0, so this answer does not go as TEXT. `what` is
// pasted in as it is; a caller whose message holds quotes must pass them already escaped.
std::string internal_error_ops(std::string_view what) {
  return "PUNCT : joint @0\nPUNCT : @0\nIDENT core @0\nPUNCT : joint @0\nPUNCT : @0\nIDENT compile_error @0\n"
         "PUNCT ! @0\nOPEN { @0\nLITERAL \"internal error in tessel-derive: " +
         std::string(what) + "\" @0\nCLOSE";
}

// Runs `body` on `item` (and `attr`) through the bridge. By default every run
// of new call-site trees goes as TEXT, to show how runs are cut.
std::string expand_with(std::string_view item, const Body& body, std::string_view attr = "",
                        std::size_t text_min_tokens = 0) {
  // The item comes first in the encoded input, but the body receives the attribute first and the
  // item second, hence the unnamed first parameter in many of the lambdas below.
  return ops(run(encode_input(lexed(item), lexed(attr)), body, text_min_tokens));
}

// Numbering runs on from the item into the attribute. The item has 11 tokens with origins 0 to 10,
// so `Name` gets origin 11. Spans are one higher than origins, here 12, because 0 is the call
// site.
TEST(BridgeInput, DecodesBothSectionsWithGlobalNumbering) {
  const TokenStream item = lexed("struct S { a : [u8 ; 4] }");
  const TokenStream attr = lexed("Name < 'a >");
  const Bytes bytes = std_bytes(encode_input(item, attr));
  Result<Input> in = decode_input(bytes);
  ASSERT_TRUE(in) << in.error().message;
  ASSERT_EQ(in->item.size(), item.size());
  ASSERT_EQ(in->attr.size(), attr.size());
  ASSERT_EQ(in->table.size(), item.size() + attr.size());
  for (std::size_t i = 0; i < item.size() + attr.size(); ++i) {
    const bool in_item = i < item.size();
    const Token& want = in_item ? item[i] : attr[i - item.size()];
    const Token& got = in_item ? in->item[i] : in->attr[i - item.size()];
    SCOPED_TRACE(i);
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.text, want.text);
    EXPECT_EQ(got.ch, want.ch);
    EXPECT_EQ(got.spacing, want.spacing);
    EXPECT_EQ(got.delim, want.delim);
    EXPECT_EQ(got.skip, want.skip);
    EXPECT_EQ(got.origin, i);
    EXPECT_EQ(got.span, i + 1);
    // `skip` is compared with that of the separately lexed stream, so for attribute tokens it must
    // not be shifted by the item's length.
    EXPECT_EQ(in->table[i].skip, want.skip);
  }
}

TEST(BridgeInput, MalformedBuffersBecomeTheInternalError) {
  const Bytes good = std_bytes(encode_input(lexed("struct S { a : u8 }"), lexed("N")));
  Bytes bad_utf8 = std_bytes(encode_input(lexed("struct S"), {}));
  // The attribute is empty, so the last byte of the buffer belongs to the text of `S`. 0xFF cannot
  // occur in UTF-8.
  bad_utf8.back() = 0xFF;
  struct Case {
    const char* name;
    Bytes bytes;
    const char* fault;
  };
  // The first four bytes are the byte length of the item section, least significant first; what
  // follows that section is the attribute. Offsets in messages count from the start of the buffer,
  // so the first token is at byte 4. `{2, 0, 0, 0, 3, 0, 4}` puts the opening tag 3 with delimiter
  // 0 in the item and the closing tag 4 in the attribute, and a group may not span both.
  const std::vector<Case> cases = {
      {"empty", {}, "no header"},
      {"short header", {1, 0}, "no header"},
      {"item past the end", {9, 0, 0, 0, 4}, "item section too long"},
      {"truncated text", Bytes(good.begin(), good.end() - 3), "truncated token at byte"},
      {"truncated punct", {2, 0, 0, 0, 1, ':'}, "truncated token at byte 4"},
      {"unknown tag", {1, 0, 0, 0, 9}, "unknown tag 9 at byte 4"},
      {"close without open", {1, 0, 0, 0, 4}, "close without an open group at byte 4"},
      {"group left open", {2, 0, 0, 0, 3, 0}, "group not closed at the end of a section"},
      {"group open across sections", {2, 0, 0, 0, 3, 0, 4}, "group not closed"},
      {"bad delimiter", {2, 0, 0, 0, 3, 7, 4}, "invalid delimiter at byte 4"},
      {"bad punct", {3, 0, 0, 0, 1, 'x', 0}, "invalid punctuation character at byte 4"},
      {"bad spacing", {3, 0, 0, 0, 1, ':', 2}, "invalid spacing at byte 4"},
      {"bad utf-8", bad_utf8, "text is not UTF-8"},
  };
  // Decoding has to fail before the body runs. If it did not, the message would say `body ran` and
  // the search for the fault would fail.
  const Body never = [](TokenStream, TokenStream) -> TokenStream { throw std::logic_error("body ran"); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = ops(run(c.bytes, never));
    // The 150 characters end inside the fixed words at the start of the literal, so its closing
    // quote takes no part in the comparison. The next check looks for the fault itself.
    EXPECT_TRUE(got.starts_with(internal_error_ops("malformed input: ").substr(0, 150))) << got;
    EXPECT_NE(got.find(c.fault), std::string::npos) << got;
  }
}

TEST(BridgeOutput, HandsBackOriginalsAndPrintsNewTokens) {
  // struct S { a : [u8 ; 4] }: 0 struct, 1 S, 2 {, 3 a, 4 :, 5 [, 6 u8, 7 ;, 8 4, 9 ], 10 }
  const char* item = "struct S { a : [u8 ; 4] }";
  struct Case {
    const char* name;
    std::function<TokenStream(const TokenStream&)> make;
    const char* want;
  };
  // ORIG and COPY name a token by its number in the input, and naming an opening delimiter stands
  // for the whole group: `ORIG 2` covers tokens 2 to 10. Spans after `@` are token numbers plus
  // one.
  const std::vector<Case> cases = {
      {"the item unchanged", [](const TokenStream& it) { return it; }, "ORIG 0\nORIG 1\nORIG 2"},
      {"trees handed back again are copied until their last use",
       [](const TokenStream& it) {
         TokenStream name, out;
         name.append(it, 1, 2);
         // `S` and the braces each appear twice in the result. The first use is a COPY and the
         // last one an ORIG, so the original is given up only when nothing after it needs it.
         out.append(it);
         out.append(name);
         out.append(it, 2, it.size());
         return out;
       },
       "ORIG 0\nCOPY 1\nCOPY 2\nORIG 1\nORIG 2"},
      {"new tokens around an original leaf and group",
       [](const TokenStream& it) {
         TokenStream name, ty;
         name.append(it, 1, 2);
         // Tokens 5 to 9 are the complete group `[u8 ; 4]`, so one `ORIG 5` hands it back. The new
         // braces around it cannot be text, since they contain an original.
         ty.append(it, 5, 10);
         return quote("impl Tr for #name { type T = #ty ; fn f () { } }", {Var("name", name), Var("ty", ty)});
       },
       "TEXT impl Tr for\nORIG 1\nOPEN { @0\nTEXT type T =\nORIG 5\nTEXT ; fn f () {}\nCLOSE"},
      {"a renamed identifier keeps its span but not its origin",
       [](const TokenStream& it) {
         TokenStream out;
         Token t = it[1];
         // The token still carries origin 1, but its text no longer matches the input. Handing
         // back the original would lose the new name, so an identifier is built at span 2.
         t.text = Text("SULE");
         out.push(t);
         return out;
       },
       "IDENT SULE @2"},
      {"a respanned identifier",
       [](const TokenStream& it) {
         TokenStream out;
         Token t = it[1];
         // Span 4 belongs to token 3, the field name `a`. An original would bring its own span 2
         // with it, so the identifier has to be built anew.
         t.span = 4;
         out.push(t);
         return out;
       },
       "IDENT S @4"},
      {"a group with changed content is rebuilt around its unchanged parts",
       [](const TokenStream& it) {
         TokenStream out;
         out.append(it, 5, 10);
         // Index 3 of the copy is the literal `4`. The group's delimiters still name their
         // origins, but one changed leaf rules out `ORIG 5`; the untouched `u8` and `;` still go
         // back as originals.
         out[3] = make_literal("8");
         return out;
       },
       "OPEN [ @6\nORIG 6\nORIG 7\nTEXT 8\nCLOSE"},
      {"a group with a token removed",
       [](const TokenStream& it) {
         TokenStream out;
         const std::size_t g = out.open(Delim::Brace, it[2].span);
         // Both delimiters claim to be the original braces, while the type between them is gone.
         // The bridge must notice the shorter content, or the removed tokens would return with
         // `ORIG 2`.
         out[g].origin = it[2].origin;
         out.append(it, 3, 5);
         out.close(g, it[10].span);
         out[out.size() - 1].origin = it[10].origin;
         return out;
       },
       "OPEN { @3\nORIG 3\nORIG 4\nCLOSE"},
      {"an invisible call-site group is never text",
       [](const TokenStream&) {
         TokenStream out = quote("a");
         // A group without delimiters has no spelling in source text. It therefore ends the run
         // before it and needs its own OPEN and CLOSE, while its content may still be text.
         const std::size_t g = out.open(Delim::None);
         quote_into(out, "b (c)");
         out.close(g);
         quote_into(out, "d");
         return out;
       },
       "TEXT a\nOPEN ~ @0\nTEXT b (c)\nCLOSE\nTEXT d"},
      {"trailing joint punctuation leaves the text run",
       [](const TokenStream& it) {
         TokenStream out = quote("x +");
         // Text is parsed on its own and cannot say that its last mark is joined to a token
         // outside it. Joint marks at the end of a run are therefore sent singly, and `x +` before
         // them stays text.
         out.push_punct('\'', Spacing::Joint);
         out.append(it, 3, 4);
         out.push_punct(':', Spacing::Joint);
         out.push_punct(':', Spacing::Joint);
         out.append(it, 4, 5);
         // This pair ends in a mark that is not joint, so it can stay text, unlike the two joint
         // colons pushed above.
         out.push_op("::");
         return out;
       },
       "TEXT x +\nPUNCT ' joint @0\nORIG 3\nPUNCT : joint @0\nPUNCT : joint @0\nORIG 4\nTEXT ::"},
      {"user-spanned leaves without origin",
       [](const TokenStream&) {
         TokenStream out;
         // Text carries no spans, so leaves with a span other than 0 are sent one by one. The last
         // `=` has span 0 and goes as text.
         out.push_literal("1u8", 7);
         out.push_punct('=', Spacing::Joint, 5);
         out.push_punct('=', Spacing::Alone, 0);
         return out;
       },
       "LITERAL 1u8 @7\nPUNCT = joint @5\nTEXT ="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(expand_with(item, [&](TokenStream, TokenStream it) { return c.make(it); }), c.want);
  }
}

TEST(BridgeOutput, TextOnlyForRunsOfEnoughTokens) {
  const auto with = [](Template tokens) {
    // Unlike the other cases, this one passes the real minimum, so short runs are split into
    // single operations.
    return expand_with("struct S ;", [&](TokenStream, TokenStream it) { return quote(tokens, {{"s", one(it[1])}}); },
                       "", kTextMinTokens);
  };
  // Runs shorter than eight tokens between the item's tokens are built one by one.
  EXPECT_EQ(with("impl #s { }"), "IDENT impl @0\nORIG 1\nOPEN { @0\nCLOSE");
  // The original in the middle separates two runs of three tokens each. They are not added
  // together, and neither reaches the minimum.
  EXPECT_EQ(with("a :: #s :: b"), "IDENT a @0\nPUNCT : joint @0\nPUNCT : @0\nORIG 1\nPUNCT : joint @0\nPUNCT : @0\nIDENT b @0");
  EXPECT_EQ(with("#s f(x);"), "ORIG 1\nIDENT f @0\nOPEN ( @0\nIDENT x @0\nCLOSE\nPUNCT ; @0");
  // Eight tokens, a group's delimiters included, go as text.
  EXPECT_EQ(with("#s f(x, y, z);"), "ORIG 1\nTEXT f (x, y, z);");
  // Without an original the whole expansion is one run, here of 11 tokens counting both pairs of
  // parentheses.
  EXPECT_EQ(with("const X: () = f(1);"), "TEXT const X: () = f (1);");
}

TEST(BridgeOutput, AttributeTokensAreNumberedAfterTheItem) {
  const std::string got = expand_with(
      "struct S ;", [](TokenStream attr, TokenStream) { return attr; }, "Name");
  // `struct S ;` takes the numbers 0 to 2, so the only attribute token is number 3.
  EXPECT_EQ(got, "ORIG 3");
}

TEST(BridgeOutput, InvalidStreamsBecomeTheInternalError) {
  struct Case {
    const char* name;
    std::function<void(TokenStream&)> spoil;
    // The message as it arrives: bytes that are not UTF-8 show as `?`, so the identifier `a`
    // followed by 0xFF is reported as `a?`.
    const char* what;
  };
  const std::vector<Case> cases = {
      {"group left open", [](TokenStream& ts) { ts.open(Delim::Paren); }, "the expansion is not a balanced token stream"},
      {"blank in identifier", [](TokenStream& ts) { ts.push_ident("a b"); }, "invalid identifier `a b`"},
      {"digit first", [](TokenStream& ts) { ts.push_ident("1a"); }, "invalid identifier `1a`"},
      {"empty identifier", [](TokenStream& ts) { ts.push_ident(""); }, "invalid identifier ``"},
      {"raw self", [](TokenStream& ts) { ts.push_ident("r#self"); }, "invalid identifier `r#self`"},
      {"not UTF-8", [](TokenStream& ts) { ts.push_ident("a\xFF"); }, "invalid identifier `a?`"},
      {"letter as punctuation", [](TokenStream& ts) { ts.push_punct('x'); }, "invalid punctuation character"},
      {"empty literal", [](TokenStream& ts) { ts.push_literal(""); }, "invalid literal"},
      {"span outside the table", [](TokenStream& ts) { ts.push_ident("a", 99); }, "a token has an unknown span"},
      {"fault inside a group",
       [](TokenStream& ts) {
         const std::size_t g = ts.open(Delim::Brace);
         ts.push_ident("1a");
         ts.close(g);
       },
       "invalid identifier `1a`"},
      // Of several faults, the first in the stream is named.
      {"new token, then an open group",
       [](TokenStream& ts) {
         // The bad identifier comes before the group that is left open, so its message has to win
         // even though the missing close concerns the stream as a whole.
         ts.push_ident("1a");
         ts.open(Delim::Paren);
       },
       "invalid identifier `1a`"},
      {"new token, then an unknown span",
       [](TokenStream& ts) {
         ts.push_punct('x');
         ts.push_ident("a", 99);
       },
       "invalid punctuation character"},
      {"unknown span, then a new token",
       [](TokenStream& ts) {
         // The item has three tokens, so the known spans are 0 to 3 and 99 lies outside. It is
         // named before the empty literal that follows it.
         ts.push_ident("a", 99);
         ts.push_literal("");
       },
       "a token has an unknown span"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = expand_with("struct S ;", [&](TokenStream, TokenStream) {
      // The stream starts with a valid function, so the fault is not at its beginning. The
      // expected answer is the error alone: nothing of the valid part may be sent along with it.
      TokenStream ts = quote("fn ok () {}");
      c.spoil(ts);
      return ts;
    });
    EXPECT_EQ(got, internal_error_ops(c.what));
  }
}

TEST(BridgeOutput, NonAsciiAndRawIdentifiersAreSent) {
  const std::string got = expand_with("struct S ;", [](TokenStream, TokenStream) {
    TokenStream ts;
    ts.push_ident("größe", 1);
    ts.push_ident("r#type", 1);
    // Without a span this one is a call-site token and goes as text, whereas the two above carry
    // span 1 and need IDENT operations.
    ts.push_ident("r#über");
    return ts;
  });
  EXPECT_EQ(got, "IDENT größe @1\nIDENT r#type @1\nTEXT r#über");
}

TEST(BridgeRun, ExceptionsInTheCoreBecomeTheInternalError) {
  struct Case {
    const char* name;
    std::function<void()> fault;
    const char* what;
  };
  // The cases cover the project's own exception, `bad_alloc`, other standard exceptions and a
  // thrown `int`, which only a catch-all handler can take. Messages end up inside a string
  // literal, so quotes are escaped and the lone byte 0xC3 becomes `?`.
  const std::vector<Case> cases = {
      {"broken invariant", [] { throw InternalError("a group was closed twice"); }, "a group was closed twice"},
      {"out of memory", [] { throw std::bad_alloc(); }, "out of memory"},
      {"standard exception", [] { throw std::runtime_error("lost"); }, "lost"},
      {"message not UTF-8", [] { throw std::runtime_error("bad \xC3 byte"); }, "bad ? byte"},
      {"quote in message", [] { throw std::runtime_error("no \"x\""); }, "no \\\"x\\\""},
      {"anything else", [] { throw 42; }, "unknown exception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(expand_with("struct S ;", [&](TokenStream, TokenStream) -> TokenStream {
                c.fault();
                // Not reached, since each fault throws; it only gives the lambda a value to
                // return.
                return {};
              }),
              internal_error_ops(c.what));
  }
}

// Builds `depth` groups around one `x`, 2 * depth + 1 tokens in all. The open positions are kept
// in a vector and closed from the innermost outwards, so the helper itself does not recurse.
TokenStream nested(std::size_t depth, Delim d, SpanId span) {
  TokenStream ts;
  ts.reserve(2 * depth + 1);
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < depth; ++i) open.push_back(ts.open(d, span));
  ts.push_ident("x", span);
  for (; !open.empty(); open.pop_back()) ts.close(open.back(), span);
  return ts;
}

// At this depth, code that recursed once per group could exhaust the stack, so decoding, comparing
// and encoding are all put to the test here.
TEST(BridgeDepth, HundredThousandNestedGroups) {
  constexpr std::size_t kDepth = 100000;
  const Bytes input = std_bytes(encode_input(nested(kDepth, Delim::Paren, kCallSite), {}));

  // Unchanged: the outermost group goes back whole.
  EXPECT_EQ(ops(run(input, [](TokenStream, TokenStream item) { return item; })), "ORIG 0");

  // The innermost token changed: every group is rebuilt explicitly.
  const auto rebuilt = run(input, [](TokenStream, TokenStream item) {
    // The opening delimiters take indices 0 to kDepth - 1, so index kDepth is the `x`. Decoding
    // gave it a span of its own; setting the call site makes it differ from the input, and no
    // group around it can go back whole.
    item[kDepth].span = kCallSite;
    return item;
  });
  ASSERT_TRUE(rebuilt);
  const std::string got = ops(rebuilt);
  EXPECT_TRUE(got.starts_with("OPEN ( @1\nOPEN ( @2\n"));
  // The innermost group opens at index 99999 and so has span 100000.
  EXPECT_NE(got.find("OPEN ( @100000\nIDENT x @0\nCLOSE\nCLOSE\n"), std::string::npos);

  // New call-site groups: one text run; invisible ones: explicit ops.
  const auto text = run(input, [](TokenStream, TokenStream) { return nested(kDepth, Delim::Brace, kCallSite); });
  EXPECT_EQ(ops(text), "TEXT " + std::string(kDepth, '{') + "x" + std::string(kDepth, '}'));
  const auto invisible = run(input, [](TokenStream, TokenStream) { return nested(kDepth, Delim::None, kCallSite); });
  ASSERT_TRUE(invisible);
  // OPEN takes 6 bytes (operation, delimiter, four for the span) and CLOSE takes 1. The `x` takes
  // 1 + 4 + 4 + 1 for operation, span, length and text. Together that makes 700010 bytes.
  EXPECT_EQ(invisible->size(), kDepth * (6 + 1) + 1 + 4 + 4 + 1);
}

TEST(BridgeAbi, EntryPointAnswersEveryCall) {
  const Bytes input = std_bytes(encode_input(lexed("struct S ;"), {}));
  std::uint8_t* out = nullptr;
  std::size_t len = 0;
  // An unknown macro number still returns 0: the call has produced an answer, and the error is
  // inside it. The assertion also guards the reads of `out` below.
  ASSERT_EQ(tessel_core_expand(7, input.data(), input.size(), &out, &len), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(ops(Bytes(out, out + len)), internal_error_ops("unknown macro"));
  // The answer belongs to the caller until it is given back with the same length, so it is copied
  // and checked before this call.
  tessel_core_free(out, len);

  // A null input with a nonzero length must be answered as malformed input, not read.
  ASSERT_EQ(tessel_core_expand(0, nullptr, 5, &out, &len), 0);
  EXPECT_EQ(ops(Bytes(out, out + len)), internal_error_ops("malformed input: no buffer"));
  tessel_core_free(out, len);

  // With no place to store the answer's address, even an error expansion cannot be delivered, so
  // only here is the status nonzero.
  EXPECT_NE(tessel_core_expand(0, input.data(), input.size(), nullptr, &len), 0);
}

// Two marks agree when both the number of chunks and the use of the last one agree; a leftover
// text would change one or the other.
bool same_mark(TextArena::Mark a, TextArena::Mark b) { return a.chunks == b.chunks && a.used == b.used; }

// Texts made during a call are released when it returns, so thousands of
// calls hold no more memory than one; the cached templates' texts stay.
TEST(BridgeRun, CallsLeaveNoTextsBehind) {
  const Bytes input = std_bytes(encode_input(
      lexed("#[tessel::derive(Debug)] pub struct Rec<'a> { id: u32, name: Cow<'a, str> }"), lexed("RecULE")));
  const TextArena::Mark before = current_arena().mark();
  Bytes first;
  for (int round = 0; round < 3; ++round) {
    std::uint8_t* out = nullptr;
    std::size_t len = 0;
    ASSERT_EQ(tessel_core_expand(3, input.data(), input.size(), &out, &len), 0);
    const Bytes answer(out, out + len);
    tessel_core_free(out, len);
    // The first round counts too: whatever that call caches must not sit in the current arena, or
    // the mark would already have moved.
    EXPECT_TRUE(same_mark(current_arena().mark(), before)) << "round " << round;
    if (round == 0) first = answer;
    EXPECT_EQ(answer, first) << "round " << round;
  }
  // Many more texts than one chunk holds, made by the body.
  const auto many = [](TokenStream, TokenStream) {
    TokenStream out;
    for (int i = 0; i < 20000; ++i) out.push_ident("name_" + std::to_string(i));
    return out;
  };
  // The operations hold copies of the characters, so the answer stays readable after the run has
  // released the texts it was made from.
  const std::string answer = ops(run(input, many));
  // A run that long goes as one text; its last word is the last text made.
  EXPECT_EQ(answer.substr(answer.rfind(' ') + 1), "name_19999");
  EXPECT_TRUE(same_mark(current_arena().mark(), before));
  // The internal error that a failed call answers with is released too.
  const auto failing = [](TokenStream, TokenStream) -> TokenStream { throw InternalError("lost"); };
  EXPECT_EQ(ops(run(input, failing)), internal_error_ops("lost"));
  EXPECT_TRUE(same_mark(current_arena().mark(), before));
}

TEST(TextArena, ReleaseKeepsWhatCameBeforeTheMark) {
  TextArena arena;
  const Text kept = arena.store("kept");
  const TextArena::Mark m = arena.mark();
  // Stores 100000 characters after the mark, so the release has something substantial to undo.
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(arena.store(std::string(100, 'x')).size(), 100u);
  arena.release(m);
  EXPECT_TRUE(same_mark(arena.mark(), m));
  EXPECT_EQ(kept, "kept");
  // Shows that the space is used again: the new text lies directly behind `kept`. Its characters
  // start 4 + 4 = 8 bytes after those of `kept`, past that text and the four bytes of the new
  // length.
  EXPECT_EQ(arena.store("next").data(), kept.data() + kept.size() + 4);  // after the length
  EXPECT_TRUE(arena.store("").empty());
}

}  // namespace
}  // namespace tessel::bridge
