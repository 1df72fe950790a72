#!/usr/bin/env bash
# The assemblers end to end, each session through the download service and
# the headless terminal, which serves the control program's files from its
# folder and writes its message requests to its error output:
#   1. -M on tests/fixtures/asm/monitor.s writes monitor.kqz equal byte for
#      byte to GNU as + ld at 0 + objcopy, each word least significant
#      byte first (skipped without the MIPS cross tools);
#   2. -ML sends the listing lines of monitor.lst after the banner;
#   3. a bad line sends its error line with pass and line (past line
#      32,767 too), writes no image, and the exit code is the error flag (1);
#   4. A on a target whose monitor fails the writes of a range
#      (QZSIM_CONFIG): message 8, and the command ends (the next line is a
#      command again).
#   5. -M with the terminal under a file-size limit smaller than the image:
#      the terminal lives on, the write is refused as on a full disk
#      (" Disk full"), the exit code is 1 and no part of the image stays.
# usage: monitor_assemble.sh BIN_DIR SOURCE_DIR [BUILD]
set -uo pipefail
bin=$(cd "$1" && pwd) src=$(cd "$2" && pwd) build=${3:-nkqzvr}
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${QZ_PORT_BASE:-}" ]; then
  exec "$bin/qzports" bash "$0" "$@"
fi
fixtures=$src/tests/fixtures/asm
work=$(mktemp -d)
serv=
trap '[ -n "$serv" ] && kill -- -"$serv" 2>/dev/null; rm -rf "$work"' EXIT
trap 'exit 143' TERM INT HUP
cd "$work"
fail() {
  echo "$1"
  for f in term.log serv.log; do [ -f "$f" ] && { echo "--- $f"; cat -A "$f"; }; done
  exit 1
}

# One session: the control program's options, the terminal's commands on
# standard input. Leaves term.log and serv.log; answers the exit code.
source "$here/one_session.sh"
session() {
  local script=$1
  shift
  run_one_session "$build" "$script" 600 "$@"
  [ "$code" = none ] && { kill -- -"$serv"; fail "the control program did not end"; }
  [ "$term" = 0 ] || fail "the terminal ended with $term"
}

banner=$'\nQZ Debugger monitor assembler\nassembles a source file into a monitor image\n'
# Whether the terminal showed, of the control program's messages, the
# banner and then exactly the text of the file given.
messages_are() {
  python3 -c 'import sys
t = open("term.log", newline="").read()
i = t.find(sys.argv[1])
sys.exit(0 if i >= 0 and t[i:] == sys.argv[1] + open(sys.argv[2], newline="").read() else 1)' "$banner" "$1"
}

# 1. -M: the image beside GNU's.
cp "$fixtures/monitor.s" .
session 'pause 600000\n' -M monitor.s
[ "$code" = 0 ] || fail "-M ended with $code"
: >none.txt
messages_are none.txt || fail "-M sent more than its banner"
if command -v mips-linux-gnu-as >/dev/null && command -v mips-linux-gnu-ld >/dev/null; then
  mips-linux-gnu-as -EB -mips2 "$fixtures/monitor_gnu.s" -o gnu.o &&
    mips-linux-gnu-ld -EB -Ttext=0 -e 0 gnu.o -o gnu.elf &&
    mips-linux-gnu-objcopy -O binary -j .text --reverse-bytes=4 gnu.elf gnu.bin || fail "GNU as could not build the fixture"
  size=$(stat -c %s monitor.kqz)
  [ "$size" = 316 ] || fail "the image holds $size bytes"
  # GNU pads its section to 16 bytes with zeros.
  head -c "$size" gnu.bin >gnu.cut
  cmp monitor.kqz gnu.cut || fail "monitor.kqz differs from GNU as's image"
  [ -z "$(tail -c +$((size + 1)) gnu.bin | tr -d '\0')" ] || fail "GNU's image goes on beyond ours"
else
  echo "no MIPS cross tools: the image is not compared"
fi
rm -f monitor.kqz

# 2. -ML: the listing of the second pass.
session 'pause 600000\n' -ML monitor.s
[ "$code" = 0 ] || fail "-ML ended with $code"
messages_are "$fixtures/monitor.lst" || fail "the listing differs from monitor.lst"
[ -f monitor.kqz ] || fail "-ML wrote no image"

# 3. A bad line: its error line, no image, exit code 1.
rm -f monitor.kqz
printf 'nop\nbeq r0,r0,ahead\nnop\naddiu r1,r0,-40000\nahead:\n' >bad.s
session 'pause 600000\n' -M bad.s
[ "$code" = 1 ] || fail "a bad line ended with $code"
printf '\r\n !!Error!! Pass=1 Line=4 :addiu r1,r0,-40000' >error.txt
messages_are error.txt || fail "not the error line"
[ -f bad.kqz ] && fail "a bad source left an image"
# The same line after 40,000 lines of comments: its number whole.
{ for _ in $(seq 40000); do echo '# a comment'; done; cat bad.s; } >long.s
session 'pause 600000\n' -M long.s
[ "$code" = 1 ] || fail "a bad line of a long source ended with $code"
printf '\r\n !!Error!! Pass=1 Line=40004 :addiu r1,r0,-40000' >error.txt
messages_are error.txt || fail "not the long source's error line"

# 4. A verify error ends the A command.
printf 'fault_mon_fail = 0x80001404,0x800014FF\n' >sim.cfg
export QZSIM_CONFIG=$work/sim.cfg
session 'wait > 120\nidle 300\ntype A 80001400\nkey Enter\nwait 80001400 120\ntype addiu r1,r0,1\nkey Enter\nwait 80001400 24010001 120\ntype addiu r1,r0,2\nkey Enter\nwait Verify error occurred 120\nidle 300\ntype EXIT 8\nkey Enter\npause 600000\n'
unset QZSIM_CONFIG
[ "$code" = 8 ] || fail "after the verify error the session ended with $code"

# 5. An image beyond the terminal's file-size limit (8 KB; the image 16 KB).
for _ in $(seq 4096); do echo nop; done >big.s
term_limits="-f 8" session 'pause 60000\n' -M big.s
[ "$code" = 1 ] || fail "an image beyond the file-size limit ended with $code"
printf '\n Disk full' >full.txt
messages_are full.txt || fail "the image beyond the file-size limit was not refused as on a full disk"
[ -e big.kqz ] && fail "a part of the image stayed"
echo "monitor-assemble and A's verify error with $build (ports from $QZ_PORT_BASE)"
