#!/usr/bin/env bash
# Nothing in the control program reaches the machine's own I/O ports: no
# in or out instruction in either build, and no ioperm or iopl (the CMOS
# RAM and the interface board are stand-ins behind the port layer).
# usage: no_port_io.sh PROGRAM...
set -uo pipefail
bad=0
for p in "$@"; do
  [ -x "$p" ] || { echo "$p: missing"; bad=1; continue; }
  ins=$(objdump -d --no-show-raw-insn "$p" |
        awk -F'\t' 'NF >= 2 { split($2, w, " "); print w[1] }' |
        grep -E '^(in|out|ins|outs)[bwl]?$|^(ins|outs)d$' | sort | uniq -c)
  if [ -n "$ins" ]; then
    echo "$p: port instructions:"; echo "$ins"; bad=1
  fi
  syms=$( { nm "$p" 2>/dev/null; nm -D "$p" 2>/dev/null; } | grep -wE 'ioperm|iopl')
  if [ -n "$syms" ]; then
    echo "$p: $syms"; bad=1
  fi
  [ "$bad" = 0 ] && echo "$p: no port instructions, no ioperm or iopl"
done
exit $bad
