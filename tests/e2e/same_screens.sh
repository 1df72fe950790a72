#!/usr/bin/env bash
# The two builds of the control program leave the same screen and the same
# exit code at the end of every session script (session.sh keeps them as
# NAME.nkqzvr.screen and NAME.nkqzvrd.screen, in the folder of this ctest
# run, DIR/run-PID). Times of day (TIME's answer) and the real-time count
# of a run on the wall clock are not compared.
# usage: same_screens.sh DIR
set -uo pipefail
dir=$1/run-$PPID pairs=0 bad=0
times_out() {
  sed -E -e 's/[0-9]{1,2}:[0-9]{2}:[0-9]{2}/hh:mm:ss/g' \
         -e 's/Real Time Count = [0-9],[0-9]{3}s[0-9]{3}m[0-9]{3}u/Real Time Count = n,nnnsnnnmnnnu/g' "$1"
}
for a in "$dir"/*.nkqzvr.screen; do
  [ -e "$a" ] || continue
  b=${a%.nkqzvr.screen}.nkqzvrd.screen
  name=$(basename "$a" .nkqzvr.screen)
  if [ ! -e "$b" ]; then
    echo "$name: no session of the driver build"
    bad=1
    continue
  fi
  pairs=$((pairs + 1))
  if ! diff -u <(times_out "$a") <(times_out "$b"); then
    echo "$name: the builds differ"
    bad=1
  fi
done
[ "$pairs" -gt 0 ] || { echo "no sessions in $dir"; exit 1; }
echo "$pairs sessions alike"
exit $bad
