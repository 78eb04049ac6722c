#!/usr/bin/env bash
# Runs every test suite: the C++ core's unit tests (three builds), then the Rust workspace
# (runtime, generated code against the real compiler, compile-fail tests),
# and ends with one line that totals them.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# The core's tests in three builds: the default (optimised, as the macro
# crate ships it), Debug (larger frames, assertions on) and Debug under
# AddressSanitizer + UndefinedBehaviorSanitizer.
core_suite() {
  local name=$1 dir=$2
  shift 2
  echo "== C++ core ($name) =="
  cmake -S tessel-derive/core -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" | tee -a "$log"
}
core_suite default tessel-derive/core/build
core_suite debug tessel-derive/core/build-debug -DCMAKE_BUILD_TYPE=Debug
core_suite sanitized tessel-derive/core/build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTESSEL_SANITIZE=ON

echo "== Rust =="
cargo test --workspace --locked 2>&1 | tee -a "$log"

# ctest: "100% tests passed, 0 tests failed out of 69"; cargo: "test result: ok. 7 passed; 0 failed; ..."
awk '
  /tests passed, [0-9]+ tests failed out of/ { for (i = 1; i <= NF; i++) if ($i == "out") { total = $(i + 2) } ; failed += $4; passed += total - $4 }
  /^test result:/ { for (i = 1; i <= NF; i++) { if ($i ~ /^passed;?$/) passed += $(i - 1); if ($i ~ /^failed;?$/) failed += $(i - 1) } }
  END { printf "tests: %d passed, %d failed\n", passed, failed }
' "$log"
