#!/usr/bin/env bash
# The terminal dies (killed outright) at the prompt and during long
# commands: each time the control program must notice the end of the link
# and take the lost-link exit (255) within 3 s, nothing of the session may
# stay behind, and the download service must take the next session on the
# same ports. The last session ends normally.
# usage: lost_terminal.sh BIN_DIR [CASE...]
# A case is "prompt", or a command line that runs for a long time and,
# after "|", the terminal's command that waits until it has started (a
# wait for its first output, or a pause): the command is typed, and the
# terminal killed when that wait is over.
set -uo pipefail
bin=$1
shift
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(prompt "S 80000000,FFFFFFFF,12|pause 1000" "C 80000000,803FFFFF,80000000|wait Start to compare" "D 80000000,803FFFFF|wait 80000100")
work=$(mktemp -d)
term=
# The download service and the programs it runs form one process group.
trap 'kill -- -"$serv" 2>/dev/null; [ -n "$term" ] && kill -9 "$term" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
setsid "$bin/qzserv" 2>serv.log &
serv=$!
for _ in $(seq 100); do
  grep -q "listening" serv.log 2>/dev/null && break
  sleep 0.05
done

fail() {
  echo "FAIL: $*"
  echo "--- terminal"; cat term.log
  echo "--- download service"; cat serv.log
  exit 1
}

# Lines of "exit code" the download service has logged.
ended() { grep -c "exit code" serv.log; }

# Processes of the session besides the download service itself.
others() { pgrep -g "$serv" | grep -vx "$serv"; }

n=0
for c in "${cases[@]}"; do
  echo "case: $c"
  {
    echo "wait > 60"
    echo "idle 300"
    if [ "$c" != prompt ]; then
      echo "type ${c%%|*}"
      echo "key Enter"
      echo "${c#*|}"
    fi
    echo "screen"
  } >script
  : >term.log
  "$bin/qzheadless" -ack "$bin/nkqzvr" <script >term.log 2>&1 &
  term=$!
  for _ in $(seq 900); do
    grep -qx '\.' term.log && break
    kill -0 "$term" 2>/dev/null || break
    sleep 0.1
  done
  grep -qx '\.' term.log || fail "the terminal never reached the point ($c)"
  kill -9 "$term"
  wait "$term" 2>/dev/null
  term=
  n=$((n + 1))
  t=0
  while [ "$(ended)" -lt "$n" ] && [ $t -lt 30 ]; do
    sleep 0.1
    t=$((t + 1))
  done
  [ "$(ended)" -ge "$n" ] || fail "the control program still runs 3 s after the terminal died ($c)"
  echo "  ended within $((t / 10)).$((t % 10)) s"
  [ "$(grep "exit code" serv.log | tail -1)" = "qzserv: exit code 255" ] || fail "not the lost-link exit ($c)"
  left=$(others)
  [ -z "$left" ] || fail "left running: $(ps -o pid=,args= -p $left) ($c)"
done

# The service listens again: a whole session on the same ports.
printf 'wait > 60\nidle 300\ntype EXIT 3\nkey Enter\n' >script
timeout 90 "$bin/qzheadless" -ack "$bin/nkqzvr" <script >term.log 2>&1 || fail "the next session failed"
for _ in $(seq 50); do
  [ "$(ended)" -gt "$n" ] && break
  sleep 0.1
done
[ "$(grep "exit code" serv.log | tail -1)" = "qzserv: exit code 3" ] || fail "the next session did not end normally"
echo "every session ended as it should"
