#!/usr/bin/env python3
"""The inspect popup and the watch window end to end: the headless
terminal, the download service and the control program on the simulated
target, with the program of tests/fixtures/mips/inspect (an array of 100
ints, structures reached through pointers, a ring of nodes, a counter the
program writes, a function with a local) built by the MIPS cross tools and
loaded with L from its ROM image and its .sgi symbols, stopped at a
breakpoint in its function work.

usage: inspect_watch.py BIN_DIR BUILD   (run under qzports: QZ_PORT_BASE set)
Exits 77 (skipped) when the program is missing.
"""
import os
import re
import shutil
import sys
import tempfile

import qzh_session
from code_window import CodeSession

BEEP = "22 0 0"
WORK_LINE = 37                         # in work, acc = n * 10 done
MAIN_LINE = 50                         # in main, the call of work


class InspectSession(CodeSession):
    """A session whose popups are read while they wait for keys: a popup
    keeps the terminal's window fixed, so the screen is taken after a
    pause instead of at the prompt."""

    def popup_screen(self):
        self.send("pause 700\nscreen\n")
        return self.block().split("\n")

    def popup_attrs(self):
        self.send("pause 700\nattrs\n")
        return self.block().split("\n")

    def popup_log(self):
        self.send("pause 500\nlog\n")
        return self.block().split("\n")

    def press(self, *names):
        """Keys a popup reads one at a time (it drops keys typed ahead)."""
        self.send("".join("key %s\npause 250\n" % n for n in names))

    def text(self, t):
        """Characters and Enter into a popup's dialog."""
        self.send("type %s\nkey Enter\npause 400\n" % t)

    def click(self, col, row, ms):
        self.send("click %d %d %d\npause 400\n" % (col, row, ms))

    def command(self, t):
        """A command line that leaves a popup open (no wait for the prompt)."""
        self.send("type %s\nkey Enter\npause 700\n" % t)


def popup(rows, attrs, nth=0):
    """The nth popup (by its title "Inspect (") of a screen: (title row,
    left column, the rows inside its border cut to it)."""
    found = []
    for r, text in enumerate(rows):
        for m in re.finditer(r"Inspect \(", text):
            found.append((r, m.start() - 1))
    if nth >= len(found):
        return None
    title, left = found[nth]
    inner = []
    r = title + 1
    while r < len(attrs) - 1 and attrs[r][2 * left:2 * left + 2] == "20" and attrs[r][2 * left + 2:2 * left + 4] != "20":
        inner.append(rows[r][left + 1:])
        r += 1
    return title, left, inner


def has(rows, text):
    return any(text in r for r in rows)


