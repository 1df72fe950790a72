#!/usr/bin/env python3
"""The help viewer end to end, through the headless terminal (off-line,
-!), with the terminal's HELP naming the folder of the help files:

- our files (the build's): HELP G, HELP DB, HELP EX and HELP EXIT show pages
  13, 17, 17 and 26 (each page's first line ends with its number); the End
  key shows the page of the last command; a user macro gives message 51;
  -J shows the Japanese file;
- the menu: the highlight quirks (row 0 always in the first column, the
  third column of rows 3 and 4 shown in the second), Enter on a topic and
  back, the form switch (Home and Ctrl+\\), paging with its wrap from page
  32 to 4 and back, Enter and ESC;
- a fixture of 70 KB whose every line names its page and line: the pages
  past 64 KB are found; a short fixture: a page cut by the file's end
  shows blank rows, and paging goes past the end and back; a folder
  without the Japanese file gives message 72 with -J;
- a screen of 22 lines: the page drawn over the rows there are, the screen
  whole again afterwards.

usage: help_viewer.py BIN_DIR BUILD   (run under qzports: QZ_PORT_BASE set)
"""
import os
import sys
import tempfile

from qzh_session import Checks, open_session

LINES = 55
PAGE = 23
FIELD_COL = (8, 32, 56)


def menu_row(r):
    return 2 if r == 0 else (r + 5 if r <= 4 else r + 8)


def fixture(path, width):
    """A help file of 715 lines, line n of page p reading "Ppp Lnn", each
    line padded to the width given."""
    lines = []
    for page in range(33):
        count = 1 if page in (1, 3) else PAGE
        for n in range(1, count + 1):
            text = "P%02d L%02d " % (page, n)
            lines.append(text + "." * (width - len(text)))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return lines


def pages_of(path, encoding):
    """A help file's pages, as their lines."""
    with open(path, encoding=encoding) as f:
        lines = f.read().split("\n")
    pages, at = [], 0
    for page in range(33):
        n = 1 if page in (1, 3) else PAGE
        pages.append(lines[at:at + n])
        at += n
    return pages


def shown(s, keys, text, last=None):
    """Types the keys, waits for the text and then for the last text (the
    screen reaches the terminal from its top row down), and answers the
    screen's rows."""
    s.send(keys + "wait %s 120\n" % text + ("wait %s 120\n" % last if last else ""))
    return s.rows(idle=False)


def last_line(page):
    return [l for l in page if l.strip()][-1].strip()


def end_viewer(s):
    s.send("key Esc\n")
    return s.rows()


def highlight(attrs, row):
    """The columns of a row whose cells are in reverse (70)."""
    cells = [attrs[row][i:i + 2] for i in range(0, len(attrs[row]), 2)]
    return [i for i, a in enumerate(cells) if a == "70"]


