#!/usr/bin/env bash
# A second terminal takes the server over (it answers Y twice): the first
# session's control program sends CRT_ABORT and ends with exit code 255, and
# the second session starts (after the terminal's 5 s wait) and ends with
# EXIT 3. Runs with the build given (nkqzvr or nkqzvrd).
# usage: takeover.sh BIN_DIR BUILD
set -uo pipefail
bin=$(cd "$1" && pwd) build=$2
if [ -z "${QZ_PORT_BASE:-}" ]; then
  exec "$bin/qzports" bash "$0" "$@"
fi
source "$(dirname "$0")/keep.sh"
work=$(mktemp -d)
serv= first=
# With SESSION_KEEP the two sessions are kept (keep.sh) as they stand at the end.
trap 'session_keep takeover.$build "$work/first.log" "$work/serv.log"
      session_keep takeover.$build "$work/second.log" "$work/serv.log"
      [ -n "$first" ] && kill "$first" 2>/dev/null; [ -n "$serv" ] && kill -- -"$serv" 2>/dev/null; rm -rf "$work"' EXIT
trap 'exit 143' TERM INT HUP
cd "$work"
fail() {
  echo "$1"
  for f in first.log second.log serv.log; do echo "--- $f"; cat "$f"; done
  exit 1
}
setsid "$bin/qzserv" 2>serv.log &
serv=$!
for _ in $(seq 2400); do
  grep -q "listening" serv.log 2>/dev/null && break
  sleep 0.05
done
# The first terminal reaches its prompt and stays there.
printf 'wait > 120\nidle 300\nscreen\npause 600000\n' >first.qzh
timeout 600 "$bin/qzheadless" -ack "$bin/$build" -! <first.qzh >first.log 2>&1 &
first=$!
# The screen printed (and the terminal still there): the first session is at its prompt.
for _ in $(seq 1200); do
  grep -qx '\.' first.log && break
  kill -0 "$first" 2>/dev/null || break
  sleep 0.1
done
grep -qx '\.' first.log && kill -0 "$first" 2>/dev/null || fail "the first session never reached its prompt"
start=$(date +%s)
printf 'wait > 120\nidle 300\ntype EXIT 3\nkey Enter\n' >second.qzh
QZH_TAKEOVER=1 timeout 600 "$bin/qzheadless" -ack "$bin/$build" -! <second.qzh >second.log 2>&1
second=$?
took=$(($(date +%s) - start))
wait "$first"
first_code=$?
first=
for _ in $(seq 1200); do
  [ "$(grep -c "exit code" serv.log)" -ge 2 ] && break
  sleep 0.1
done
codes=$(grep -o "exit code [0-9]*" serv.log | tr '\n' ' ')
[ "$second" = 0 ] || fail "the second terminal ended with $second"
grep -q "abort by other user" first.log || fail "the first terminal was not told (CRT_ABORT), status $first_code"
[ "$codes" = "exit code 255 exit code 3 " ] || fail "exit codes: $codes"
[ "$took" -ge 5 ] || fail "the second session came after $took s, not after the 5 s wait"
echo "taken over with $build: the first ended with 255, the second after ${took} s with 3"
