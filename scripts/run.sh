#!/usr/bin/env bash
# Starts a debugging session: builds what a session needs (the programs,
# the download service, their files and the sample), then starts the
# download service and the terminal, which downloads and starts the control
# program.
#
# usage: bash scripts/run.sh [qznet options] [-- control program options]
# for example: bash scripts/run.sh -height 40 -- -XG
set -euo pipefail
cd "$(dirname "$0")/.."
term_opts=() prog_opts=()
while (($#)); do
  if [ "$1" = -- ]; then
    shift
    prog_opts=("$@")
    break
  fi
  term_opts+=("$1")
  shift
done
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Everything a session reads at start-up: the programs, the download
# service, the headless terminal, the help files and the simulation's files
# (sim_files: kqzn64.cfg, mon_n64.kqz, dd64.drv, ipl4rom, symcvt1.seq);
# then, when the build defines them, the sample program (the MIPS cross
# tools build it). No test, benchmark or fuzz program. The test of a fresh
# build (tests/scripts/fresh_build.sh) reads these two lists.
session_targets=(nkqzvr nkqzvrd qznet symcvt qzserv qzheadless help_files sim_files)
optional_targets=(mips_sample)
targets=("${session_targets[@]}")
defined=$(cmake --build build --target help 2>/dev/null || true)
for t in "${optional_targets[@]}"; do
  grep -q "^$t:" <<<"$defined" && targets+=("$t")
done
cmake --build build -j "$(nproc)" --target "${targets[@]}"
# The sample program, when the MIPS cross tools have built it, is named on
# the control program's command line: it is loaded at start-up.
prog=(build/bin/nkqzvr "${prog_opts[@]}")
[ -f build/bin/sample/sample.n64 ] && prog+=(build/bin/sample/sample)
# The terminal opens its window on $DISPLAY. On a machine without X, the
# headless terminal takes its place: its commands (type TEXT, key Enter,
# screen, quit; see README) come on standard input.
if [ -z "${DISPLAY:-}" ]; then
  echo "No X display (\$DISPLAY is not set): run the headless terminal instead:" \
       "build/bin/qzserv --once & HELP=build/bin build/bin/qzheadless ${prog[*]} (commands on standard input, see README)" >&2
  exit 1
fi
base=${QZ_PORT_BASE:-2761}
serv= ran=
in_use() {
  echo "The ports $base-$((base + 2)) are in use (by another program, or a session already running):" \
       "choose others with QZ_PORT_BASE, for example QZ_PORT_BASE=$((base + 1000)) bash scripts/run.sh" >&2
  exit 1
}
# The download service's port (TCP) and the control program's key port
# (UDP) must be free; the service then says that it listens.
python3 - "$base" <<'EOF' || in_use
import socket, sys
base = int(sys.argv[1])
for kind, port in ((socket.SOCK_STREAM, base), (socket.SOCK_DGRAM, base + 1)):
    s = socket.socket(socket.AF_INET, kind)
    if kind == socket.SOCK_STREAM:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        s.bind(("127.0.0.1", port))
    except OSError:
        sys.exit(1)
    finally:
        s.close()
EOF
log=$(mktemp)
# The service runs in a session of its own, so that Ctrl-C reaches only
# the terminal (which asks whether to end); it serves this one session.
# Its log goes to our standard error as it comes (tee -i: Ctrl-C does not
# end the copy).
setsid build/bin/qzserv --once 2> >(tee -i "$log" >&2) &
serv=$!
finish() {
  # After a session the service ends by itself once the control program
  # has ended (and logs its exit code); only a service that is still
  # waiting is stopped.
  if [ -n "$ran" ]; then
    for _ in $(seq 100); do
      kill -0 "$serv" 2>/dev/null || break
      sleep 0.1
    done
  fi
  kill "$serv" 2>/dev/null || true
  rm -f "$log"
}
trap finish EXIT
for _ in $(seq 150); do
  grep -q "listening" "$log" 2>/dev/null && break
  kill -0 "$serv" 2>/dev/null || break
  sleep 0.1
done
grep -q "listening" "$log" 2>/dev/null || in_use
ran=1
# The help viewer finds its files (kqzvreg.hlp, kqzvrjp.hlp) in the
# directory that the terminal's HELP names.
HELP="$PWD/build/bin" build/bin/qznet "${term_opts[@]}" "${prog[@]}"
