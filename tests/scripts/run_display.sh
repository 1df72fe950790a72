#!/usr/bin/env bash
# scripts/run.sh in a copy of the tree whose build, setup and programs are
# stand-ins: it builds only a session's programs; without $DISPLAY it says
# so in one line and how to run the headless terminal, and starts nothing;
# with $DISPLAY it starts the download service and the X terminal, gives
# the options after "--" to the control program, lets the service end by
# itself after the session, keeps Ctrl-C from the service, and refuses in
# one line, starting nothing, when the ports are in use.
# usage: run_display.sh BIN_DIR (for qzports: the ports of the run)
set -uo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
bin=$(cd "$1" && pwd)
if [ -z "${QZ_PORT_BASE:-}" ]; then
  exec "$bin/qzports" bash "$0" "$@"
fi
work=$(mktemp -d)
holder=
trap '[ -n "$holder" ] && kill "$holder" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/tree/scripts" "$work/tree/build/bin" "$work/path"
cp "$src/scripts/run.sh" "$work/tree/scripts/"
printf '#!/bin/sh\nexit 0\n' > "$work/tree/scripts/setup.sh"
printf '#!/bin/sh\necho "$@" >> "%s/ran.cmake"\nexit 0\n' "$work" > "$work/path/cmake"
# The service: says that it listens, runs until the terminal has ended,
# then ends by itself a moment later (as --once does after the control
# program's exit); it notes the signals it gets.
cat > "$work/tree/build/bin/qzserv" <<EOF
#!/bin/bash
trap 'echo INT >> "$work/sig.qzserv"' INT
trap 'echo TERM >> "$work/sig.qzserv"; exit 143' TERM
echo "\$@" >> "$work/ran.qzserv"
[ -e "$work/serv.mute" ] && exit 2
echo "qzserv: listening on 127.0.0.1:\${QZ_PORT_BASE:-2761}" >&2
while [ ! -e "$work/qznet.done" ]; do sleep 0.05; done
sleep 0.5
echo "qzserv: exit code 0" >&2
EOF
# The terminal: notes its command line; waits for a go file when asked to.
cat > "$work/tree/build/bin/qznet" <<EOF
#!/bin/bash
trap 'echo INT >> "$work/sig.qznet"' INT
echo "\$@" >> "$work/ran.qznet"
echo "\$HELP" >> "$work/help.qznet"
if [ -e "$work/qznet.hold" ]; then
  while [ ! -e "$work/qznet.go" ]; do sleep 0.05; done
fi
touch "$work/qznet.done"
EOF
printf '#!/bin/sh\necho "$@" >> "%s/ran.qzheadless"\n' "$work" > "$work/tree/build/bin/qzheadless"
: > "$work/tree/build/bin/nkqzvr"
chmod +x "$work/tree/scripts/setup.sh" "$work/path/cmake" "$work/tree/build/bin/"*
fail=0
check() { if ! eval "$1"; then echo "FAILED: $1"; fail=1; fi; }
reset() { rm -f "$work"/ran.* "$work"/sig.* "$work"/qznet.* "$work/serv.mute"; }
run() {
  PATH="$work/path:$PATH" bash "$work/tree/scripts/run.sh" "$@" > "$work/out" 2> "$work/err" < /dev/null
}

# No X display: one line, nothing started.
env -u DISPLAY PATH="$work/path:$PATH" bash "$work/tree/scripts/run.sh" -height 40 \
    > "$work/out" 2> "$work/err" < /dev/null
rc=$?
cat "$work/err"
check '[ "$rc" = 1 ]'
check '[ "$(wc -l < "$work/err")" = 1 ]'
check 'grep -q "No X display" "$work/err"'
check 'grep -q "build/bin/qzserv --once & HELP=build/bin build/bin/qzheadless build/bin/nkqzvr" "$work/err"'
check '[ ! -s "$work/out" ]'
check '[ ! -e "$work/ran.qzserv" ] && [ ! -e "$work/ran.qznet" ] && [ ! -e "$work/ran.qzheadless" ]'
# Only a session's programs are built, never the whole tree.
check 'grep -q -- "--target nkqzvr nkqzvrd qznet symcvt qzserv qzheadless help_files" "$work/ran.cmake"'
check '! grep -q -- "--build build -j [0-9]*$" "$work/ran.cmake"'

