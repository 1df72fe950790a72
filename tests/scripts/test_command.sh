#!/usr/bin/env bash
# scripts/test.sh runs every stage also after one has failed, and ends
# with the list of every failed stage and test: the script runs in a copy
# of the scripts folder with stand-ins for setup.sh, cmake and ctest (on
# PATH), which note each call and fail where a case says.
# usage: test_command.sh SOURCE_DIR
set -uo pipefail
src=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/scripts" "$work/bin"
cp "$src/scripts/test.sh" "$work/tree/scripts/"
printf 'echo setup >>"$CALLS"; exit "${FAIL_SETUP:-0}"\n' >"$work/tree/scripts/setup.sh"
# cmake: configuring and building note the folder; FAIL_BUILD names a
# folder whose build fails.
cat >"$work/bin/cmake" <<'EOF'
#!/usr/bin/env bash
dir=
while (($#)); do
  case $1 in -B|--build) dir=$2; shift ;; esac
  shift
done
echo "cmake $dir" >>"$CALLS"
[ "$dir" != "${FAIL_BUILD:-}" ]
EOF
# ctest: FAILED_TESTS holds DIR:TEST items separated by ','; those of its
# folder fail.
cat >"$work/bin/ctest" <<'EOF'
#!/usr/bin/env bash
dir=
while (($#)); do
  [ "$1" = --test-dir ] && { dir=$2; shift; }
  shift
done
echo "ctest $dir" >>"$CALLS"
FAILED_TESTS=${FAILED_TESTS:-}
mkdir -p "$dir/Testing/Temporary"
n=0
for f in ${FAILED_TESTS//,/ }; do
  [ "${f%%:*}" = "$dir" ] || continue
  n=$((n + 1))
  echo "$n:${f#*:}" >>"$dir/Testing/Temporary/LastTestsFailed.log"
done
((n == 0))
EOF
chmod +x "$work/bin/cmake" "$work/bin/ctest"
export PATH="$work/bin:$PATH" CALLS="$work/calls"

all_calls="setup
cmake build
cmake build
cmake build-asan
cmake build-asan
ctest build
ctest build-asan
cmake build-fuzz
cmake build-fuzz
ctest build-fuzz"
bad=0
# name | environment | exit status | the lines after "== FAILED:" (or the last line)
while IFS='|' read -r name env want_status want_list; do
  rm -rf "$work/tree/build" "$work/tree/build-asan" "$work/tree/build-fuzz" "$CALLS"
  out=$(cd "$work/tree" && env $env bash scripts/test.sh 2>&1)
  status=$?
  list=$(printf '%s\n' "$out" | sed -n '/^== FAILED:/,$p' | sed 1d | sed 's/^ *//' | paste -sd';')
  [ -n "$list" ] || list=$(printf '%s\n' "$out" | tail -n 1)
  calls=$(cat "$CALLS")
  # A stage whose build fails stops at its configure: its build is not called.
  expect_calls=$all_calls
  case $env in *FAIL_BUILD=build-asan*) expect_calls=$(printf '%s\n' "$all_calls" | sed '4d') ;; esac
  if [ "$status" != "$want_status" ] || [ "$list" != "$want_list" ] || [ "$calls" != "$expect_calls" ]; then
    echo "FAILED $name: status $status (want $want_status)"
    echo "  list: $list"
    echo "  want: $want_list"
    [ "$calls" != "$expect_calls" ] && echo "  calls: $(echo $calls)" && echo "  want:  $(echo $expect_calls)"
    bad=1
  else
    echo "ok: $name"
  fi
done <<'EOF'
every stage passes||0|== every stage passed
a failed test in each build and in the fuzz stage|FAILED_TESTS=build:e2e_a,build-asan:e2e_b,build-asan:e2e_c,build-fuzz:coff_fuzz|1|tests (build): e2e_a;tests (build-asan): e2e_b;tests (build-asan): e2e_c;fuzz (build-fuzz): coff_fuzz
a failed setup and a failed build, the other stages run|FAIL_SETUP=1 FAIL_BUILD=build-asan FAILED_TESTS=build-fuzz:dqz_fuzz|1|setup;build (build-asan);fuzz (build-fuzz): dqz_fuzz
EOF
exit $bad
