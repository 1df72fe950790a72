# Sourced by the session scripts: one session through the download service
# (for one program) and the headless terminal with -ack.
#   run_one_session BUILD COMMANDS SECONDS [OPTIONS...]
# types COMMANDS (printf %b) into the terminal, which runs the control
# program BUILD of $bin with OPTIONS for at most SECONDS; leaves serv.log and
# term.log in the current folder and sets term (the terminal's status) and
# code (the control program's exit code, "none" while the service still
# runs; serv then holds its process group). With term_limits set (ulimit's
# options, as "-f 8") the terminal alone runs under those limits, with
# serv_limits the download service (and so the control program).
# With SESSION_KEEP the session is kept as keep.sh says, under the
# script's name and the build.
source "$(dirname "${BASH_SOURCE[0]}")/keep.sh"
run_one_session() {
  local build=$1 commands=$2 seconds=$3
  shift 3
  rm -f serv.log
  setsid bash -c 'ulimit '"${serv_limits:--a >/dev/null}"' && exec "$@"' - "$bin/qzserv" --once 2>serv.log &
  serv=$!
  for _ in $(seq 2400); do
    grep -q "listening" serv.log 2>/dev/null && break
    sleep 0.05
  done
  printf '%b' "$commands" | timeout "$seconds" bash -c 'ulimit '"${term_limits:--a >/dev/null}"' && exec "$@"' - \
    "$bin/qzheadless" -ack "$bin/$build" "$@" >term.log 2>&1
  term=$?
  for _ in $(seq 1200); do
    kill -0 "$serv" 2>/dev/null || break
    sleep 0.1
  done
  code=none
  if ! kill -0 "$serv" 2>/dev/null; then
    wait "$serv"
    code=$?
    serv=
  fi
  session_keep "$(basename "$0" .sh).$build" term.log serv.log
}
