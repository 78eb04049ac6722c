// The C boundary between the Rust shim and the core.
//
// The shim flattens the compiler's token streams into one input buffer, calls
// `tessel_core_expand`, and rebuilds the compiler's tokens from the output
// buffer. All numbers are little-endian; `u32` is 4 bytes, `u8` one.
//
// Input buffer
//   u32 item_len               byte length of the item section that follows
//   item section               the annotated item's tokens
//   attr section               the attribute argument's tokens (rest of the buffer)
//
// Each section is a sequence of tokens in pre-order; every token starts with
// a tag byte:
//   0 Ident    u32 len, len bytes of UTF-8 text (`r#` prefix when raw)
//   1 Punct    u8 char (ASCII), u8 spacing (0 alone, 1 joint)
//   2 Literal  u32 len, len bytes of UTF-8 text
//   3 Open     u8 delimiter (0 paren, 1 brace, 2 bracket, 3 none)
//   4 Close    closes the innermost open group of its section
// Tokens are numbered across both sections, item first, counting every tag
// including Close. Token i gets origin i and span handle i + 1; span handle 0
// is the macro call site. An Open's span is the group's whole span, a Close's
// span the group's closing delimiter.
//
// Output buffer: a sequence of operations, each starting with an op byte:
//   0 ORIG     u32 index     hand back the compiler's token tree number
//                            `index` (a whole group for an Open); this is
//                            its last use, so the shim moves it out
//   7 COPY     u32 index     the same, for a tree handed back again later:
//                            the shim clones it
//   1 TEXT     u32 len, text new call-site tokens as source text, to be
//                            lexed by the compiler in one go
//   2 IDENT    u32 span, u32 len, text
//   3 PUNCT    u8 char, u8 spacing, u32 span
//   4 LITERAL  u32 span, u32 len, text
//   5 OPEN     u8 delimiter, u32 span   starts a group
//   6 CLOSE    ends the innermost group started by OPEN
// A TEXT run holds whole token trees only, never an invisible group, and
// never ends with joint punctuation (the joint character would lose its
// partner at the end of the text). The compiler lexes text faster than it
// takes in trees one by one, and the shim, built without optimisation in
// users' dev builds, does no work per token of a TEXT run; but each run costs
// a call (and a level mixing text with trees one more to join them). Lexing
// all runs in one call, each in a group of its own, and taking the runs out
// of the groups would cost two calls per run instead: measured, as fast, with
// a third more instructions. So a run of new call-site tokens goes as TEXT
// when it holds at least `kTextMinTokens` tokens (a group's delimiters count
// as two), and its tokens are built one by one otherwise. The shim builds
// identifiers, punctuation, decimal integers (unsuffixed, `u8` or `usize`:
// the ones generated code holds) and strings of plain printable ASCII without
// asking the compiler; each other literal and each non-empty group costs a
// call. A group's closing span is not sent: the compiler's API sets a new
// group's span as a whole.
//
// Both entry points catch everything: a failure anywhere becomes the compile
// error "internal error in tessel-derive: <what>" at the call site. They
// return 0 on success and nonzero only when not even that error could be
// allocated; `*output` is then null.
#pragma once

#include <cstddef>
#include <cstdint>

#include "errors.hpp"
#include "function_ref.hpp"
#include "tokens.hpp"

extern "C" {
int tessel_core_expand(std::uint32_t macro, const std::uint8_t* input, std::size_t input_len,
                       std::uint8_t** output, std::size_t* output_len) noexcept;
void tessel_core_free(std::uint8_t* output, std::size_t len) noexcept;
}

namespace tessel::bridge {

enum class Tag : std::uint8_t { Ident = 0, Punct = 1, Literal = 2, Open = 3, Close = 4 };
enum class Op : std::uint8_t { Orig = 0, Text = 1, Ident = 2, Punct = 3, Literal = 4, Open = 5, Close = 6, Copy = 7 };

// What the core may compare against: one entry per input token.
struct Original {
  Kind kind = Kind::Punct;
  Delim delim = Delim::None;
  Spacing spacing = Spacing::Alone;
  char ch = 0;
  std::uint32_t skip = 0;
  Str text;  // points into the input buffer
};

struct Input {
  TokenStream item;
  TokenStream attr;
  Vec<Original> table;
};

// Decodes an input buffer; a malformed one gives an error naming the fault.
// The table's texts view `bytes`, which must outlive it (a temporary buffer
// is refused); the tokens' texts are copies.
Result<Input> decode_input(Bytes bytes);
Result<Input> decode_input(Vec<std::uint8_t>&& bytes) = delete;

// Writes the input buffer for two streams, as the shim does (for tests,
// fuzzing and benchmarks).
Vec<std::uint8_t> encode_input(const TokenStream& item, const TokenStream& attr);

// Checks the core's answer and writes its output buffer. A token is handed
// back by ORIG only when it equals the compiler's token it names, span
// included (a group: with its whole content). Throws InternalError on an
// unbalanced stream, an invalid identifier or punctuation character, or a
// span handle outside the table.
// The fewest tokens that a call-site run must hold to go as TEXT (measured:
// shorter runs cost more as a call than as trees).
inline constexpr std::size_t kTextMinTokens = 8;

Vec<std::uint8_t> encode_output(const TokenStream& out, const Vec<Original>& table,
                                        std::size_t text_min_tokens = kTextMinTokens);

using Body = FunctionRef<TokenStream(TokenStream attr, TokenStream item)>;

// Decodes `input`, runs `body` on it and encodes the answer. Any failure on
// the way becomes the internal-error compile error; nullopt only when even
// that could not be built.
Opt<Vec<std::uint8_t>> run(Bytes input, const Body& body,
                                             std::size_t text_min_tokens = kTextMinTokens) noexcept;

// The internal-error compile error, encoded.
Vec<std::uint8_t> internal_error(Str what);

}  // namespace tessel::bridge
