#!/usr/bin/env python3
"""The command line's history list end to end, through the headless
terminal: after five command lines, "N" and Shift+f2 open the list of the
two lines that start with N above the function-key bar (title, count,
range, the entries behind their digits, newest at the bottom and
selected, the frame in attribute 20 hex); Up and Enter put the older one
in the command line, where a second Enter runs it; the list leaves the
screen as it was. Shift+f2 with a text that no line starts with beeps.

usage: history_popup.py BIN_DIR BUILD   (run under qzports: QZ_PORT_BASE set)
"""
import os
import sys
import tempfile

from qzh_session import Checks, open_session

LINES = 55
BEEP = "22 0 0"                # the bell request in the log


def cells(attr_row):
    return [attr_row[i:i + 2] for i in range(0, len(attr_row), 2)]


def main():
    bin_dir, build = os.path.abspath(sys.argv[1]), sys.argv[2]
    c = Checks()
    with tempfile.TemporaryDirectory() as work:
        s = open_session(bin_dir, build, work, options=["-!"])
        try:
            s.rows()
            for line in ("N 10", "TIME", "VER", "N 16", "PRMPT @"):
                s.send("type %s\nkey Enter\n" % line)
                s.rows()
            before = s.rows()
            s.log()
            s.send("type N\nkey Shift+F2\nwait 0:N 10 120\nwait 1:N 16 120\n")
            # The window is fixed while the list is open (no idle): the
            # screen is looked at until the frame's last row has come too.
            top = LINES - 2 - 2          # two entries
            for _ in range(480):
                rows = s.rows(idle=False)
                at = s.attrs().split("\n")
                if cells(at[LINES - 1])[11:61] == ["20"] * 50:
                    break
                s.send("pause 250\n")
            c.check(rows[top][11:20] == "  History", "the title at column 11 of row %d" % top, rows)
            c.check(rows[top][43:48] == "(  2)" and rows[top][49:58] == "[  1-  2]", "the count and range", rows)
            c.check(rows[LINES - 2][12:].rstrip() == "1:N 16" and rows[LINES - 3][12:].rstrip() == "0:N 10",
                    "the entries, newest at the bottom", rows)
            frame = [cells(at[r])[col] for r in range(top, LINES) for col in (11, 60)]
            c.check(frame == ["20"] * len(frame), "the frame's sides: %r" % frame)
            c.check(cells(at[LINES - 1])[11:61] == ["20"] * 50, "the frame's bottom row")
            # (The cursor blinks on the selected entry's digit.)
            c.check(cells(at[LINES - 3])[12:14] == ["02", "02"] and cells(at[LINES - 2])[13] == "02"
                    and cells(at[LINES - 2])[14] == "70" and cells(at[LINES - 3])[14] == "07",
                    "digits green, the newest selected: %r / %r"
                    % (cells(at[LINES - 2])[11:20], cells(at[LINES - 3])[11:20]))
            # Up, Enter: the older line is the text, not yet run.
            s.send("key Up\nkey Enter\n")
            rows = s.rows()
            c.check(rows[LINES - 1].rstrip() == "@N 10", "the choice in the command line", rows)
            c.check(rows[:LINES - 1] == before[:LINES - 1] and rows[LINES] == before[LINES],
                    "the screen as before the list", rows)
            s.send("key Enter\n")
            rows = s.rows()
            c.check(any(r.rstrip() == "@N 10" for r in rows[:LINES - 1]) and rows[LINES].rstrip().endswith("(10)"),
                    "the chosen line ran: radix 10 on the bar", rows)
            # Nothing starts with Q: a beep, no list.
            s.log()
            s.send("type Q\nkey Shift+F2\n")
            rows = s.rows()
            c.check(not any("History" in r for r in rows), "no list for Q", rows)
            log = s.log()
            c.check(BEEP in log, "a beep for Q: %r" % log)
            s.send("key Ctrl+U\n")
            c.check(s.end(3) == 3, "the session's exit code")
        finally:
            s.kill()
    return c.report(build)


if __name__ == "__main__":
    sys.exit(main())
