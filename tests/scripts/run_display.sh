#!/usr/bin/env bash
# scripts/run.sh in a copy of the tree whose build, setup and programs are
# stand-ins: without $DISPLAY it says so in one line and how to run the
# headless terminal, and starts nothing; with $DISPLAY it starts the
# download service and the X terminal.
set -uo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/scripts" "$work/tree/build/bin" "$work/path"
cp "$src/scripts/run.sh" "$work/tree/scripts/"
printf '#!/bin/sh\nexit 0\n' > "$work/tree/scripts/setup.sh"
printf '#!/bin/sh\nexit 0\n' > "$work/path/cmake"
printf '#!/bin/sh\necho $$ >> "%s/ran.qzserv"\nexec sleep 30\n' "$work" > "$work/tree/build/bin/qzserv"
for p in qznet qzheadless; do
  printf '#!/bin/sh\necho "$@" >> "%s/ran.%s"\necho "$HELP" >> "%s/help.%s"\n' "$work" "$p" "$work" "$p" \
    > "$work/tree/build/bin/$p"
done
: > "$work/tree/build/bin/nkqzvr"
chmod +x "$work/tree/scripts/setup.sh" "$work/path/cmake" "$work/tree/build/bin/"*
fail=0
check() { if ! eval "$1"; then echo "FAILED: $1"; fail=1; fi; }

# No X display.
env -u DISPLAY PATH="$work/path:$PATH" bash "$work/tree/scripts/run.sh" -height 40 \
    > "$work/out" 2> "$work/err" < /dev/null
rc=$?
cat "$work/err"
check '[ "$rc" = 1 ]'
check '[ "$(wc -l < "$work/err")" = 1 ]'
check 'grep -q "No X display" "$work/err"'
check 'grep -q "build/bin/qzheadless build/bin/nkqzvr" "$work/err"'
check '[ ! -s "$work/out" ]'
check '[ ! -e "$work/ran.qzserv" ] && [ ! -e "$work/ran.qznet" ] && [ ! -e "$work/ran.qzheadless" ]'

# An X display: the service and the X terminal with the options given.
DISPLAY=:99 PATH="$work/path:$PATH" bash "$work/tree/scripts/run.sh" -height 40 \
    > "$work/out" 2> "$work/err" < /dev/null
rc=$?
check '[ "$rc" = 0 ]'
check '[ "$(cat "$work/ran.qznet" 2>/dev/null)" = "-height 40 build/bin/nkqzvr" ]'
# The terminal's HELP names the folder of the help files.
check '[ "$(cat "$work/help.qznet" 2>/dev/null)" = "$work/tree/build/bin" ]'
serv=$(cat "$work/ran.qzserv" 2>/dev/null)
check '[ -n "$serv" ]'
# The service has been ended with the session.
for _ in $(seq 20); do [ -n "$serv" ] && kill -0 "$serv" 2>/dev/null || break; sleep 0.1; done
check '[ -z "$serv" ] || ! kill -0 "$serv" 2>/dev/null'

# With the sample program built, the control program's command line names it.
mkdir -p "$work/tree/build/bin/sample"
: > "$work/tree/build/bin/sample/sample.n64"
rm -f "$work/ran.qznet" "$work/ran.qzserv"
DISPLAY=:99 PATH="$work/path:$PATH" bash "$work/tree/scripts/run.sh" \
    > "$work/out" 2> "$work/err" < /dev/null
check '[ "$(cat "$work/ran.qznet" 2>/dev/null)" = "build/bin/nkqzvr build/bin/sample/sample" ]'
serv=$(cat "$work/ran.qzserv" 2>/dev/null)
for _ in $(seq 20); do [ -n "$serv" ] && kill -0 "$serv" 2>/dev/null || break; sleep 0.1; done
check '[ -z "$serv" ] || ! kill -0 "$serv" 2>/dev/null'
exit $fail
