// Fuzz target: every macro on one input. The first byte picks how the rest
// becomes the input buffer of the bridge:
//   0: the bytes are the buffer itself (malformed buffers included);
//   1: Rust text, lexed (the item, then after a 0x01 byte the argument);
//   2, 3: a random well-formed item built from the bytes (item_generator).
// Whatever the bytes, the answer must be a valid output buffer and nothing
// may crash, hang or leak; a repeated call must give the same answer. For a
// generated item the answer must not be the core's internal error either.
// (Lexed text can hold what no compiler sends, such as identifiers that are
// not UTF-8, which the bridge rightly refuses.)
//
// Built as a libFuzzer target with -DTESSEL_FUZZ=ON (clang), and always as
// the plain driver `expand_replay` that runs the checked-in corpus.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "item_generator.hpp"
#include "lib.hpp"
#include "platform/bridge.hpp"
#include "platform/lexer.hpp"

using namespace tessel;

namespace {

struct Buffer {
  Vec<std::uint8_t> bytes;
  bool generated = false;
};

Buffer as_buffer(const std::uint8_t* data, std::size_t size) {
  const unsigned mode = size == 0 ? 0 : data[0] % 4;
  if (mode == 0) return {{data, data + size}, false};
  if (mode >= 2) {
    const fuzz::Generated g = fuzz::generate_item(data + 1, size - 1);
    return {bridge::encode_input(g.item, g.attr), true};
  }
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t split = text.find('\x01');
  auto item = lex(text.substr(0, split));
  auto attr = lex(split == std::string_view::npos ? "FooULE" : text.substr(split + 1));
  if (!item || !attr) return {{data, data + size}, false};
  return {bridge::encode_input(*item, *attr), false};
}

bool contains(const std::vector<std::uint8_t>& out, std::string_view what) {
  return std::search(out.begin(), out.end(), what.begin(), what.end()) != out.end();
}

std::vector<std::uint8_t> expand(std::uint32_t macro, const Buffer& input) {
  std::uint8_t* out = nullptr;
  std::size_t len = 0;
  if (tessel_core_expand(macro, input.bytes.data(), input.bytes.size(), &out, &len) != 0 || out == nullptr) {
    std::abort();
  }
  std::vector<std::uint8_t> answer(out, out + len);
  tessel_core_free(out, len);
  return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TextScope texts;  // the tokens lexed or generated for this input
  const Buffer input = as_buffer(data, size);
  // Calls keep no state: for one input in eight, a second call must give the same answer.
  const bool twice = size > 0 && data[0] % 8 == 7;
  for (std::uint32_t m = 0; m < 4; ++m) {
    const std::vector<std::uint8_t> answer = expand(m, input);
    if (input.generated && contains(answer, "internal error in tessel-derive")) std::abort();
    if (twice && expand(m, input) != answer) std::abort();
  }
  return 0;
}
