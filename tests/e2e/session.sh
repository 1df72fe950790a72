#!/usr/bin/env bash
# Runs one debugging session as a user would: the download service, then
# the headless terminal, which downloads the control program, connects and
# types the script's commands. Checks the control program's exit code.
# usage: session.sh BIN_DIR SCRIPT [BUILD]
# BUILD is the control program: nkqzvr (the default, the socket build) or
# nkqzvrd (the driver build, whose link the download service hands over).
# With SESSION_KEEP=DIR the session's logs, its last screen and exit code
# are kept in DIR/NAME.BUILD/1, or DIR/TEST/1 under ctest (keep.sh). With
# SESSION_SCREENS=DIR the screen at the script's last EXIT, and the
# service's line "exit code N", are kept in its folder of this run,
# DIR/run-PID (PID the parent process, ctest), as NAME.BUILD.screen: the
# two builds must leave the same (same_screens.sh).
# The script's header, lines "#! NAME: VALUE", gives
#   exit:     the control program's exit code (required)
#   options:  the control program's options
#   terminal: options for the terminal itself
#   service:  options for the download service
#   copy:     files of the build folder (BIN_DIR/..) the session works on,
#             copied into its folder by their names; a missing one (the
#             MIPS cross tools not installed) skips the session (status 77)
#   prepare:  a shell command run in the session's folder after the copies,
#             before the service starts (every such line, in order; its
#             exports reach the service and the program)
# The session runs on link ports of its own (qzports finds free ones)
# unless QZ_PORT_BASE names them.
set -uo pipefail
bin=$(cd "$1" && pwd) script=$(realpath "$2") build=${3:-nkqzvr}
source "$(dirname "$0")/keep.sh"
if [ -z "${QZ_PORT_BASE:-}" ]; then
  exec "$bin/qzports" bash "$0" "$@"
fi
header() { sed -n "s/^#![[:space:]]*$1:[[:space:]]*//p" "$script" | tail -n 1; }
expect=$(header exit)
if ! [[ "$expect" =~ ^[0-9]+$ ]]; then
  echo "$script: no header line '#! exit: N'"
  exit 1
fi
read -r -a options <<<"$(header options)"
read -r -a term_opts <<<"$(header terminal)"
read -r -a serv_opts <<<"$(header service)"
read -r -a copies <<<"$(header copy)"
for f in "${copies[@]}"; do
  if [ ! -f "$bin/../$f" ]; then
    echo "skipped: $f is not built (the MIPS cross tools are missing)"
    exit 77
  fi
done

work=$(mktemp -d)
# The download service and the program it runs form one process group, so
# that nothing outlives the session.
serv=
trap '[ -n "$serv" ] && kill -- -"$serv" 2>/dev/null; rm -rf "$work"' EXIT
trap 'exit 143' TERM INT HUP
cd "$work"
for f in "${copies[@]}"; do cp "$bin/../$f" .; done
while IFS= read -r step; do
  eval "$step" || { echo "prepare failed: $step"; exit 1; }
done < <(sed -n 's/^#![[:space:]]*prepare:[[:space:]]*//p' "$script")
setsid "$bin/qzserv" --once "${serv_opts[@]}" 2>serv.log &
serv=$!
for _ in $(seq 2400); do
  grep -q "listening" serv.log 2>/dev/null && break
  sleep 0.05
done
# -ack: every key waits for its acknowledgement, so typed text is never
# more than the control program's eight keys of type-ahead.
# The screen is taken just before the script's last EXIT, once the prompt
# is back (idle waits for its screen request, which the driver build holds
# for up to ten key polls).
awk -v last="$(grep -nE '^(type|line) EXIT' "$script" | tail -n 1 | cut -d: -f1)" \
  'NR == last { print "idle"; print "screen" } { print }' "$script" >script.qzh
timeout 600 "$bin/qzheadless" -ack "${term_opts[@]}" "$bin/$build" "${options[@]}" <script.qzh >term.log 2>&1
term=$?
# The control program ends right after the terminal (a loaded machine may
# take its time).
for _ in $(seq 1200); do
  kill -0 "$serv" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$serv" 2>/dev/null; then
  echo "the control program did not end"; kill -- -"$serv"
fi
wait "$serv"
code=$?
session_keep "$(basename "$script" .qzh).$build" term.log serv.log
if [ -n "${SESSION_SCREENS:-}" ]; then
  SESSION_SCREENS=$SESSION_SCREENS/run-$PPID
  mkdir -p "$SESSION_SCREENS"
  { last_screen term.log
    grep -o "exit code [0-9]*" serv.log; } >"$SESSION_SCREENS/$(basename "$script" .qzh).$build.screen"
fi
handed=ok
if [ "$build" = nkqzvrd ] && ! grep -q "link handed over" serv.log; then
  handed="no hand-over in the service's log"
fi
if [ "$term" != 0 ] || [ "$code" != "$expect" ] || [ "$handed" != ok ]; then
  [ "$handed" != ok ] && echo "$handed"
  echo "terminal exit $term, control program exit $code (expected $expect)"
  echo "--- terminal"; cat term.log
  echo "--- download service"; cat serv.log
  exit 1
fi
echo "session of $build ended with exit code $code (ports from $QZ_PORT_BASE)"
