#!/usr/bin/env python3
"""OPTION and the options popup end to end, through the headless terminal:

- with the sample program loaded, OPTION OFF makes global names match in
  any case (H MAIN finds main, ? SHAPE_COUNT the variable shape_count) and
  OPTION ON brings back exact case; OPTION X gives message 1; OPTION alone
  prints nothing;
- the popup (Shift+f10), in English and in Japanese: its title and the
  Latter Case line at column 57 of its rows, the label reversed and the
  selected keyword in reverse (`attrs`); right twice stays on OFF; ESC
  closes it and applies OFF, which a user global then shows (H of its name
  in upper case).

usage: options_popup.py BIN_DIR BUILD   (run under qzports: QZ_PORT_BASE set)
"""
import os
import sys
import tempfile

from qzh_session import Checks, open_session

LINES = 55
COL = 57


def cells(attr_row):
    return [attr_row[i:i + 2] for i in range(0, len(attr_row), 2)]


def output(s, line):
    """The rows a command line printed."""
    s.send("type %s\nkey Enter\n" % line)
    rows = s.rows()
    at = max(i for i, r in enumerate(rows) if r.rstrip() == ">" + line)
    return [r.strip() for r in rows[at + 1:LINES - 1] if r.strip()], rows


def popup(c, s, lang, title, label):
    """The popup: its rows, right twice, ESC."""
    name = "Japanese" if lang else "English"
    s.send("key Shift+F10\nwait %s 120\n" % label)
    rows = s.rows(idle=False)
    # (Rows as text: a double-byte character is one character there, so
    # the columns are the attributes' to check.)
    c.check(rows[LINES - 3].endswith(title), "%s: the title row" % name, rows)
    c.check(rows[LINES - 2].endswith(label), "%s: the Latter Case line" % name, rows)
    c.check(lang or rows[LINES - 2].index(label) == COL, "%s: the line's column" % name, rows)
    at = cells(s.attrs().split("\n")[LINES - 2])
    # The label proper (12 cells) reversed, the selected keyword (ON, cells
    # 14 and 15 of the label) in reverse, the rest normal.
    lab = 12 if lang else 11
    c.check(all(a == "70" for a in at[COL:COL + lab]), "%s: the label in reverse: %r" % (name, at[COL:COL + 21]))
    c.check(at[COL + 14:COL + 16] == ["70", "70"] and at[COL + 17:COL + 20] == ["07"] * 3
            and at[COL + lab] == "07", "%s: ON selected: %r" % (name, at[COL:COL + 21]))
    # Right twice: OFF, and it stays there. The keys after them change
    # nothing; the line is looked at until it shows what they left.
    s.send("key Right\nkey Right\nkey Up\nkey Down\n")
    for _ in range(480):
        at = cells(s.attrs().split("\n")[LINES - 2])
        if at[COL + 17:COL + 20] == ["70"] * 3:
            break
        s.send("pause 250\n")
    c.check(at[COL + 17:COL + 20] == ["70"] * 3 and at[COL + 14:COL + 16] == ["07", "07"],
            "%s: OFF selected after right twice: %r" % (name, at[COL:COL + 21]))
    s.send("key Esc\n")
    rows = s.rows()
    c.check(not any(title in r for r in rows), "%s: the popup closed" % name, rows)
    c.check(rows[LINES].startswith(" 1 "), "%s: the function-key bar back" % name, rows)


def main():
    bin_dir, build = sys.argv[1], sys.argv[2]
    bin_dir = os.path.abspath(bin_dir)
    c = Checks()
    with tempfile.TemporaryDirectory() as work:
        sample = os.path.join(bin_dir, "sample")
        if os.path.exists(os.path.join(sample, "sample.n64")):
            for f in ("sample.n64", "sample.sgi"):
                with open(os.path.join(sample, f), "rb") as src, open(os.path.join(work, f), "wb") as dst:
                    dst.write(src.read())
            s = open_session(bin_dir, build, work, options=["sample"])
            try:
                s.rows()
                out, rows = output(s, "H MAIN")
                c.check(out == ["Illegal data"], "H MAIN with exact case", rows)
                out, rows = output(s, "OPTION OFF")
                c.check(out == [], "OPTION OFF prints nothing", rows)
                out, rows = output(s, "H MAIN")
                c.check(len(out) >= 2 and "800004D8" in out[1], "H MAIN finds main", rows)
                out, rows = output(s, "? SHAPE_COUNT")
                c.check(out == ["(int ) 4 (0x4)"], "? SHAPE_COUNT finds shape_count", rows)
                out, rows = output(s, "OPTION")
                c.check(out == [], "OPTION alone", rows)
                out, rows = output(s, "OPTION X")
                c.check(out == ["Illegal data"], "OPTION X", rows)
                out, rows = output(s, "H MAIN")
                c.check(len(out) >= 2 and "800004D8" in out[1], "OPTION X changed nothing", rows)
                out, rows = output(s, "OPTION ONX")
                out, rows = output(s, "? SHAPE_COUNT")
                c.check(out == ["No such variable"], "OPTION ONX is ON", rows)
                c.check(s.end(3) == 3, "the session with the sample")
            finally:
                s.kill()
        else:
            print("the sample program is not built: OPTION is tried on a user global only")

        for lang, title, label in ((0, "Display/Modify status", "Latter Case  [ON/OFF]"),
                                   (1, "ステータスの表示/変更", "大文字小文字 [ON/OFF]")):
            s = open_session(bin_dir, build, work, options=["-!"] + (["-J"] if lang else []))
            try:
                s.rows()
                s.send("type xyz=1234\nkey Enter\n")
                s.rows()
                out, rows = output(s, "H XYZ")
                c.check(len(out) == 1, "H XYZ before the popup", rows)
                popup(c, s, lang, title, label)
                out, rows = output(s, "H XYZ")
                c.check(len(out) >= 2 and "00001234" in out[1], "the popup applied OFF", rows)
                c.check(s.end(3) == 3, "the popup's session")
            finally:
                s.kill()

    return c.report(build)


if __name__ == "__main__":
    sys.exit(main())
