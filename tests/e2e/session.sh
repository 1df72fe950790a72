#!/usr/bin/env bash
# Runs one debugging session as a user would: the download service, then
# the headless terminal, which downloads the control program, connects and
# types the script's commands. Checks the control program's exit code.
# usage: session.sh BIN_DIR EXPECTED_EXIT_CODE SCRIPT [control program options...]
# TERM_OPTS, when set, holds options for the terminal itself, SERV_OPTS
# options for the download service.
set -uo pipefail
bin=$1 expect=$2 script=$3
shift 3
work=$(mktemp -d)
# The download service and the program it runs form one process group, so
# that nothing outlives the session.
trap 'kill -- -"$serv" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
setsid "$bin/qzserv" --once ${SERV_OPTS:-} 2>serv.log &
serv=$!
for _ in $(seq 100); do
  grep -q "listening" serv.log 2>/dev/null && break
  sleep 0.05
done
# -ack: every key waits for its acknowledgement, so typed text is never
# more than the control program's eight keys of type-ahead.
timeout 90 "$bin/qzheadless" -ack ${TERM_OPTS:-} "$bin/nkqzvr" "$@" <"$script" >term.log 2>&1
term=$?
# The control program ends right after the terminal; give it a moment.
for _ in $(seq 100); do
  kill -0 "$serv" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$serv" 2>/dev/null; then
  echo "the control program did not end"; kill -- -"$serv"
fi
wait "$serv"
code=$?
if [ "$term" != 0 ] || [ "$code" != "$expect" ]; then
  echo "terminal exit $term, control program exit $code (expected $expect)"
  echo "--- terminal"; cat term.log
  echo "--- download service"; cat serv.log
  exit 1
fi
echo "session ended with exit code $code"
