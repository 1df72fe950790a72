#!/usr/bin/env python3
"""The rows the right-hand pane covers, the console's colours and console
output turned off, end to end through the headless terminal on the
simulated target with the sample program loaded by L and stopped in
shape_area, two watches set (one whose string runs past the pane's frame):

- with the pane shown at each width (its default column, widened by one
  step, and widened eight times), every row left of its frame shows what
  the same row shows with the pane hidden, cut at the frame: the watch
  rows, the code window's rows, the title rows and the command window's
  rows (R's output among them), characters and attributes;
- hidden again after that, the pane leaves the screen as it found it, and
  the title rows stay whole at the next stop;
- after BP's list (each breakpoint's symbol in its colour) the rows that
  follow and the prompt are in the normal attribute;
- a macro file run with "<" that turns console output off (NLIST), prints
  (PF, DB) and turns it on again (LIST) shows none of the lines read
  meanwhile, and what follows shows as usual.

usage: screen_rows.py BIN_DIR BUILD   (run under qzports: QZ_PORT_BASE set)
Exits 77 (skipped) when the sample program is missing.
"""
import os
import sys

from qzh_session import Session, at_prompt, on_sample, rows_after

LINES, COLS = 55, 80
PANE = COLS - 20                       # the pane's column after a layout
STEP = 3                               # columns one widening moves it
INPUT = LINES - 1                      # the command window's input row
MACRO = ["NLIST", "PF 'aaaa'", "DB 80000400,80000400", "LIST"]


def cells(attr_row):
    return [attr_row[i:i + 2] for i in range(0, len(attr_row), 2)]


def picture(s):
    """The screen's rows and their attributes, once the program waits at
    its prompt; the cells after the prompt (the blinking cursor) left out
    of the attributes."""
    rows = s.screen().split("\n")
    attrs = [cells(a) for a in s.attrs().split("\n")]
    rows = rows[-len(attrs):]
    attrs[INPUT][1:4] = ["--"] * 3
    return rows, attrs


def to_stop(s):
    """G, and the stop that follows (its register display ends with the
    run's time, the only such line once CLS has cleared the window)."""
    s.send("line CLS\ntype G\nkey Enter\nwait Real Time Count 120\nidle\n")


def until(s, done, what):
    """Until the screen's rows satisfy done, then until the program waits."""
    for _ in range(1200):
        if done(s.rows(idle=False)[-(LINES + 1):]):
            s.send("idle\n")
            return
        s.send("pause 50\n")
    raise AssertionError("never %s:\n%s" % (what, "\n".join(s.rows(idle=False))))


def pane_title_at(col):
    """Whether the top row shows the locals pane's title centred on a pane
    from column col."""
    at = col + (COLS - col) // 2 - 2
    return lambda rows: rows[0][at:at + 5] == "Local"


def pad(row):
    return row.ljust(COLS)


def run(s, c, work):
    s.send("line L sample\nline BP _shape_area,4\n")
    to_stop(s)
    s.send("line W ?shapes[1]\nline W ?shape_count\nline R\n")
    hidden, hidden_attrs = picture(s)
    c.check(any(r.startswith(" 1| (struct shape )shapes[1]") and len(r) > PANE for r in hidden[1:3]),
            "the watch row runs past the pane's column while the pane is hidden", hidden)

    # The pane at three widths (each key after the last one's effect): left
    # of its frame every row as without it.
    col = PANE + STEP
    for name, keys in (("its default column", ["F2"]), ("widened once", ["Ctrl+Left"]),
                       ("widened eight times", ["Ctrl+Left"] * 7)):
        for key in keys:
            col -= STEP
            s.send("key %s\n" % key)
            until(s, pane_title_at(col), "the pane at column %d" % col)
        shown, shown_attrs = picture(s)
        c.check(all(shown_attrs[r][col] == "30" for r in range(LINES)),
                "the pane's frame at column %d (%s)" % (col, name), shown)
        bad = [r for r in range(LINES) if pad(shown[r])[:col] != pad(hidden[r])[:col]]
        c.check(not bad, "rows %s left of the frame at %d (%s) as without the pane:\n%s" % (
            bad, col, name, "\n".join("%r\n%r" % (pad(shown[r])[:col], pad(hidden[r])[:col]) for r in bad[:4])))
        bad = [r for r in range(LINES) if shown_attrs[r][:col] != hidden_attrs[r][:col]]
        c.check(not bad, "attributes of rows %s left of the frame at %d (%s) as without the pane" % (bad, col, name))

    # Hidden again: the screen as it was, and whole title rows at a stop.
    s.send("key F2\n")
    until(s, lambda rows: "Local" not in rows[0], "the pane hidden")
    back, back_attrs = picture(s)
    bad = [r for r in range(LINES + 1) if back[r] != hidden[r] or back_attrs[r] != hidden_attrs[r]]
    c.check(not bad, "rows %s as before the pane was shown" % bad, back)
    to_stop(s)
    rows = s.screen().split("\n")[-(LINES + 1):]
    c.check(sum(r.strip() == "Command" for r in rows) == 1, "the command title after the next stop", rows)
    s.send("line R\n")               # a key takes the stop's notice out of the top row
    rows = s.screen().split("\n")[-(LINES + 1):]
    c.check(rows[0].strip().endswith("Watch"), "the watch title after the next stop", rows)

    # BP's list: its symbols in colour, then the normal attribute again.
    s.send("line BP _main\nline BP\n")
    rows, attrs = picture(s)
    listed = [r for r in range(LINES) if rows[r].startswith((" 1  E", " 2  E"))]
    c.check(len(listed) == 2 and any(a == "03" for a in attrs[listed[0]]), "the list with a symbol in colour", rows)
    for r in listed[1:] + [INPUT]:
        c.check(attrs[r][0] == "07", "row %d starts in the normal attribute: %s" % (r, "".join(attrs[r][:12])), rows)

    # Console output off in a macro file: the lines read meanwhile are not drawn.
    with open(os.path.join(work, "quiet.mcr"), "w") as f:
        f.write("\n".join(MACRO) + "\n")
    s.send("line < quiet.mcr\nline DB 80000410,80000410\n")
    rows = s.screen().split("\n")
    after = rows_after(rows, "< quiet.mcr")
    c.check(after[:2] == [">NLIST", ">DB 80000410,80000410"] and after[2].startswith("80000410  3C 08 80 00"),
            "only NLIST is drawn, then the next command and its output", rows)
    c.check(not any("aaaa" in r or "LIST0" in r for r in rows), "nothing read while output is off", rows)


def session(c, bin_dir, build, work):
    s = Session(bin_dir, work, [build])
    try:
        at_prompt(s)
        run(s, c, work)
        c.check(s.end(3) == 3, "the session ends with the exit code typed")
    except BaseException:
        print(s.out.decode(errors="replace"))
        raise
    finally:
        s.kill()


if __name__ == "__main__":
    sys.exit(on_sample(session, ("sample.n64", "sample.sgi", "shapes.c", "sample.c", "text.c", "start.S")))
