#!/usr/bin/env python3
"""A program of one's own, as the README's "Debugging a program of your
own" tells it, step by step: the two C files of tests/fixtures/own, copied
into a folder of their own, are built there with scripts/build-program.sh
in each debug format (parts with the default --mdebug, parts_dw1 with
--dwarf1, parts_ec with --ecoff), then one session in that folder, with
-XG:

- L parts (the ROM image parts.n64, the symbols of parts.sgi), BP on line 6
  and on line 8 of the second file, weigh.c, then G: the program's console
  text, the stop at the first breakpoint, and the code window with weigh.c,
  line 6 (the PC's) in the current-line colour (attribute 60) and line 8
  underlined (the breakpoint row, 0F; its line number blue, 03); ? of the
  structure array's element and K there;
- symcvt parts.sgi writes parts.dqz, which L parts takes (with parts.sgi
  gone) to the same stop;
- LX parts_dw1 and LX parts_ec: the same stop, from the object files.

usage: own_program.py BIN_DIR SOURCE_DIR BUILD   (run under qzports: QZ_PORT_BASE set)
Exits 77 (skipped) when the MIPS cross tools are missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile

import qzh_session
from qzh_session import Checks, open_session

FORMATS = (("parts", []), ("parts_dw1", ["--dwarf1"]), ("parts_ec", ["--ecoff"]))
PC_LINE = "0006|    float w = p->weight * p->count;"
BP_LINE = "0008|    return w;"


def build(src_dir, bin_dir, work):
    """The three builds, side by side, as a user runs them in the folder of
    the sources; what each printed."""
    script = os.path.join(src_dir, "scripts", "build-program.sh")
    env = dict(os.environ, MKROM=os.path.join(bin_dir, "mkrom"))
    runs = [subprocess.Popen(["bash", script] + opts + [name, "main.c", "weigh.c"], cwd=work, env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            for name, opts in FORMATS]
    return [(name, r.communicate(timeout=600)[0], r.returncode) for (name, _), r in zip(FORMATS, runs)]


def stop_at_line_6(s, c, load, answer=None):
    """The load, the two breakpoints and G; the stop in weigh.c's code window."""
    s.send("type %s\nkey Enter\n" % load)
    if answer:
        s.send("wait Sure ? (Y/N) 120\ntype %s\n" % answer)
    s.send("line BP .weigh.c:6\nline BP .weigh.c:8\n")
    rows = s.rows()
    c.check("Software break point" not in rows[0], "%s: the title row before G" % load, rows)
    # G gives the prompt back at once; the stop's title comes when the
    # program reaches the breakpoint (its console text scrolls the G line
    # out of the small command window).
    s.send("type G\nkey Enter\nwait Software break point NO. = 1 120\n")
    rows = s.rows()
    attrs = s.attrs().split("\n")
    c.check(rows[0].startswith("weigh.c") and "Software break point NO. = 1" in rows[0],
            "%s: the stop's title row" % load, rows)
    at = [i for i, r in enumerate(rows) if r.rstrip() == PC_LINE]
    if c.check(len(at) == 1, "%s: line 6 of weigh.c in the code window" % load, rows):
        row = attrs[at[0]]
        c.check(set(row[i:i + 2] for i in range(0, len(row), 2)) == {"60"},
                "%s: line 6 in the current-line colour: %s" % (load, row), rows)
    at = [i for i, r in enumerate(rows) if r.rstrip() == BP_LINE]
    if c.check(len(at) == 1, "%s: line 8 of weigh.c in the code window" % load, rows):
        row = attrs[at[0]]
        cells = [row[i:i + 2] for i in range(0, len(row), 2)]
        c.check(cells[:5] == ["03"] * 5 and set(cells[5:]) == {"0F"},
                "%s: line 8 underlined, its number blue: %s" % (load, row), rows)
    c.check(any("parts: weighing" in r for r in rows), "%s: the program's console text" % load, rows)
    return rows


def main():
    bin_dir, src_dir, build_name = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
    if not shutil.which("mips-linux-gnu-gcc") or not os.path.exists(os.path.join(bin_dir, "mkrom")):
        print("skipped: the MIPS cross tools are missing")
        return 77
    c = Checks()
    with tempfile.TemporaryDirectory() as work:
        for f in ("main.c", "weigh.c", "parts.h"):
            shutil.copy(os.path.join(src_dir, "tests", "fixtures", "own", f), work)
        ext = {"parts": "sgi", "parts_dw1": "out", "parts_ec": "out"}
        for name, out, code in build(src_dir, bin_dir, work):
            want = "built %s.n64 and %s.%s" % (name, name, ext[name])
            if not c.check(code == 0 and want in out, "build-program.sh %s: %s" % (name, out)):
                return c.report(build_name)

        def body(s):
            stop_at_line_6(s, c, "L parts")
            s.send("line ? parts[1]\nwait {name= \"gear\\0\\0\\0\\0\",count=3,weight=4.250000e+00} 10\n")
            s.send("line K\nwait weigh.c     :   6 : _part_weight+10(p=* 120\n")
            cvt = subprocess.run([os.path.join(bin_dir, "symcvt"), "parts.sgi"], cwd=work, capture_output=True,
                                 text=True)
            c.check(cvt.returncode == 0 and os.path.exists(os.path.join(work, "parts.dqz")),
                    "symcvt parts.sgi: %s" % cvt.stdout)
            os.rename(os.path.join(work, "parts.sgi"), os.path.join(work, "parts.kept"))
            stop_at_line_6(s, c, "L", "Y")
            stop_at_line_6(s, c, "LX parts_dw1")
            stop_at_line_6(s, c, "LX parts_ec")

        s = open_session(bin_dir, build_name, work, ["-XG"])
        qzh_session.run_session(s, work, body)
    return c.report(build_name)


if __name__ == "__main__":
    sys.exit(main())
