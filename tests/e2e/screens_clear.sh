#!/usr/bin/env bash
# Each ctest run keeps the sessions' screens in a folder of its own,
# DIR/run-PID, PID being the ctest process (the parent of every test it
# runs; session.sh and same_screens.sh take the same folder). Clears this
# run's folder (a stale one of an earlier process with the same number),
# and the folders of runs whose ctest has ended.
# usage: screens_clear.sh DIR
set -uo pipefail
dir=$1
mkdir -p "$dir"
rm -rf "${dir:?}/run-$PPID"
for d in "$dir"/run-*; do
  [ -d "$d" ] || continue
  pid=${d##*/run-}
  [[ "$pid" =~ ^[0-9]+$ ]] || continue
  kill -0 "$pid" 2>/dev/null || rm -rf "$d"
done
exit 0
