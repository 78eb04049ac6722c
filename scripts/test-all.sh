#!/usr/bin/env bash
# Runs every test suite: the C++ core's unit tests, then the Rust workspace
# (runtime, generated code against the real compiler, compile-fail tests),
# and ends with one line that totals them.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
log=$(mktemp)
trap 'rm -f "$log"' EXIT

echo "== C++ core =="
cmake -S tessel-derive/core -B tessel-derive/core/build -G Ninja >/dev/null
cmake --build tessel-derive/core/build -j "$jobs"
ctest --test-dir tessel-derive/core/build --output-on-failure -j "$jobs" | tee "$log"

echo "== Rust =="
cargo test --workspace --locked 2>&1 | tee -a "$log"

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
