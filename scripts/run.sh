#!/usr/bin/env bash
# Starts a debugging session: builds everything, then starts the download
# service and the terminal, which downloads and starts the control program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
missing=()
for p in qzserv qznet; do
  [ -x "build/bin/$p" ] || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Built build/bin/nkqzvr. A session needs what is not built yet: ${missing[*]}" \
       "(the download service and the terminal), and the simulated target."
  exit 0
fi
# The sample program, when the MIPS cross tools have built it, is named on
# the control program's command line: it is loaded at start-up.
prog=(build/bin/nkqzvr)
[ -f build/bin/sample/sample.n64 ] && prog+=(build/bin/sample/sample)
# The terminal opens its window on $DISPLAY. On a machine without X, the
# headless terminal takes its place: its commands (type TEXT, key Enter,
# screen, quit; see README) come on standard input.
if [ -z "${DISPLAY:-}" ]; then
  echo "No X display (\$DISPLAY is not set): run the headless terminal instead:" \
       "build/bin/qzserv & HELP=build/bin build/bin/qzheadless ${prog[*]} (commands on standard input, see README)" >&2
  exit 1
fi
build/bin/qzserv &
serv=$!
trap 'kill $serv 2>/dev/null || true' EXIT
sleep 1                                # let the download service start listening
# The help viewer finds its files (kqzvreg.hlp, kqzvrjp.hlp) in the
# directory that the terminal's HELP names.
HELP="$PWD/build/bin" build/bin/qznet "$@" "${prog[@]}"
