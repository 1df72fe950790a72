#!/usr/bin/env bash
# A fresh clone's first session: an empty build folder, configured as
# scripts/run.sh configures its own (with this build's generator and build
# type), builds exactly the targets that scripts/run.sh builds (read from
# the script), then a session runs from that folder as the script runs it:
# the download service for one session, the sample (when the MIPS cross
# tools have built it) named on the control program's command line and the
# terminal's HELP set, with the headless terminal in place of qznet. It
# reaches the prompt with the sample loaded, HELP G shows its page and
# EXIT 3 ends the control program with exit code 3.
# usage: fresh_build.sh SOURCE_DIR BIN_DIR GENERATOR BUILD_TYPE [COMPILER_LAUNCHER]
# (BIN_DIR is this build's, for qzports; a launcher such as ccache, when
# this build has one, makes the build quicker, not different.)
set -uo pipefail
src=$(cd "$1" && pwd) bin=$(cd "$2" && pwd) generator=$3 build_type=$4 launcher=${5:-}
if [ -z "${QZ_PORT_BASE:-}" ]; then
  exec "$bin/qzports" bash "$0" "$@"
fi
fail() { echo "$*"; exit 1; }
# The script's two lists: the targets of every session, and those built
# when the build defines them.
list() { sed -n "s/^$1=(\(.*\))\$/\1/p" "$src/scripts/run.sh"; }
read -r -a targets <<<"$(list session_targets)"
read -r -a optional <<<"$(list optional_targets)"
[ ${#targets[@]} -gt 0 ] || fail "no line session_targets=(...) in scripts/run.sh"

work=$(mktemp -d)
serv=
trap '[ -n "$serv" ] && kill -- -"$serv" 2>/dev/null; rm -rf "$work"' EXIT
trap 'exit 143' TERM INT HUP
cd "$work"
config=(-S "$src" -B build -G "$generator" -DCMAKE_BUILD_TYPE="$build_type")
if [ -n "$launcher" ]; then
  config+=(-DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" -DCMAKE_C_COMPILER_LAUNCHER="$launcher")
  # A compiler cache finds the objects of an earlier run in another folder.
  export CCACHE_BASEDIR="$work" CCACHE_NOHASHDIR=1
fi
cmake "${config[@]}" >configure.log 2>&1 || { cat configure.log; fail "the configuration failed"; }
defined=$(cmake --build build --target help 2>/dev/null)
for t in "${optional[@]}"; do
  grep -q "^$t:" <<<"$defined" && targets+=("$t")
done
echo "building ${targets[*]}"
cmake --build build -j "$(nproc)" --target "${targets[@]}" >build.log 2>&1 || {
  tail -n 50 build.log; fail "the build failed"; }

# The session, as scripts/run.sh starts it (its folder holds build/).
prog=(build/bin/nkqzvr)
[ -f build/bin/sample/sample.n64 ] && prog+=(build/bin/sample/sample)
setsid build/bin/qzserv --once 2>serv.log &
serv=$!
for _ in $(seq 300); do
  grep -q "listening" serv.log 2>/dev/null && break
  sleep 0.1
done
# HELP G: the help viewer holds the window until Esc.
commands='wait > 120
idle
absent Not found
type HELP G
key Enter
wait G, T, P: run, trace and step
key Esc
idle
type EXIT 3
key Enter
'
printf '%s' "$commands" | HELP="$PWD/build/bin" timeout 300 build/bin/qzheadless -ack "${prog[@]}" >term.log 2>&1
term=$?
# The service ends right after the control program; give it a moment.
for _ in $(seq 100); do
  kill -0 "$serv" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$serv" 2>/dev/null && { echo "the control program did not end"; kill -- -"$serv"; }
wait "$serv"
code=$?
serv=
if [ "$term" != 0 ] || [ "$code" != 3 ]; then
  echo "terminal status $term (expected 0), control program exit code $code (expected 3)"
  echo "--- terminal"; cat term.log
  echo "--- download service"; cat serv.log
  exit 1
fi
echo "built ${targets[*]} from nothing; the session ended with exit code $code"
