#!/usr/bin/env bash
# Builds a C program of one or several files into the files that the load
# commands L and LX read, with Debian's MIPS cross tools (scripts/setup.sh
# installs them), as the sample and the test programs are built: compiled
# at -O0 for the VR4300 (big-endian), linked after sample/start.S with
# sample/target.ld and the runtime's service calls
# (platform/sim/target/svc.c), packed into a ROM image by the build's mkrom.
#
# usage: bash scripts/build-program.sh [--mdebug | --dwarf1 | --ecoff] OUT_NAME FILE.c...
#   --mdebug (the default)  OUT_NAME.n64 and OUT_NAME.sgi, ELF with .mdebug:
#                           L OUT_NAME
#   --dwarf1                OUT_NAME.n64 and OUT_NAME.out, ELF with DWARF 1:
#                           L OUT_NAME, or LX OUT_NAME
#   --ecoff                 OUT_NAME.n64 and OUT_NAME.out, MIPS ECOFF with
#                           .mdebug: L OUT_NAME, or LX OUT_NAME with -XG
# OUT_NAME is a path without an extension; its folder is made when missing,
# and the files of an earlier build there (OUT_NAME.n64, .sgi, .out and
# the prepared symbol file .dqz) are replaced.
# MKROM names the ROM packer (by default build/bin/mkrom, which
# scripts/run.sh builds).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage() {
  echo "usage: bash scripts/build-program.sh [--mdebug | --dwarf1 | --ecoff] OUT_NAME FILE.c..." >&2
  exit 2
}
format=mdebug
case "${1:-}" in
  --mdebug | --dwarf1 | --ecoff) format=${1#--}; shift ;;
  -*) usage ;;
esac
[ $# -ge 2 ] || usage
out=$1
shift
case "$(basename "$out")" in
  *.*) echo "OUT_NAME takes no extension (the build adds .n64, .sgi or .out): $out" >&2; exit 2 ;;
esac
for src in "$@"; do
  case "$src" in
    *.c) [ -f "$src" ] || { echo "no such source file: $src" >&2; exit 2; } ;;
    *) echo "not a C source file (FILE.c): $src" >&2; exit 2 ;;
  esac
done
command -v mips-linux-gnu-gcc >/dev/null || {
  echo "mips-linux-gnu-gcc not found: bash scripts/setup.sh installs the MIPS cross tools" >&2; exit 1; }
mkrom=${MKROM:-$root/build/bin/mkrom}
[ -x "$mkrom" ] || {
  echo "$mkrom not found: bash scripts/run.sh builds it (or: cmake --build build --target mkrom)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# gcc's DWARF 2, which the converters turn into .mdebug and DWARF 1, as for
# the test programs; the runtime's header as "platform/sim/target/svc.h".
CFLAGS_EXTRA="-gdwarf-2 -gstrict-dwarf -I$root" START="$root/sample/start.S" LINK_LD="$root/sample/target.ld" \
  MKROM="$mkrom" sh "$root/tests/fixtures/mips/scripts/build_any.sh" "$@" "$root/platform/sim/target/svc.c" \
  "$work/out" >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
case $format in
  mdebug) linked=prog-md.elf ext=sgi ;;
  dwarf1) linked=prog-dw1.elf ext=out ;;
  ecoff) linked=prog-md.ecoff ext=out ;;
esac
# The companions of an earlier build go: L takes NAME.dqz before NAME.out,
# and NAME.out before NAME.sgi. (Removed first, a link planted at a name
# is replaced, not written through.)
mkdir -p "$(dirname "$out")"
rm -f "$out.n64" "$out.sgi" "$out.out" "$out.dqz"
cp "$work/out/prog.n64" "$out.n64"
cp "$work/out/$linked" "$out.$ext"
echo "built $out.n64 and $out.$ext"
