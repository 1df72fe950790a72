#!/usr/bin/env bash
# A terminal that connects the link and sends part of its hello reply,
# then nothing: the control program gives it up within the set-up's 15
# seconds (counted from the start of its wait for the connection) and ends
# with exit code 255, instead of waiting for ever.
# usage: stalled_hello.sh BIN_DIR
set -uo pipefail
bin=$(cd "$1" && pwd)
if [ -z "${QZ_PORT_BASE:-}" ]; then
  exec "$bin/qzports" bash "$0" "$@"
fi
source "$(dirname "$0")/keep.sh"
work=$(mktemp -d)
prog= term=
trap '[ -n "$prog" ] && kill "$prog" 2>/dev/null; [ -n "$term" ] && kill "$term" 2>/dev/null; rm -rf "$work"' EXIT
# The stalling terminal is up before the control program starts, so that
# it connects at once (a slow start of its own would run out the control
# program's wait before the hello); it tries until the link listens.
python3 - "$QZ_PORT_BASE" >"$work/term.log" 2>&1 <<'PY' &
import socket, sys, time
port = int(sys.argv[1])
print("ready", flush=True)
for _ in range(2400):
    try:
        s = socket.create_connection(("127.0.0.1", port))
        break
    except OSError:
        time.sleep(0.05)
else:
    sys.exit("no link")
head = b""
while len(head) < 6:
    head += s.recv(6 - len(head))
s.sendall(b"\x00\x37\x00")       # three bytes of the hello reply, then silence
print("stalled", flush=True)
time.sleep(60)
PY
term=$!
for _ in $(seq 1200); do
  grep -q ready "$work/term.log" && break
  sleep 0.05
done
# Run without the download service, the program is told its address.
QZ_LINK_ADDR=127.0.0.1 "$bin/nkqzvr" -! >"$work/prog.log" 2>&1 &
prog=$!
start=$SECONDS
for _ in $(seq 400); do
  kill -0 "$prog" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$prog" 2>/dev/null; then
  echo "the control program still waits for the hello after $((SECONDS - start)) s"
  cat "$work/prog.log" "$work/term.log"
  exit 1
fi
wait "$prog"
code=$?
prog=
session_keep -exit "$code" stalled_hello.nkqzvr "$work/term.log" "$work/prog.log"
if [ "$code" != 255 ] || ! grep -q stalled "$work/term.log"; then
  echo "exit code $code (expected 255)"
  cat "$work/prog.log" "$work/term.log"
  exit 1
fi
echo "given up after $((SECONDS - start)) s: $(tail -n 1 "$work/prog.log")"
