#!/usr/bin/env bash
# The terminal dies (killed outright) at the prompt and during long
# commands: each time the control program must notice the end of the link
# at once (the end of the stream, not a time-out) and take the lost-link
# exit (255), nothing of the session may
# stay behind, and the download service must take the next session on the
# same ports. The last session ends normally.
# The sessions run on link ports of their own (qzports finds free ones)
# unless QZ_PORT_BASE names them.
# usage: lost_terminal.sh BIN_DIR [CASE...]
# QZ_E2E_BUILD names the control program (default nkqzvr; nkqzvrd for the
# driver build, with which "unconnected" runs nothing: the download service
# hands over only a terminal that has connected).
# A case is "prompt"; "unconnected" (killed as soon as the service runs the
# program, before the terminal has connected: nothing on the link can tell,
# so the program gives up after its wait for the connection, 15 s); or a
# command line that runs for a long time and, after "|", the terminal's
# command that waits until it has started (a wait for its first output, or
# for the window mode of a running command): the command is typed, and the
# terminal killed when that wait is over.
set -uo pipefail
bin=$(cd "$1" && pwd) build=${QZ_E2E_BUILD:-nkqzvr}
if [ -z "${QZ_PORT_BASE:-}" ]; then
  exec "$bin/qzports" bash "$0" "$@"
fi
shift
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(prompt "S 80000000,FFFFFFFF,12|mode 1"
  "C 80000000,803FFFFF,80000000|wait Start to compare" "D 80000000,803FFFFF|wait 80000100" unconnected)
source "$(dirname "$0")/keep.sh"
work=$(mktemp -d)
term=
# The download service and the programs it runs form one process group.
serv=
trap '[ -n "$serv" ] && kill -- -"$serv" 2>/dev/null; [ -n "$term" ] && kill -9 "$term" 2>/dev/null; rm -rf "$work"' EXIT
trap 'exit 143' TERM INT HUP
cd "$work"
setsid "$bin/qzserv" 2>serv.log &
serv=$!
for _ in $(seq 2400); do
  grep -q "listening" serv.log 2>/dev/null && break
  sleep 0.05
done

fail() {
  echo "FAIL: $*"
  echo "--- terminal"; cat term.log
  echo "--- download service"; cat serv.log
  exit 1
}

# Lines of the service's log that start or end a program.
count() { grep -c "$1" serv.log; }

# With SESSION_KEEP, a session is kept with its own lines of the service's
# log (from its "session from" to its "exit code"); a terminal killed in the
# middle of a command shows what the command had done by then (-timed).
kept=0
keep() {
  kept=$((kept + 1))
  awk -v n=$kept '/session from/ { k++ } k == n { print } k == n && /exit code/ { exit }' serv.log >serv.part
  session_keep "$@" "lost_terminal.$build" term.log serv.part
}

# Processes of the session besides the download service itself: its
# process group, read from /proc (pid, then the command line).
others() {
  local f line pid
  for f in /proc/[0-9]*/stat; do
    read -r line 2>/dev/null <"$f" || continue
    pid=${line%% *}
    line=${line##*) }                      # state, parent, process group, ...
    set -- $line
    if [ "$3" = "$serv" ] && [ "$pid" != "$serv" ]; then
      echo "$pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
    fi
  done
}

n=0
for c in "${cases[@]}"; do
  echo "case: $c"
  {
    echo "wait > 120"
    echo "idle 300"
    if [ "$c" != prompt ] && [ "$c" != unconnected ]; then
      echo "type ${c%%|*}"
      echo "key Enter"
      echo "${c#*|}"
    fi
    echo "screen"
    echo "pause 600000"                    # the terminal stays until it is killed
  } >script
  : >term.log
  "$bin/qzheadless" -ack "$bin/$build" <script >term.log 2>&1 &
  term=$!
  n=$((n + 1))
  limit=1200                               # tenths of a second: a way out
  if [ "$c" = unconnected ]; then
    for _ in $(seq 3000); do
      [ "$(count running)" -ge "$n" ] && break
      kill -0 "$term" 2>/dev/null || break
      sleep 0.01
    done
    [ "$(count running)" -ge "$n" ] || fail "the service never ran the program ($c)"
  else
    for _ in $(seq 1200); do
      grep -qx '\.' term.log && break
      kill -0 "$term" 2>/dev/null || break
      sleep 0.1
    done
    grep -qx '\.' term.log || fail "the terminal never reached the point ($c)"
  fi
  kill -9 "$term"
  wait "$term" 2>/dev/null
  term=
  if [ "$c" = unconnected ] && [ "$(count "connection ok")" -ge "$n" ]; then
    fail "the terminal connected before it was killed ($c)"
  fi
  t=0
  while [ "$(count "exit code")" -lt "$n" ] && [ $t -lt $limit ]; do
    sleep 0.1
    t=$((t + 1))
  done
  [ "$(count "exit code")" -ge "$n" ] || fail "the control program still runs $((limit / 10)) s after the terminal died ($c)"
  echo "  ended within $((t / 10)).$((t % 10)) s"
  [ "$(grep "exit code" serv.log | tail -1)" = "qzserv: exit code 255" ] || fail "not the lost-link exit ($c)"
  # At once: the control program saw the end of the stream (the killed
  # terminal's close or reset), not the silence of a vanished machine (a
  # time-out, errno 110) some twenty seconds later.
  if [ "$c" != unconnected ]; then
    seen=$(grep -E "^(read|write) err rc = " serv.log | tail -n 1)
    [ "$(grep -cE "^(read|write) err rc = " serv.log)" -ge "$n" ] && [[ "$seen" =~ errno=(0|32|104)$ ]] ||
      fail "the end of the link was not seen at once: ${seen:-no link error} ($c)"
  fi
  if [ "$c" = prompt ]; then keep; else keep -timed; fi
  left=$(others)
  [ -z "$left" ] || fail "left running: $left ($c)"
done

# The service listens again: a whole session on the same ports.
printf 'wait > 120\nidle 300\ntype EXIT 3\nkey Enter\n' >script
timeout 600 "$bin/qzheadless" -ack "$bin/$build" <script >term.log 2>&1 || fail "the next session failed"
for _ in $(seq 1200); do
  [ "$(count "exit code")" -gt "$n" ] && break
  sleep 0.1
done
[ "$(grep "exit code" serv.log | tail -1)" = "qzserv: exit code 3" ] || fail "the next session did not end normally"
keep
echo "every session ended as it should"