def main():
    bin_dir, build = sys.argv[1], sys.argv[2]
    bin_dir = os.path.abspath(bin_dir)
    c = Checks()
    with tempfile.TemporaryDirectory() as work:
        # Our files.
        en = pages_of(os.path.join(bin_dir, "kqzvreg.hlp"), "ascii")
        s = open_session(bin_dir, build, work, options=["-!"], env={"HELP": bin_dir})
        try:
            s.rows()
            for cmd, page in (("G", 13), ("DB", 17), ("EX", 17), ("EXIT", 26)):
                rows = shown(s, "type HELP %s\nkey Enter\n" % cmd, "[%d]" % page, last_line(en[page]))
                c.check(rows[0].endswith("[%d]" % page), "HELP %s shows page %d" % (cmd, page), rows)
                c.check(rows[23].startswith(" PgDn or Down: next page"), "HELP %s: the status row" % cmd, rows)
                end_viewer(s)
            # The help key: the page of the last command.
            s.send("type D 0\nkey Enter\n")
            s.rows()
            rows = shown(s, "key End\n", "[17]", last_line(en[17]))
            c.check(rows[0].endswith("[17]"), "the help key after D", rows)
            rows = end_viewer(s)
            c.check(rows[LINES].startswith(" 1 File"), "the screen after the viewer", rows)
            # A user macro has no page.
            s.send("type {UM\nkey Enter\ntype *\nkey Enter\ntype }\nkey Enter\n")
            s.rows()
            s.send("type HELP UM\nkey Enter\n")
            rows = s.rows()
            c.check(any("No such command" in r for r in rows), "HELP of a user macro", rows)

            # The menu: the first form, row 0 highlighted in its first column.
            rows = shown(s, "type HELP\nkey Enter\n", "topics by subject", last_line(en[0]))
            c.check(rows[23].startswith(" Arrows: choose a topic"), "the menu's status row", rows)
            at = s.attrs().split("\n")
            c.check(highlight(at, 2) == list(range(8, 32)), "the highlight of row 0", at)
            # The menu drawn again in both forms (the cursor stays): what
            # the terminal shows after it includes every key before it.
            flip = "key Home\nwait %s 120\nkey Ctrl+\\\nwait %s 120\n" % (last_line(en[2]), last_line(en[0]))
            # Right on row 0: the cursor moves, the highlight stays in the first column.
            s.send("key Right\n" + flip)
            at = s.attrs().split("\n")
            c.check(highlight(at, 2) == list(range(8, 32)), "row 0, second column", at)
            # Down, Down, Down: row 3, second column (screen row 8, column 32).
            s.send("key Down\nkey Down\nkey Down\n" + flip)
            at = s.attrs().split("\n")
            c.check(highlight(at, 8) == list(range(32, 56)) and highlight(at, 2) == [],
                    "row 3, second column", at)
            # Right: the third column of row 3 shows as the second.
            s.send("key Right\n" + flip)
            at = s.attrs().split("\n")
            c.check(highlight(at, 8) == list(range(32, 56)), "row 3, third column", at)
            # Enter takes the table's entry at the cursor (topic 7, page 10);
            # Enter there comes back to the menu.
            rows = shown(s, "key Enter\n", "[10]", last_line(en[10]))
            c.check(rows[0].endswith("[10]"), "Enter on row 3", rows)
            rows = shown(s, "key Enter\n", "topics by subject", last_line(en[0]))
            # The form key and Ctrl+\ switch the forms.
            rows = shown(s, "key Home\n", "by command name", last_line(en[2]))
            c.check(rows[13].strip().startswith("G  T  P"), "the second form", rows)
            rows = shown(s, "key Ctrl+\\\n", "by subject", last_line(en[0]))
            c.check(rows[0].startswith("QZ Debugger help: the topics by subject"), "back to the first form", rows)
            # Left at the start of a row wraps to the row above, Right at
            # its end to the row below.
            s.send("key Left\nkey Left\nkey Left\n" + flip)
            at = s.attrs().split("\n")
            c.check(highlight(at, 7) == list(range(56, 80)), "Left wraps to the row above", at)
            s.send("key Right\n" + flip)
            at = s.attrs().split("\n")
            c.check(highlight(at, 8) == list(range(8, 32)), "Right wraps to the row below", at)
            # The last item (topic 29, page 32), then paging with the wrap.
            s.send("key Down\n" * 12 + "key Right\nkey Right\n")
            rows = shown(s, "key Enter\n", "[32]", last_line(en[32]))
            c.check(rows[0].endswith("[32]"), "the last item", rows)
            rows = shown(s, "key PgDn\n", "[4]", last_line(en[4]))
            c.check(rows[0].endswith("[4]"), "from 32 to 4", rows)
            rows = shown(s, "key Up\n", "[32]", last_line(en[32]))
            c.check(rows[0].endswith("[32]"), "from 4 back to 32", rows)
            rows = shown(s, "key Down\n", "[4]", last_line(en[4]))
            rows = shown(s, "key PgDn\n", "[5]", last_line(en[5]))
            c.check(rows[0].endswith("[5]"), "from 4 to 5", rows)
            # ESC ends the viewer from a page.
            rows = end_viewer(s)
            c.check(rows[LINES - 1].rstrip() == ">", "ESC from a page", rows)
            c.check(s.end(3) == 3, "the session with our files")
        finally:
            s.kill()

        # The Japanese file.
        jp = pages_of(os.path.join(bin_dir, "kqzvrjp.hlp"), "cp932")
        s = open_session(bin_dir, build, work, options=["-!", "-J"], env={"HELP": bin_dir})
        try:
            s.rows()
            rows = shown(s, "type HELP G\nkey Enter\n", "[13]", last_line(jp[13]))
            c.check(rows[0].startswith("G, T, P: 実行") and rows[0].endswith("[13]"), "-J: HELP G", rows)
            c.check("次のページ" in rows[23], "-J: the status row", rows)
            end_viewer(s)
            c.check(s.end(3) == 3, "the session with -J")
        finally:
            s.kill()

        # A fixture of 70 KB: lines of 100 bytes.
        big = os.path.join(work, "big")
        os.mkdir(big)
        fixture(os.path.join(big, "kqzvreg.hlp"), 100)
        c.check(os.path.getsize(os.path.join(big, "kqzvreg.hlp")) > 70000, "the big fixture's size")
        s = open_session(bin_dir, build, work, options=["-!"], env={"HELP": big})
        try:
            s.rows()
            # KILL: topic 29, page 32, beyond 64 KB.
            rows = shown(s, "type HELP KILL\nkey Enter\n", "P32 L01", "P32 L23")
            c.check(rows[0].startswith("P32 L01") and rows[22].startswith("P32 L23") and rows[23].startswith("P03 L01"),
                    "a page beyond 64 KB", rows)
            rows = shown(s, "key PgDn\n", "P04 L01", "P04 L23")
            c.check(rows[0].startswith("P04 L01") and rows[22].startswith("P04 L23"), "from 32 to 4 in the fixture", rows)
            rows = shown(s, "key Enter\n", "P00 L01", "P01 L01")
            c.check(rows[2].startswith("P00 L03") and rows[23].startswith("P01 L01"), "the fixture's menu", rows)
            rows = shown(s, "key Home\n", "P02 L01", "P02 L23")
            c.check(rows[22].startswith("P02 L23"), "the fixture's second form", rows)
            end_viewer(s)
            c.check(s.end(3) == 3, "the session with the big fixture")
        finally:
            s.kill()

        # A short fixture: 300 lines end inside page 14 (lines 279 to 301).
        short = os.path.join(work, "short")
        os.mkdir(short)
        lines = fixture(os.path.join(short, "kqzvreg.hlp"), 20)
        with open(os.path.join(short, "kqzvreg.hlp"), "w") as f:
            f.write("\n".join(lines[:300]) + "\n")
        s = open_session(bin_dir, build, work, options=["-!"], env={"HELP": short})
        try:
            s.rows()
            # (The status row comes after the page's rows.)
            rows = shown(s, "type HELP BP\nkey Enter\n", "P14 L01", "P03 L01")
            c.check(rows[21].startswith("P14 L22") and rows[22].strip() == "", "a page cut by the end", rows)
            # Pages past the end (their blank rows: the unit tests) and back.
            rows = shown(s, "key PgDn\nkey PgDn\nkey PgUp\nkey PgUp\n", "P14 L01", "P14 L22")
            c.check(rows[0].startswith("P14 L01"), "back before the end", rows)
            end_viewer(s)
            c.check(s.end(3) == 3, "the session with the short fixture")
        finally:
            s.kill()
        # No Japanese file there: message 72.
        s = open_session(bin_dir, build, work, options=["-!", "-J"], env={"HELP": short})
        try:
            s.rows()
            s.send("type HELP G\nkey Enter\n")
            rows = s.rows()
            c.check(any("ヘルプファイルが見つかりません" in r for r in rows), "-J without the Japanese file: message 72", rows)
            c.check(s.end(3) == 3, "the session without the Japanese file")
        finally:
            s.kill()

        # A screen of 22 lines.
        s = open_session(bin_dir, build, work, options=["-!"], env={"HELP": big})
        try:
            s.rows()
            s.send("resize 22 80\n")
            s.rows()
            rows = shown(s, "type HELP G\nkey Enter\n", "P13 L01", "P13 L23")
            c.check(len(rows) == 23 and rows[22].startswith("P13 L23"), "22 lines: the page over the rows there are", rows)
            rows = end_viewer(s)
            c.check(len(rows) == 23 and rows[22].startswith(" 1 File") and rows[21].rstrip() == ">",
                    "22 lines: the screen after the viewer", rows)
            c.check(s.end(3) == 3, "the session of 22 lines")
        finally:
            s.kill()

    return c.report(build)


if __name__ == "__main__":
    sys.exit(main())
