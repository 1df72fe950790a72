#!/usr/bin/env python3
"""The command window end to end, through the headless terminal on the
simulated target with the sample program loaded by L:

- a resize right after start-up: the short ring's lines at the window's
  top, the prompt character on the rows left empty;
- a breakpoint list line in colour (its symbol in blue) keeps its
  attributes after a resize (`attrs`);
- D and Down at the end of the view: one further dump line with the prompt
  on the input row; after a typed character Down does nothing;
- more than 32 KB of numbered dump lines: paging back stops at the first
  complete line kept; Ctrl+Q PgDn returns to the newest lines, Ctrl+Q PgUp
  jumps to the oldest;
- the soft cursor after the prompt: solid while SHIFT is held (`shift`),
  blinking again when it is let go.

usage: console_window.py BIN_DIR BUILD   (run under qzports: QZ_PORT_BASE set)
"""
import os
import shutil
import sys
import tempfile
import time

from qzh_session import Session, at_prompt

LINES, COLS = 40, 100             # after the first resize


def cmd_rows(lines):
    """The command window's first row and its input row."""
    return lines * 10 // 13, lines - 1


def row_of(rows, text):
    for i, r in enumerate(rows):
        if r.rstrip() == text:
            return i
    return -1


def check(failures, cond, what, rows=None):
    if not cond:
        failures.append(what + ("\n" + "\n".join(rows) if rows else ""))


def main():
    bin_dir, build = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as work:
        for f in ("sample.n64", "sample.sgi"):
            shutil.copy(os.path.join(bin_dir, "sample", f), work)
        s = Session(bin_dir, work, [build])
        at_prompt(s)
        try:
            s.screen()                 # what the terminal printed before the first screen
            # A short ring: the lines at the top, '>' on the rows left empty.
            s.send("resize %d %d\n" % (LINES, COLS))
            rows = s.screen().split("\n")
            top, inp = cmd_rows(LINES)
            check(failures, len(rows) == LINES + 1, "the screen has %d rows" % len(rows), rows)
            check(failures, rows[inp].rstrip() == ">", "the input row shows the prompt", rows)
            check(failures, rows[inp - 1].rstrip() == ">", "the row above the input row shows '>'", rows)
            check(failures, any("QZ Debugger" in r for r in rows[top:top + 4]), "the banner is at the window's top", rows)

            # A breakpoint list line keeps its colours through a resize.
            s.send("line L sample\nline BP _shape_area\nline BP\n")
            rows, attrs = s.screen().split("\n"), s.attrs().split("\n")
            r = next((i for i, t in enumerate(rows) if "_shape_area" in t and t.startswith(" 1  E")), -1)
            check(failures, r >= 0, "the breakpoint list line is shown", rows)
            text = rows[r].rstrip()
            before = attrs[r][:2 * len(text)]
            check(failures, "03" in before and "07" in before, "the line is in two colours: " + before)
            s.send("resize 45 120\n")
            rows, attrs = s.screen().split("\n"), s.attrs().split("\n")
            r2 = row_of(rows, text)
            check(failures, r2 >= 0, "the line is drawn again after the resize", rows)
            if r2 >= 0:
                check(failures, attrs[r2][:2 * len(text)] == before,
                      "its colours after the resize: %s, before: %s" % (attrs[r2][:2 * len(text)], before))
            top, inp = cmd_rows(45)

            # D, then Down: one more dump line, the prompt below it.
            s.send("line D 80000400\nkey Down\n")
            rows = s.screen().split("\n")
            check(failures, rows[inp - 2].startswith("80000400") and rows[inp - 1].startswith("80000410")
                  and rows[inp].rstrip() == ">", "Down continues the dump", rows)
            s.send("key Down\n")
            rows = s.screen().split("\n")
            check(failures, rows[inp - 1].startswith("80000420"), "Down continues it again", rows)
            s.send("type x\nkey BS\nkey Down\n")
            rows = s.screen().split("\n")
            check(failures, rows[inp - 1].startswith("80000420") and "80000430" not in "\n".join(rows),
                  "after a typed character Down does nothing", rows)

            # 512 dump lines of 77 bytes: the ring keeps the last 425 of them
            # (and the prompt) in its 32,767 bytes; the first kept is 80000570.
            s.send("line DB 80000000,80001FFF\n")
            s.send("key PgUp\n" * 50)
            rows = s.screen().split("\n")
            check(failures, rows[top].startswith("80000570"), "paging back stops at 80000570", rows)
            check(failures, "80000560" not in "\n".join(rows), "nothing older is shown", rows)
            check(failures, rows[inp].rstrip() == ">", "the input row stays", rows)
            s.send("key Ctrl+q\nkey PgDn\n")
            rows = s.screen().split("\n")
            check(failures, rows[inp - 1].startswith("80001FF0"), "Ctrl+Q PgDn shows the newest lines", rows)
            s.send("key Ctrl+q\nkey PgUp\n")
            rows = s.screen().split("\n")
            check(failures, rows[top].startswith("80000570") and rows[top + 1].startswith("80000580"),
                  "Ctrl+Q PgUp shows the oldest lines", rows)
            s.send("key Ctrl+q\nkey PgDn\n")
            s.screen()

            # The soft cursor after the prompt: solid with SHIFT held (it does
            # not blink), blinking once SHIFT is let go.
            cell = lambda a: a[inp][2:4]
            s.send("shift 1\n")
            s.screen()
            seen = set()
            for _ in range(6):
                seen.add(cell(s.attrs().split("\n")))
                time.sleep(0.5)
            check(failures, seen == {"70"}, "the solid cursor stays: %s" % sorted(seen))
            s.send("shift 0\n")
            s.screen()
            seen = set()
            end = time.time() + 120
            with s.unkept():
                while time.time() < end and len(seen) < 2:
                    seen.add(cell(s.attrs().split("\n")))
                    time.sleep(0.2)
            check(failures, seen == {"70", "07"}, "the blinking cursor blinks: %s" % sorted(seen))

            code = s.end(3)
            check(failures, code == 3, "exit code %s, expected 3" % code)
        finally:
            s.kill()
    for f in failures:
        print("FAILED", f)
    print("%d failed, console window (%s)" % (len(failures), build))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
