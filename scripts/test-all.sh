#!/usr/bin/env bash
# Sets up what the suites need on a fresh Debian machine, then runs every suite: the
# C++ core's unit tests (three builds, and the fuzz corpus replayed), the Rust workspace
# (runtime, generated code against the real compiler, compile-fail tests), the runtime
# under valgrind, clippy pedantic and the docs, and ends with one line that totals the tests.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
log=$(mktemp)
trap 'rm -f "$log"' EXIT

echo "== Set-up =="
# Installs what the suites need where it can (Debian's packages, as root or through
# sudo; the clippy component through rustup) and names what is missing where it cannot.
cxx=${CXX:-c++}
cxx20_ok() {
  command -v "$cxx" >/dev/null &&
    printf '#include <span>\n#include <concepts>\nint main() { std::span<const int> s; return int(s.size()); }\n' |
    "$cxx" -std=c++20 -x c++ - -o /dev/null 2>/dev/null
}
packages=()
command -v cmake >/dev/null || packages+=(cmake)
command -v ninja >/dev/null || packages+=(ninja-build)
command -v valgrind >/dev/null || packages+=(valgrind)
cxx20_ok || { [ -z "${CXX:-}" ] && packages+=(g++); }
[ -f /usr/include/gtest/gtest.h ] || [ -f /usr/local/include/gtest/gtest.h ] || packages+=(libgtest-dev)
if [ ${#packages[@]} -gt 0 ]; then
  as_root=()
  [ "$(id -u)" = 0 ] || as_root=(sudo -n)
  if command -v apt-get >/dev/null && { [ ${#as_root[@]} = 0 ] || sudo -n true 2>/dev/null; }; then
    echo "installing ${packages[*]}"
    "${as_root[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
  else
    echo "missing: ${packages[*]} (Debian package names); install them, or run this script as root on Debian" >&2
    exit 1
  fi
fi
cxx20_ok || { echo "missing: a C++20 compiler (GCC 12 or Clang 15 or newer); set CXX to one" >&2; exit 1; }
command -v cargo >/dev/null || { echo "missing: cargo (install Rust with rustup)" >&2; exit 1; }
if ! cargo clippy -V >/dev/null 2>&1; then
  command -v rustup >/dev/null && rustup component add clippy
  cargo clippy -V >/dev/null 2>&1 || { echo "missing: clippy (rustup component add clippy)" >&2; exit 1; }
fi

# The core's tests in four builds: the default (optimised, as the macro
# crate ships it), Release (-O3, where the compilers' warnings differ), Debug
# (larger frames, assertions on) and Debug under AddressSanitizer +
# UndefinedBehaviorSanitizer.
core_suite() {
  local name=$1 dir=$2
  shift 2
  echo "== C++ core ($name) =="
  cmake -S tessel-derive/core -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" | tee -a "$log"
}
core_suite default tessel-derive/core/build
core_suite release tessel-derive/core/build-release -DCMAKE_BUILD_TYPE=Release
core_suite debug tessel-derive/core/build-debug -DCMAKE_BUILD_TYPE=Debug
core_suite sanitized tessel-derive/core/build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTESSEL_SANITIZE=ON

echo "== Rust =="
cargo test --workspace --locked 2>&1 | tee -a "$log"

echo "== Clippy and docs =="
cargo clippy --workspace --all-targets --all-features --locked -- -D warnings -W clippy::pedantic
RUSTDOCFLAGS="-D warnings" cargo doc --workspace --all-features --no-deps --locked

# The runtime's unit and property tests under valgrind, with fewer property cases.
# Not added to the totals below: the same tests ran above.
echo "== Runtime under valgrind =="
PROPTEST_CASES=16 cargo test -p tessel --lib --all-features --locked \
  --config "target.'cfg(all())'.runner = ['valgrind', '--error-exitcode=1', '-q']" 2>&1 | tail -n 3

# ctest: "100% tests passed, 0 tests failed out of 69"; cargo: "test result: ok. 7 passed; 0 failed; ..."
awk '
  /tests passed, [0-9]+ tests failed out of/ { for (i = 1; i <= NF; i++) if ($i == "out") { total = $(i + 2) } ; failed += $4; passed += total - $4 }
  /^test result:/ { for (i = 1; i <= NF; i++) { if ($i ~ /^passed;?$/) passed += $(i - 1); if ($i ~ /^failed;?$/) failed += $(i - 1) } }
  END { printf "tests: %d passed, %d failed\n", passed, failed }
' "$log"
