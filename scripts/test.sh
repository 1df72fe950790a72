#!/usr/bin/env bash
# The test command: installs what is needed, builds, and runs every test,
# once in the normal build and once under AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQZ_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The X window's tests grab real screens under Xvfb and can lose a race on
# a loaded machine: they are run apart and given a second chance.
for b in build build-asan; do
  echo "== tests ($b)"
  ctest --test-dir "$b" --output-on-failure -j "$jobs" -E '^XWindow\.'
  ctest --test-dir "$b" --output-on-failure -R '^XWindow\.' --repeat until-pass:2
done
