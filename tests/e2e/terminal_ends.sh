#!/usr/bin/env bash
# How the headless terminal ends, with the download service's log:
# - at the end of its commands without quit, once the control program is
#   back at its prompt, with status 0; the control program ends with it,
#   and the download service with that;
# - when the control program refuses its options (its start fails, exit
#   code 255), with status 1 and a line that says so;
# - when the control program cannot have its memory (the download service
#   under a limit of its address space, which the simulated target's
#   memories exceed), with status 1 and the message " No space memory"
#   (exit code 255; not under AddressSanitizer, whose shadow memory needs
#   more address space than any such limit gives).
# usage: terminal_ends.sh BIN_DIR
set -uo pipefail
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${QZ_PORT_BASE:-}" ]; then
  exec "$bin/qzports" bash "$0" "$@"
fi
work=$(mktemp -d)
serv=
trap '[ -n "$serv" ] && kill -- -"$serv" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
fail=0
# session WHAT EXPECTED_TERMINAL_STATUS EXPECTED_EXIT_CODE COMMANDS [OPTIONS...]
source "$here/one_session.sh"
session() {
  local what=$1 want_term=$2 want_code=$3 commands=$4
  shift 4
  run_one_session nkqzvr "$commands" 600 "$@"
  if [ "$term" != "$want_term" ] || [ "$code" != "$want_code" ]; then
    echo "$what: terminal status $term (expected $want_term), service exit $code (expected $want_code)"
    cat term.log serv.log
    fail=1
  fi
}
session "end of input" 0 255 'wait > 120\nline N\n'
session "refused options" 1 255 'wait never 120\n' -ZZZ
grep -q "The control program did not start (exit code 255)" term.log || {
  echo "refused options: no word of the failed start"; cat term.log; fail=1; }
if LC_ALL=C grep -q __asan_init "$bin/nkqzvr"; then
  echo "under AddressSanitizer: the memory limit is not tried"
else
  serv_limits="-v 40000" session "memory limit" 1 255 'wait never 120\n'
  grep -q "No space memory" term.log || { echo "memory limit: no word of the memory"; cat term.log serv.log; fail=1; }
  grep -q "bad_alloc" serv.log && { echo "memory limit: an uncaught allocation failure"; cat serv.log; fail=1; }
fi
[ "$fail" = 0 ] && echo "the terminal ended as expected"
exit $fail