def run(s, c):
    s.line("L insp")
    s.line("BP .insp.c:%d" % WORK_LINE)
    s.send("type G\nkey Enter\n")
    s.wait("Software break point NO. = 1")
    s.send("idle 300\n")

    # 100 ints on a 55-line screen: 19 rows, 53 zoomed.
    s.command("INS big")
    rows, attrs = s.popup_screen(), s.popup_attrs()
    p = popup(rows, attrs)
    c.check(p is not None and len(p[2]) == 19, "19 rows of big: %r" % (p,), rows)
    c.check(p and p[2][1].startswith("  [0] = 0 (0x0)") and p[2][18].startswith("  [17] = 51 (0x33)"),
            "big's first rows", rows)
    c.check("Zoom" in rows[55] and "Change" in rows[55], "the inspect labels", rows)
    s.press("z")
    rows, attrs = s.popup_screen(), s.popup_attrs()
    p = popup(rows, attrs)
    c.check(p is not None and p[0] == 0 and len(p[2]) == 53, "53 rows zoomed: %r" % (p and len(p[2]),), rows)
    # A click on a row selects it (attribute 112); a click outside closes.
    s.press("z")
    rows, attrs = s.popup_screen(), s.popup_attrs()
    title, left, inner = popup(rows, attrs)
    s.click(left + 5, title + 4, 1000)
    attrs = s.popup_attrs()
    c.check(attrs[title + 4][2 * (left + 5):2 * (left + 6)] == "70", "a clicked row is selected", attrs)
    s.click(left + 5, title + 4, 1100)          # the second click within 400 ms: inspect big[2]
    rows, attrs = s.popup_screen(), s.popup_attrs()
    c.check(has(rows, "(int )big[2] = 6 (0x6)"), "a double click inspects the row", rows)
    s.press("Esc")
    s.click(0, 1, 5000)
    s.send("idle 300\n")
    c.check(not has(s.screen(), "Inspect ("), "a click outside closes the popup")

    # Range 10,5: seven elements from 10; the same expression keeps it.
    s.command("INS big")
    s.press("r")
    s.text("10,5")
    rows, attrs = s.popup_screen(), s.popup_attrs()
    p = popup(rows, attrs)
    c.check(p and len(p[2]) == 8 and p[2][1].startswith("  [10] = 30") and p[2][7].startswith("  [16] = 48"),
            "range 10,5: %r" % (p and p[2],), rows)
    s.press("Esc")
    s.command("INS big")
    rows, attrs = s.popup_screen(), s.popup_attrs()
    p = popup(rows, attrs)
    c.check(p and len(p[2]) == 8 and p[2][1].startswith("  [10] = 30"), "the range kept for big", rows)
    s.press("Esc")
    s.command("INS items[0].vals")
    rows, attrs = s.popup_screen(), s.popup_attrs()
    p = popup(rows, attrs)
    c.check(p and len(p[2]) == 5 and p[2][1].startswith("  [0] = 1"), "another expression's own range", rows)
    s.press("Esc")
    s.send("idle 300\n")

    # The eleventh nested popup beeps; ten stay open.
    s.log()
    s.command("INS ring")
    s.press("Down", "Enter")
    for _ in range(4):
        s.press("Down", "Down", "Enter", "Down", "Enter")
    c.check(BEEP not in s.popup_log(), "ten nested popups open without a beep")
    s.press("Down", "Down", "Enter")
    c.check(BEEP in s.popup_log(), "the eleventh nested popup beeps")
    rows = s.popup_screen()
    c.check(has(rows, "ring[0].next)->next)->next)->next"), "the tenth level's expression", rows)
    s.press(*["Esc"] * 10)
    s.send("idle 300\n")

    # Row expressions: *(ip+3), *cur, cur->next.
    s.command("INS ip")
    s.press("r")
    s.text("0,3")
    s.press("Down", "Down", "Down", "Down", "Enter")
    rows = s.popup_screen()
    c.check(has(rows, "(int )*(ip+3) = 39 (0x27)"), "element 3 of ip is *(ip+3)", rows)
    s.press("Esc", "Esc")
    s.command("INS cur")
    s.press("Down", "Enter")
    rows = s.popup_screen()
    c.check(has(rows, "(struct item )*cur = @"), "element 0 of cur is *cur", rows)
    s.press("Down", "Down", "Down", "Enter")
    rows = s.popup_screen()
    c.check(has(rows, "(struct item *)cur->next = *"), "a member of *cur is cur->next", rows)
    s.press("Esc", "Esc", "Esc")
    s.send("idle 300\n")

    # Change: the target's memory, read back by DD; View prints the line.
    s.command("INS big")
    rows, attrs = s.popup_screen(), s.popup_attrs()
    big = int(re.search(r"Inspect \(@([0-9a-f]{8})\)", "\n".join(rows)).group(1), 16)
    s.press("Down", "Down", "c")
    s.text("77")
    s.press("v")
    rows = s.popup_screen()
    c.check(has(rows, "  [1] = 77 (0x4D)"), "the popup shows the new value", rows)
    s.press("Esc")
    s.line("DD %X" % (big + 4))
    rows = s.screen()
    c.check(has(rows, "%08X  0000004D" % (big + 4)), "Change wrote the target's memory", rows)
    c.check(any(r == "(int )big[1] = 77 (0x4D)" for r in rows), "View printed the row's line", rows)

    # The help key: page 11.
    s.command("INS counter")
    s.press("End")
    rows = s.popup_screen()
    c.check("Keys of the Inspect popup" in rows[0] and "[11]" in rows[0], "help page 11", rows)
    s.press("Esc", "Esc")
    s.send("idle 300\n")

    # Watches: a local, memory, the seventeenth, duplicates.
    s.line("W ?acc")
    s.line("WD counter")
    rows = s.screen()
    c.check(rows[1] == " 1| (int )acc = 0 (0x0)" and rows[2].startswith(" 2| ") and "00000001" in rows[2],
            "two watches", rows)
    c.check("Watch" in rows[0], "the watch title", rows)
    s.line("W ?acc")
    c.check(has(s.screen(), " Watch data multiply defined"), "a duplicate gives message 50")
    for i in range(14):
        s.line("WD %X" % (big + 8 + 4 * i))
    rows = s.screen()
    c.check(rows[16].startswith("16| "), "sixteen watches", rows)
    s.line("WD %X" % (big + 200))
    c.check(has(s.screen(), " Unable to set watch data"), "the seventeenth gives message 107")
    s.line("Y " + ",".join(str(n) for n in range(3, 17)))
    rows = s.screen()
    c.check(rows[3].startswith("0") and not rows[3].startswith(" 3|"), "fourteen deleted", rows)

    # The local's life: ???? in main, its value again in work.
    s.line("BC *")
    s.line("BP .insp.c:%d" % MAIN_LINE)
    s.to_stop()
    rows = s.screen()
    c.check(rows[1] == " 1| (int )acc = ????", "acc outside work: %r" % rows[1], rows)
    c.check("00000002" in rows[2], "the program's write of counter: %r" % rows[2], rows)
    s.line("BC *")
    s.line("BP .insp.c:%d" % WORK_LINE)
    s.to_stop()
    rows = s.screen()
    c.check(rows[1] == " 1| (int )acc = 10 (0xA)", "acc in work again: %r" % rows[1], rows)
    s.line("ED counter,5A5A5A5A")
    rows = s.screen()
    c.check("5A5A5A5A" in rows[2], "E's write of counter: %r" % rows[2], rows)

    # Y 2 of three renumbers, the code window one row taller; Y * ends the
    # watch title.
    s.line("W total")
    rows = s.screen()
    code_first = rows[4]
    s.line("Y 2")
    rows = s.screen()
    c.check(rows[1].startswith(" 1| (int )acc") and rows[2].startswith(" 2| ") and not rows[3].startswith(" 3|"),
            "Y 2 renumbers", rows)
    c.check(rows[4] == code_first, "the code window took its row back", rows)
    s.line("Y *")
    rows = s.screen()
    c.check("Watch" not in rows[0] and "Code" in rows[0] and not rows[1].startswith(" 1|"), "Y * ends the title", rows)

    # The word under the code window's cursor (placed by a click): f6
    # inspects it, Ctrl+f8 prints its value line, Ctrl+f7 watches it.
    rows = s.screen()
    r49 = [i for i, t in enumerate(rows) if t.startswith("0049|")][0]
    s.click(rows[r49].index("counter") + 2, r49, 20000)
    s.press("F6")
    rows = s.popup_screen()
    c.check(has(rows, "(int )counter = 5A5A5A5A (0x5A5A5A5A)") or has(rows, "(int )counter = 1515870810 (0x5A5A5A5A)"),
            "f6 inspects the word under the cursor", rows)
    p = popup(rows, s.popup_attrs())
    c.check(p and p[0] == r49 + 1, "the popup opens below the cursor row", rows)
    s.press("Esc")
    s.press("Ctrl+F8")
    s.send("idle 300\n")
    rows = s.screen()
    c.check(any(t == "(int )counter = 1515870810 (0x5A5A5A5A)" for t in rows), "Ctrl+f8 prints the value line", rows)
    s.press("Ctrl+F7")
    s.send("idle 300\n")
    rows = s.screen()
    c.check(rows[1] == " 1| (int )counter = 1515870810 (0x5A5A5A5A)", "Ctrl+f7 watches the word", rows)
    s.line("Y *")
    # A double click on the name of a function: the code window shows its
    # definition line at the top.
    rows = s.screen()
    r50 = [i for i, t in enumerate(rows) if t.startswith("0050|")][0]
    col = rows[r50].index("work") + 1
    s.click(col, r50, 30000)
    s.click(col, r50, 30100)
    s.send("idle 300\n")
    rows = s.screen()
    c.check(rows[1].startswith("0034|NOINLINE int work(int n)"), "the definition of work at the top", rows)
    s.keys("Home")                      # the keyboard back to the command window

    # W while the target runs.
    s.line("BC *")
    s.timed()                           # the run's notice comes with a poll, and Esc stops it where it has got to
    s.line("G")
    s.line("W counter")
    c.check(has(s.screen(), " Unable to use in execution target program"), "W while running gives message 125")
    s.to_stop("ESC")


def main():
    bin_dir, build = sys.argv[1], sys.argv[2]
    fixture = os.path.join(bin_dir, "..", "fixtures", "mips", "inspect")
    elf, rom = os.path.join(fixture, "prog-md.elf"), os.path.join(fixture, "prog.n64")
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "mips", "inspect", "insp.c")
    if not (os.path.exists(elf) and os.path.exists(rom)):
        print("skipped: the inspect program is missing")
        return 77
    c = qzh_session.Checks()
    with tempfile.TemporaryDirectory() as work:
        shutil.copy(elf, os.path.join(work, "insp.sgi"))
        shutil.copy(rom, os.path.join(work, "insp.n64"))
        shutil.copy(source, work)
        shutil.copy(os.path.join(bin_dir, "kqzvreg.hlp"), work)
        s = InspectSession(bin_dir, build, work)
        s.run_to_end(work, lambda s: run(s, c))
    return c.report(build)


if __name__ == "__main__":
    sys.exit(main())
