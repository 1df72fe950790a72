#!/usr/bin/env bash
# The terminal's first acknowledgement port is held by another socket: with
# -ack it binds the next one and names it in the hello, and the control
# program's acknowledgements must reach it there, or the terminal would
# send its first key again for ever. Runs a typed session with the build
# given (nkqzvr or nkqzvrd).
# usage: ack_port.sh BIN_DIR BUILD
set -uo pipefail
bin=$(cd "$1" && pwd) build=$2 here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${QZ_PORT_BASE:-}" ]; then
  exec "$bin/qzports" bash "$0" "$@"
fi
held=$((QZ_PORT_BASE + 2))
out=$(mktemp)
python3 -c '
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("0.0.0.0", int(sys.argv[1])))
print("held", flush=True)
time.sleep(900)' "$held" >"$out" &
holder=$!
trap 'kill "$holder" 2>/dev/null; rm -f "$out"' EXIT
# The port is held once the holder says so (or it has failed).
for _ in $(seq 2400); do
  grep -q held "$out" && break
  kill -0 "$holder" 2>/dev/null || break
  sleep 0.05
done
grep -q held "$out" || { echo "cannot hold UDP port $held"; exit 1; }
bash "$here/session.sh" "$bin" "$here/line_editor.qzh" "$build"
