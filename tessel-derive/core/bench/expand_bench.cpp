// Times each macro on generated structs of growing size, to show that cost
// stays linear in the size of the item. Prints one line per case.
//
//   cmake --build tessel-derive/core/build --target expand_bench
//   tessel-derive/core/build/bench/expand_bench
#include <chrono>
#include <cstdio>
#include <string>

#include "lib.hpp"
#include "platform/lexer.hpp"

using namespace tessel;

namespace {

std::string named_struct(const char* attrs, std::size_t fields) {
  std::string s = std::string(attrs) + " pub struct Big { ";
  for (std::size_t i = 0; i < fields; ++i) {
    s += "pub f" + std::to_string(i) + ": " + (i % 3 == 0 ? "[u8; 4]" : i % 3 == 1 ? "u8" : "Inner") + ", ";
  }
  return s + "}";
}

std::string varule_struct(std::size_t fields) {
  std::string s = "#[repr(C, packed)] pub struct Big { ";
  for (std::size_t i = 0; i + 1 < fields; ++i) s += "f" + std::to_string(i) + ": u8, ";
  return s + "tail: str }";
}

// Sized and unsized fields interleaved: every third field is a string, every
// third a byte slice, so the tail holds two thirds of the fields.
std::string make_varule_struct(std::size_t fields) {
  std::string s = "#[tessel::derive(Debug, Hash, Serialize, Deserialize)] pub struct Big<'a> { ";
  for (std::size_t i = 0; i < fields; ++i) {
    s += "pub f" + std::to_string(i) + ": " + (i % 3 == 0 ? "u32" : i % 3 == 1 ? "Cow<'a, str>" : "&'a [u8]") + ", ";
  }
  return s + "}";
}

TokenStream lexed(const std::string& text, SpanId first) {
  auto ts = lex(text, LexOptions{first, true});
  if (!ts) {
    std::fprintf(stderr, "bench input does not lex: %s\n", ts.error().message.c_str());
    std::exit(1);
  }
  return std::move(*ts);
}

void time_case(const char* label, Macro m, const std::string& item_text, const std::string& attr_text) {
  const TokenStream item = lexed(item_text, 1);
  const TokenStream attr = lexed(attr_text, 1 + static_cast<SpanId>(item.size()));
  int rounds = 0;
  std::size_t out_tokens = 0;
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = std::chrono::duration<double>(0);
  while (rounds < 3 || elapsed.count() < 0.5) {
    {
      TextScope texts;  // as the bridge does per call
      out_tokens = expand(m, attr, item).size();
    }
    ++rounds;
    elapsed = std::chrono::steady_clock::now() - start;
  }
  std::printf("%-28s %8zu input tokens -> %9zu output tokens: %10.3f ms per expansion\n", label, item.size(),
              out_tokens, elapsed.count() * 1000.0 / rounds);
}

}  // namespace

int main() {
  for (std::size_t n : {10u, 100u, 1000u, 10000u}) {
    const std::string fields = std::to_string(n) + " fields";
    time_case(("derive(ULE), " + fields).c_str(), Macro::UleDerive, named_struct("#[repr(C, packed)]", n), "");
    time_case(("derive(VarULE), " + fields).c_str(), Macro::VarUleDerive, varule_struct(n), "");
    time_case(("make_ule, " + fields).c_str(), Macro::MakeUle, named_struct("", n), "BigULE");
    time_case(("make_varule, " + fields).c_str(), Macro::MakeVarule, make_varule_struct(n), "BigULE");
  }
}
