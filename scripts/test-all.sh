#!/usr/bin/env bash
# Runs every test suite: the C++ core's unit tests, then the Rust workspace
# (runtime, generated code against the real compiler, compile-fail tests).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)

echo "== C++ core =="
cmake -S tessel-derive/core -B tessel-derive/core/build -G Ninja >/dev/null
cmake --build tessel-derive/core/build -j "$jobs"
ctest --test-dir tessel-derive/core/build --output-on-failure -j "$jobs"

echo "== Rust =="
cargo test --workspace --locked
