// Times each macro on generated items of growing size, to show that cost
// stays linear in the size of the item. Each size is expanded many times and
// the median time and page faults of one expansion are printed; the growth
// line compares the two largest sizes (linear cost grows by the same factor
// as the item).
//
// The instructions of each expansion (user space, where Linux offers the
// counter) are counted too, which the load of a shared machine does not move.
//
// Before each timed run the heap hands its free memory back to the kernel
// (malloc_trim), so that every run pays for the pages it touches, as in a
// compiler process that expands the item once. Otherwise small items would
// run in a heap kept warm by the runs before, while glibc gives every block
// over its mmap threshold (32 MB at most) back at once: large outputs alone
// would pay their page faults, which reads as superlinear cost.
// `--warm-heap` skips the trimming, to see the cost without page faults.
//
//   cmake --build tessel-derive/core/build --target expand_bench
//   tessel-derive/core/build/bench/expand_bench [runs per size, default 9] [macro] [--warm-heap]
//
// A macro name runs only the cases whose label starts with it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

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

long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Hands the heap's free memory back to the kernel (glibc only).
void trim_heap() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// Instructions this process retires in user space: unlike time, the count
// does not move with the load of a shared machine. -1 where the kernel
// offers no such counter.
class InstructionCounter {
 public:
  InstructionCounter() {
#if defined(__linux__)
    perf_event_attr attr{};
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
#endif
  }
  ~InstructionCounter() {
#if defined(__linux__)
    if (fd_ >= 0) close(fd_);
#endif
  }
  InstructionCounter(const InstructionCounter&) = delete;
  InstructionCounter& operator=(const InstructionCounter&) = delete;

  long long read() const {
    long long value = -1;
#if defined(__linux__)
    if (fd_ < 0 || ::read(fd_, &value, sizeof value) != static_cast<ssize_t>(sizeof value)) return -1;
#endif
    return value;
  }

 private:
  int fd_ = -1;
};

const InstructionCounter& instructions() {
  static const InstructionCounter counter;
  return counter;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One size of a case: its input and the measurements of each run.
struct Sample {
  std::size_t n = 0;
  TokenStream item;
  TokenStream attr;
  std::size_t out_tokens = 0;
  std::vector<double> ms;
  std::vector<double> faults;
  std::vector<double> instrs;  // millions

  void run(Macro m, bool warm_heap) {
    if (!warm_heap) trim_heap();
    const long faults_before = minor_faults();
    const long long instrs_before = instructions().read();
    const TextScope texts;  // as the bridge does per call: texts released on return
    const auto start = std::chrono::steady_clock::now();
    const TokenStream out = expand(m, attr, item);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    instrs.push_back(static_cast<double>(instructions().read() - instrs_before) / 1e6);
    faults.push_back(static_cast<double>(minor_faults() - faults_before));
    out_tokens = out.size();
  }
};

// The sizes take turns, round after round, so that a change in the load of
// the machine touches all of them alike; small items run more often per
// round to be timed steadily. One unmeasured round comes first.
void run_case(const Case& c, int runs, bool warm_heap) {
  std::vector<Sample> samples;
  for (const std::size_t n : c.sizes) {
    Sample s;
    s.n = n;
    s.item = lexed(c.item(n), 1);
    s.attr = lexed(c.attr, 1 + static_cast<SpanId>(s.item.size()));
    samples.push_back(std::move(s));
  }
  for (int round = 0; round <= runs; ++round) {
    for (Sample& s : samples) {
      for (int k = 0; k < (s.n < 1000 ? 20 : 1); ++k) s.run(c.macro, warm_heap);
      if (round == 0) {
        s.ms.clear();
        s.faults.clear();
        s.instrs.clear();
      }
    }
  }
  std::vector<double> medians;
  std::vector<double> instr_medians;
  const bool counted = instructions().read() >= 0;
  for (const Sample& s : samples) {
    medians.push_back(median(s.ms));
    instr_medians.push_back(median(s.instrs));
    std::printf("%-13s %6zu %-8s %8zu input tokens -> %9zu output tokens: %10.3f ms, %7.0f page faults", c.label,
                s.n, c.unit, s.item.size(), s.out_tokens, medians.back(), median(s.faults));
    if (counted) std::printf(", %9.2f M instructions", instr_medians.back());
    std::printf("\n");
  }
  const std::size_t k = c.sizes.size();
  if (k < 2) return;
  std::printf("%-13s growth %zu -> %zu %s: x%.1f", c.label, c.sizes[k - 2], c.sizes[k - 1], c.unit,
              medians[k - 1] / medians[k - 2]);
  if (counted) std::printf(" in time, x%.2f in instructions", instr_medians[k - 1] / instr_medians[k - 2]);
  std::printf(" (linear: x%.1f)\n\n", static_cast<double>(c.sizes[k - 1]) / static_cast<double>(c.sizes[k - 2]));
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 9;
  std::string only;
  bool warm_heap = false;
  std::size_t only_size = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--warm-heap") {
      warm_heap = true;
    } else if (arg == "--size" && i + 1 < argc) {
      only_size = static_cast<std::size_t>(std::atol(argv[++i]));
    } else if (!arg.empty() && arg[0] >= '0' && arg[0] <= '9') {
      runs = std::max(1, std::atoi(argv[i]));
    } else {
      only = arg;
    }
  }
  const std::vector<std::size_t> fields = {10, 100, 1000, 10000};
  const Case cases[] = {
      {"derive(ULE)", "fields", Macro::UleDerive, ule_struct, "", fields},
      {"derive(VarULE)", "fields", Macro::VarUleDerive, varule_struct, "", fields},
      {"make_ule", "fields", Macro::MakeUle, plain_struct, "BigULE", fields},
      {"make_varule", "fields", Macro::MakeVarule, make_varule_struct, "BigULE", fields},
      {"make_ule enum", "variants", Macro::MakeUle, make_ule_enum, "BigULE", {2, 25, 250}},
  };
  std::printf("median of %d runs per size (x20 below 1000 fields), %s\n\n", runs,
              warm_heap ? "heap kept warm between runs" : "heap trimmed before each run");
  for (Case c : cases) {
    if (only_size != 0) {
      if (std::find(c.sizes.begin(), c.sizes.end(), only_size) == c.sizes.end()) continue;
      c.sizes = {only_size};
    }
    if (std::string_view(c.label).starts_with(only)) run_case(c, runs, warm_heap);
  }
}
