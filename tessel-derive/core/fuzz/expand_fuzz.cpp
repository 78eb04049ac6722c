// Fuzz target: arbitrary bytes as an input buffer of the bridge, run through
// every macro. Whatever the bytes, the answer must be a valid output buffer
// and nothing may crash, hang or leak.
//
//   cmake -S tessel-derive/core -B build-fuzz -DTESSEL_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++
//   cmake --build build-fuzz --target expand_fuzz && build-fuzz/fuzz/expand_fuzz -max_total_time=60
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "lib.hpp"
#include "platform/bridge.hpp"
#include "platform/lexer.hpp"

using namespace tessel;

namespace {

// Most random bytes are refused as malformed buffers; treating half of the
// inputs as Rust text gets far more of them into the parser and generators.
std::vector<std::uint8_t> as_buffer(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || data[0] % 2 == 0) return {data, data + size};
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t split = text.find('\x01');
  auto item = lex(text.substr(0, split));
  auto attr = lex(split == std::string_view::npos ? "FooULE" : text.substr(split + 1));
  if (!item || !attr) return {data, data + size};
  return bridge::encode_input(*item, *attr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> input = as_buffer(data, size);
  for (std::uint32_t m = 0; m < 4; ++m) {
    std::uint8_t* out = nullptr;
    std::size_t len = 0;
    if (tessel_core_expand(m, input.data(), input.size(), &out, &len) != 0 || out == nullptr) std::abort();
    tessel_core_free(out, len);
  }
  return 0;
}
