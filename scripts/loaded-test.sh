#!/usr/bin/env bash
# The test command on a busy machine: runs scripts/test.sh on a clean clone
# of HEAD (what is committed; changes not committed are left out) while N
# busy processes per core compete with it for the CPU, then prints the load
# average it ran at and its wall time. Its exit status is the test
# command's; it fails as well when the test command leaves a process
# behind. Every process it starts (the burners, the load sampler, the test
# command and everything that starts) has ended when it ends, also when it
# is interrupted.
#
# usage: bash scripts/loaded-test.sh N [COMMAND ...]
# N: busy processes per core (4: four times the cores); COMMAND: what to run
# in the clone instead of the test command (bash scripts/test.sh). The
# clone lies in a fresh folder under $TMPDIR (or /tmp), removed at the end
# unless LOADED_KEEP=1.
set -uo pipefail
if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 N [COMMAND ...]   (N busy processes per core)" >&2
  exit 2
fi
per_core=$1
shift
command=("$@")
[ ${#command[@]} -gt 0 ] || command=(bash scripts/test.sh)
repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel) || exit 2
head=$(git -C "$repo" rev-parse HEAD) || exit 2
cores=$(nproc)
work=$(mktemp -d "${TMPDIR:-/tmp}/qz-loaded.XXXXXX") || exit 2
# Every process the command starts carries this mark in its environment,
# also those that begin sessions of their own, so that none is missed when
# the run ends.
mark="QZ_LOADED_RUN=$(basename "$work")"

burners=() sampler= runner=
# The processes that carry the mark, but this script itself.
marked() {
  grep -lzxF "$mark" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 | grep -vx "$$"
}
end_marked() {
  local pids round
  for round in 1 2 3 4 5; do
    pids=$(marked)
    [ -n "$pids" ] || return 0
    # shellcheck disable=SC2086
    kill -9 $pids 2>/dev/null
    sleep 0.2
  done
}
cleanup() {
  [ -n "$runner" ] && kill -- -"$runner" 2>/dev/null
  end_marked
  [ ${#burners[@]} -gt 0 ] && kill "${burners[@]}" 2>/dev/null
  [ -n "$sampler" ] && kill "$sampler" 2>/dev/null
  wait 2>/dev/null
  if [ "${LOADED_KEEP:-}" = 1 ]; then echo "the clone is kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

git -C "$repo" diff --quiet HEAD 2>/dev/null || echo "note: changes not committed are not tested"
git clone -q "$repo" "$work/src" && git -C "$work/src" checkout -q --detach "$head" || exit 2
echo "== $(git -C "$work/src" log -1 --format='%h %s') in $work/src"

# The burners: plain busy loops of this shell, N a core.
for ((i = 0; i < per_core * cores; ++i)); do
  (trap - EXIT; while :; do :; done) &
  burners+=($!)
done
# The load average (of the last minute) every ten seconds.
(trap - EXIT
 trap 'kill "$nap" 2>/dev/null; wait "$nap"; exit' TERM
 while :; do
   cut -d' ' -f1 /proc/loadavg >>"$work/load"
   sleep 10 &
   nap=$!
   wait "$nap"
 done) &
sampler=$!
echo "== $((per_core * cores)) busy processes ($per_core per core, $cores cores) beside: ${command[*]}"

start=$(date +%s)
# A session of its own, so that an interruption ends the whole command.
(cd "$work/src" && export "${mark?}" && exec setsid "${command[@]}") &
runner=$!
wait "$runner"
status=$?
runner=
wall=$(($(date +%s) - start))

left=$(marked)
if [ -n "$left" ]; then
  echo "== processes the command left behind:"
  # shellcheck disable=SC2086
  ps -o pid=,args= -p $(echo $left | tr ' ' ',') 2>/dev/null
  [ "$status" = 0 ] && status=1
fi
cut -d' ' -f1 /proc/loadavg >>"$work/load"
awk -v cores="$cores" -v wall="$wall" -v status="$status" '
  { n++; s += $1; if (n == 1 || $1 < lo) lo = $1; if ($1 > hi) hi = $1 }
  END { printf "== load average %.1f (from %.1f to %.1f; %.1f per core) over %dm%02ds, exit status %d\n",
               s / n, lo, hi, s / n / cores, wall / 60, wall % 60, status }' "$work/load"
exit "$status"
