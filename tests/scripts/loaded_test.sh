#!/usr/bin/env bash
# scripts/loaded-test.sh with commands of the test's own in place of the
# test command: the command runs in a clean clone of HEAD, its status is
# the script's, the load line is printed, a process the command leaves
# behind fails the run and is ended, and at the end (also when the script
# is stopped with TERM) neither a burner nor anything the command started
# is left. Skipped (77) outside a git checkout.
# usage: loaded_test.sh SOURCE_DIR
set -uo pipefail
src=$(cd "$1" && pwd)
git -C "$src" rev-parse HEAD >/dev/null 2>&1 || { echo "skipped: not a git checkout"; exit 77; }
work=$(mktemp -d)
sids=()
# However the test ends, nothing of the scripts it started is left.
session_pids() { ps -e -o sid=,pid=,stat= | awk -v s="$1" '$1 == s && $3 !~ /^Z/ { print $2 }'; }
finish() {
  local s
  for s in "${sids[@]}"; do
    # shellcheck disable=SC2046
    kill -9 $(session_pids "$s") 2>/dev/null
  done
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 143' TERM INT HUP
export TMPDIR=$work PIDS=$work/pids
bad=0
fail() { echo "FAILED $1"; bad=1; }

# loaded N COMMAND...: the script in a session of its own (its id the
# script's pid), output in $work/out; sets status and sid.
loaded() {
  : >"$PIDS"
  setsid bash "$src/scripts/loaded-test.sh" "$@" >"$work/out" 2>&1 &
  sid=$!
  sids+=("$sid")
  wait "$sid"
  status=$?
}
# Nothing of the script's session, and none of the pids in $PIDS, is left
# (but for processes that have ended, not yet reaped).
nothing_left() {
  local left
  left=$(session_pids "$sid")
  [ -z "$left" ] || fail "$1: the script's processes are left: $(ps -o pid=,args= -p "$(echo $left | tr " " ,)")"
  for p in $(cat "$PIDS"); do
    ps -o stat= -p "$p" | grep -qv '^Z' && { fail "$1: process $p of the command is left"; kill -9 "$p"; }
  done
}

# A clean clone of HEAD, the command's status, the load line.
loaded 1 bash -c 'git diff --quiet HEAD && [ "$(git rev-parse HEAD)" = "$0" ] && [ -f scripts/test.sh ]' \
       "$(git -C "$src" rev-parse HEAD)"
[ "$status" = 0 ] || fail "the clone: status $status: $(cat "$work/out")"
grep -qE '^== [0-9]+ busy processes \(1 per core' "$work/out" || fail "no line of the burners: $(cat "$work/out")"
grep -qE '^== load average [0-9.]+ .* exit status 0$' "$work/out" || fail "no load line: $(cat "$work/out")"
nothing_left "a run that passes"

loaded 0 bash -c 'exit 3'
[ "$status" = 3 ] || fail "the command's status 3 became $status"
nothing_left "a run that fails"

# A process that outlives the command, in a session of its own.
loaded 0 bash -c 'setsid sleep 300 </dev/null >/dev/null 2>&1 & echo $! >>"$PIDS"'
[ "$status" = 1 ] || fail "a process left behind: status $status"
grep -q "processes the command left behind" "$work/out" || fail "a process left behind is not named: $(cat "$work/out")"
nothing_left "a process left behind"

# Stopped while the command runs: once the command has started its child.
: >"$PIDS"
setsid bash "$src/scripts/loaded-test.sh" 1 bash -c 'sleep 300 & echo $! >>"$PIDS"; wait' >"$work/out" 2>&1 &
sid=$!
sids+=("$sid")
for _ in $(seq 1200); do
  [ -s "$PIDS" ] && break
  sleep 0.05
done
[ -s "$PIDS" ] || fail "the command did not start: $(cat "$work/out")"
kill -TERM "$sid"
wait "$sid"
status=$?
[ "$status" = 143 ] || fail "stopped with TERM: status $status"
nothing_left "a run stopped with TERM"

[ -z "$(ls "$work" | grep qz-loaded)" ] || fail "a clone is left: $(ls "$work")"
[ "$bad" = 0 ] && echo "loaded-test.sh: every case passed"
exit $bad
