// Times each macro on generated items of growing size, to show that cost
// stays linear in the size of the item. Each size is expanded many times and
// the median time of one expansion is printed; the growth line compares the
// two largest sizes (linear cost grows by the same factor as the item).
//
//   cmake --build tessel-derive/core/build --target expand_bench
//   tessel-derive/core/build/bench/expand_bench [runs per size, default 9] [macro]
//
// A second argument runs only the cases whose label starts with it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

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

std::string ule_struct(std::size_t fields) { return named_struct("#[repr(C, packed)]", fields); }
std::string plain_struct(std::size_t fields) { return named_struct("", fields); }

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

// Discriminants are bytes, so an enum has at most 256 variants.
std::string make_ule_enum(std::size_t variants) {
  std::string s = "#[tessel::derive(Debug, Hash)] #[repr(u8)] pub enum Big { ";
  for (std::size_t i = 0; i < variants; ++i) s += "V" + std::to_string(i) + " = " + std::to_string(i) + ", ";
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

struct Case {
  const char* label;
  const char* unit;  // "fields" or "variants"
  Macro macro;
  std::string (*item)(std::size_t);
  const char* attr;
  std::vector<std::size_t> sizes;
};

// Median time of one expansion in milliseconds, after one unmeasured run.
double median_ms(Macro m, const TokenStream& attr, const TokenStream& item, int runs, std::size_t& out_tokens) {
  out_tokens = expand(m, attr, item).size();
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    const TokenStream out = expand(m, attr, item);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void run_case(const Case& c, int runs) {
  std::vector<double> medians;
  for (const std::size_t n : c.sizes) {
    const TokenStream item = lexed(c.item(n), 1);
    const TokenStream attr = lexed(c.attr, 1 + static_cast<SpanId>(item.size()));
    std::size_t out_tokens = 0;
    // Small items run often enough to be timed steadily.
    const int these_runs = n < 1000 ? runs * 20 : runs;
    medians.push_back(median_ms(c.macro, attr, item, these_runs, out_tokens));
    std::printf("%-13s %6zu %-8s %8zu input tokens -> %9zu output tokens: %10.3f ms per expansion\n", c.label, n,
                c.unit, item.size(), out_tokens, medians.back());
  }
  const std::size_t k = c.sizes.size();
  std::printf("%-13s growth %zu -> %zu %s: x%.1f (linear: x%.1f)\n\n", c.label, c.sizes[k - 2], c.sizes[k - 1],
              c.unit, medians[k - 1] / medians[k - 2],
              static_cast<double>(c.sizes[k - 1]) / static_cast<double>(c.sizes[k - 2]));
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const std::vector<std::size_t> fields = {10, 100, 1000, 10000};
  const Case cases[] = {
      {"derive(ULE)", "fields", Macro::UleDerive, ule_struct, "", fields},
      {"derive(VarULE)", "fields", Macro::VarUleDerive, varule_struct, "", fields},
      {"make_ule", "fields", Macro::MakeUle, plain_struct, "BigULE", fields},
      {"make_varule", "fields", Macro::MakeVarule, make_varule_struct, "BigULE", fields},
      {"make_ule enum", "variants", Macro::MakeUle, make_ule_enum, "BigULE", {2, 25, 250}},
  };
  std::printf("median of %d runs per size (x20 below 1000)\n\n", runs);
  const std::string only = argc > 2 ? argv[2] : "";
  for (const Case& c : cases) {
    if (std::string_view(c.label).starts_with(only)) run_case(c, runs);
  }
}
