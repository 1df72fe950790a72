#!/usr/bin/env bash
# The test command: installs what is needed, builds (warnings are errors
# here), and runs every test, once in the normal build and once under
# AddressSanitizer and UBSan, then the fuzz targets under libFuzzer for a
# bounded time. Every test that uses the link finds ports of
# its own, so test runs of several clones, and a debugging session on the
# fixed ports, can share the machine.
#
# Every stage runs, also after one has failed; at the end the command lists
# each failed stage with the failed tests of its ctest run, and fails when
# any stage failed.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
failed=()

# stage NAME COMMAND...: runs the command; a failure is noted under NAME.
# The command's status.
stage() {
  local name=$1 status
  shift
  "$@"
  status=$?
  ((status == 0)) || failed+=("$name")
  return "$status"
}

# tests NAME BUILD [ctest options]: the build's tests; each failed test is
# noted as NAME: TEST.
tests() {
  local name=$1 dir=$2 list
  shift 2
  echo "== $name ($dir)"
  list=$dir/Testing/Temporary/LastTestsFailed.log
  rm -f "$list"
  if ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"; then
    return
  fi
  if [ -s "$list" ]; then
    while IFS= read -r line; do failed+=("$name ($dir): ${line#*:}"); done <"$list"
  else
    failed+=("$name ($dir)")
  fi
}

# configure DIR OPTIONS... [--target TARGET]: configures DIR with the
# options and builds it (the target, or every target).
configure() {
  local dir=$1 options=() target=()
  shift
  while (($#)); do
    if [ "$1" = --target ]; then target=(--target "$2"); shift 2; else options+=("$1"); shift; fi
  done
  cmake -S . -B "$dir" -G Ninja "${options[@]}" >/dev/null && cmake --build "$dir" -j "$jobs" "${target[@]}"
}

stage setup bash scripts/setup.sh
stage "build (build)" configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZ_WERROR=ON
stage "build (build-asan)" configure build-asan -DCMAKE_BUILD_TYPE=Debug -DQZ_SANITIZE=ON -DQZ_WERROR=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for b in build build-asan; do
  tests tests "$b"
done
# The fuzz targets under libFuzzer with AddressSanitizer and UBSan (a clang
# build of the fuzz programs alone), each for a bounded time.
stage "build (build-fuzz)" configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DQZ_FUZZ=ON -DQZ_SANITIZE=ON --target fuzz_targets
tests fuzz build-fuzz -L fuzz

if ((${#failed[@]})); then
  echo "== FAILED:"
  printf '  %s\n' "${failed[@]}"
  exit 1
fi
echo "== every stage passed"
