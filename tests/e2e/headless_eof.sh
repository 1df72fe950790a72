#!/usr/bin/env bash
# The headless terminal at the end of its commands without quit: once the
# control program is back at its prompt the terminal ends (status 0), the
# control program with it, and the download service with that.
# usage: headless_eof.sh BIN_DIR
set -uo pipefail
bin=$(cd "$1" && pwd)
if [ -z "${QZ_PORT_BASE:-}" ]; then
  exec "$bin/qzports" bash "$0" "$@"
fi
work=$(mktemp -d)
serv=
trap '[ -n "$serv" ] && kill -- -"$serv" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
setsid "$bin/qzserv" --once 2>serv.log &
serv=$!
for _ in $(seq 100); do
  grep -q "listening" serv.log 2>/dev/null && break
  sleep 0.05
done
printf 'wait > 60\nline N\n' | timeout 150 "$bin/qzheadless" -ack "$bin/nkqzvr" >term.log 2>&1
term=$?
for _ in $(seq 100); do
  kill -0 "$serv" 2>/dev/null || break
  sleep 0.1
done
if [ "$term" != 0 ] || kill -0 "$serv" 2>/dev/null; then
  echo "terminal exit $term (expected 0); the service $(kill -0 "$serv" 2>/dev/null && echo still runs || echo ended)"
  cat term.log serv.log
  exit 1
fi
grep -q "exit code" serv.log || { echo "no exit code logged"; cat serv.log; exit 1; }
echo "the terminal ended at the end of its input"