# An X display: the service (for one session) and the X terminal with the
# options given; options after "--" go to the control program. The service
# ends by itself after the session: it is not killed.
reset
DISPLAY=:99 run -height 40 -- -XG -!
rc=$?
check '[ "$rc" = 0 ]'
check '[ "$(cat "$work/ran.qznet" 2>/dev/null)" = "-height 40 build/bin/nkqzvr -XG -!" ]'
check '[ "$(cat "$work/ran.qzserv" 2>/dev/null)" = "--once" ]'
check '[ ! -e "$work/sig.qzserv" ]'
check 'grep -q "exit code 0" "$work/err"'
# The terminal's HELP names the folder of the help files.
check '[ "$(cat "$work/help.qznet" 2>/dev/null)" = "$work/tree/build/bin" ]'

# With the sample program built, the control program's command line names it.
mkdir -p "$work/tree/build/bin/sample"
: > "$work/tree/build/bin/sample/sample.n64"
reset
DISPLAY=:99 run
check '[ "$(cat "$work/ran.qznet" 2>/dev/null)" = "build/bin/nkqzvr build/bin/sample/sample" ]'
rm -rf "$work/tree/build/bin/sample"

# Ctrl-C during the session reaches the terminal (which asks), not the
# service, which goes on until the session ends.
reset
touch "$work/qznet.hold"
# (A group of its own, with Ctrl-C's default action: a shell's background
# job would ignore it.)
DISPLAY=:99 PATH="$work/path:$PATH" python3 -c 'import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.setsid()
os.execvp("bash", ["bash", sys.argv[1]])' "$work/tree/scripts/run.sh" > "$work/out" 2> "$work/err" < /dev/null &
runner=$!
for _ in $(seq 1200); do [ -e "$work/ran.qznet" ] && break; sleep 0.05; done
kill -INT -- -"$runner"
sleep 0.3
touch "$work/qznet.go"
wait "$runner"
rc=$?
check '[ "$rc" = 0 ]'
check '[ "$(cat "$work/sig.qznet" 2>/dev/null)" = INT ]'
check '[ ! -e "$work/sig.qzserv" ]'

# Ports in use: the service's (TCP), the key port (UDP), or a service that
# does not come to listen. One line that names QZ_PORT_BASE, a failed run,
# and no terminal. The TCP holder binds as a server does (an earlier
# test's connections may still linger on the port).
for held in tcp udp mute; do
  reset
  holder=
  case $held in
    tcp) python3 -c 'import socket,sys,time
s=socket.socket(); s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1); s.bind(("127.0.0.1",int(sys.argv[1]))); s.listen(1); print("held",flush=True); time.sleep(60)' \
           "$QZ_PORT_BASE" > "$work/held" & holder=$! ;;
    udp) python3 -c 'import socket,sys,time
s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM); s.bind(("0.0.0.0",int(sys.argv[1]))); print("held",flush=True); time.sleep(60)' \
           "$((QZ_PORT_BASE + 1))" > "$work/held" & holder=$! ;;
    mute) touch "$work/serv.mute" ;;
  esac
  if [ -n "$holder" ]; then
    for _ in $(seq 1200); do grep -q held "$work/held" 2>/dev/null && break; sleep 0.05; done
    check 'grep -q held "$work/held"'
  fi
  DISPLAY=:99 run
  rc=$?
  [ -n "$holder" ] && kill "$holder" 2>/dev/null
  wait "$holder" 2>/dev/null
  holder=
  echo "$held: $(cat "$work/err")"
  check '[ "$rc" != 0 ]'
  check '[ "$(wc -l < "$work/err")" = 1 ]'
  check 'grep -q "are in use" "$work/err" && grep -q QZ_PORT_BASE "$work/err"'
  check '[ ! -e "$work/ran.qznet" ]'
done
exit $fail
