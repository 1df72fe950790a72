#!/usr/bin/env bash
# The test command: installs what is needed, builds (warnings are errors
# here), and runs every test, once in the normal build and once under
# AddressSanitizer and UBSan, then the fuzz targets under libFuzzer for a
# bounded time. Every test that uses the link finds ports of
# its own, so test runs of several clones, and a debugging session on the
# fixed ports, can share the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZ_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQZ_SANITIZE=ON -DQZ_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for b in build build-asan; do
  echo "== tests ($b)"
  ctest --test-dir "$b" --output-on-failure -j "$jobs"
done
# The fuzz targets under libFuzzer with AddressSanitizer and UBSan (a clang
# build of the fuzz programs alone), each for a bounded time.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DQZ_FUZZ=ON -DQZ_SANITIZE=ON >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzz_targets
echo "== fuzz (build-fuzz)"
ctest --test-dir build-fuzz --output-on-failure -L fuzz -j "$jobs"
