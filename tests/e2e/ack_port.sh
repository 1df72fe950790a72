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
python3 -c '
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("0.0.0.0", int(sys.argv[1])))
print("held", flush=True)
time.sleep(300)' "$held" >/dev/null &
holder=$!
trap 'kill "$holder" 2>/dev/null' EXIT
sleep 0.5
kill -0 "$holder" || { echo "cannot hold UDP port $held"; exit 1; }
bash "$here/session.sh" "$bin" "$here/line_editor.qzh" "$build"
