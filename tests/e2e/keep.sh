# The sessions' records, for tests/e2e/record_all.py: with SESSION_KEEP=DIR
# every session keeps, in DIR/NAME/N (NAME the ctest test, SESSION_TEST,
# or the session's own name; N counting the test's sessions from 1 in the
# order they end):
#   term.log  everything the terminal printed
#   serv.log  the download service's log (or the program's own, when it
#             runs without the service)
#   screen    the last screen the terminal printed
#   exit      the control program's exit codes, as the service logs them
#             (or as -exit gives it, for a program run without the service)
#   timed     (only with -timed) the session looks at the screen at a time
#             of the wall clock (a terminal killed in the middle of a
#             command), so its logs may differ from run to run
# Sourced by the session scripts; qzh_session.py runs it:
#   session_keep [-timed] [-exit CODE] NAME TERM_LOG [SERV_LOG [SCREEN]]
#   bash keep.sh [-timed] [-exit CODE] NAME TERM_LOG [SERV_LOG [SCREEN]]
# SCREEN, when given, is the last screen; else it is the last block of
# TERM_LOG that a line "." ends.

# The last block of a terminal's log that a line "." ends.
last_screen() {
  awk '{ row[NR] = $0 } $0 == "." { from = to; to = NR }
       END { for (i = from + 1; i < to; i++) print row[i] }' "$1"
}

session_keep() {
  local timed= code=
  if [ "$1" = -timed ]; then timed=1; shift; fi
  if [ "$1" = -exit ]; then code=$2; shift 2; fi
  [ -n "${SESSION_KEEP:-}" ] || return 0
  local name=${SESSION_TEST:-$1} term=$2 serv=${3:-} screen=${4:-} dir n=1
  [ -f "$term" ] || return 0
  mkdir -p "$SESSION_KEEP/$name" || return 1
  until mkdir "$SESSION_KEEP/$name/$n" 2>/dev/null; do
    n=$((n + 1))
    [ "$n" -le 10000 ] || return 1
  done
  dir=$SESSION_KEEP/$name/$n
  cp "$term" "$dir/term.log"
  if [ -n "$screen" ]; then cp "$screen" "$dir/screen"; else last_screen "$term" >"$dir/screen"; fi
  if [ -n "$serv" ] && [ -f "$serv" ]; then
    cp "$serv" "$dir/serv.log"
    grep -o "exit code -\?[0-9]*" "$serv" >"$dir/exit"
  fi
  [ -z "$code" ] || echo "exit code $code" >"$dir/exit"
  [ -z "$timed" ] || : >"$dir/timed"
  return 0
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  session_keep "$@"
fi
