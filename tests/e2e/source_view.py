#!/usr/bin/env python3
"""The source view end to end: the headless terminal, the download service
and the control program on the simulated target, with the source view's
program (tests/fixtures/mips/srcview) built by the MIPS cross tools and
loaded with L, its sources beside it. What the session shows is checked
against the program's DWARF twin (its instruction words from objdump, its
line table from addr2line, its names from nm) and against the sources:

- the line tables of the .mdebug and the DWARF 1 variants: the source rows
  of a UX listing of the whole program (redirected to a file) stand at the
  addresses where the twin's line changes, with the twin's lines;
- UX 80000400,80000410: the label, the source lines and five instructions;
- a function's entry in the code window: its label, source and instruction
  rows; V and U positioning;
- source mode: paging, the last page, line scrolling, the horizontal scroll
  in steps of 5, the per-file view kept across files, the file list in
  byte order (std::sort with strcmp's order, sorted() here);
- UPUSH nine times, UEND and UPOP;
- run to the cursor line, a breakpoint toggled by key and by a margin
  click;
- searches forward, backward (the first occurrence left of the cursor) and
  failed;
- the word pick-up (a.b->c from the c of a.b->c[i+1]), the inspect popup
  on the ']' of a[5] and on the c, the selection mode keeping a memo;
- with -EUC, a source file in EUC-JP shows its Japanese text.

usage: source_view.py BIN_DIR BUILD   (run under qzports: QZ_PORT_BASE set)
Exits 77 (skipped) when the program or the cross tools are missing.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import qzh_session
from code_window import CodeSession

HEIGHT = 40                            # code rows of a 55-line screen (rows 1-40)
BEEP = "22 0 0"
SOURCES = ("sv_main.c", "sv_util.c", "kanji.c", "Zeta.c")


def tool(name):
    return shutil.which("mips-linux-gnu-" + name)


class Twin:
    """The DWARF twin's facts: the instruction words, the global names, the
    source line of every instruction."""

    def __init__(self, fixture):
        elf = os.path.join(fixture, "prog-dwarf.elf")
        low = os.path.join(fixture, "prog-dwarf-low.elf")
        dump = subprocess.run([tool("objdump"), "-d", "-j", ".text", elf], capture_output=True, text=True,
                              check=True).stdout
        self.words = {}
        for m in re.finditer(r"^([0-9a-f]{8}):\s+([0-9a-f]{8})\s", dump, re.M):
            self.words[int(m.group(1), 16)] = int(m.group(2), 16)
        self.labels = {}
        self.functions = {}
        nm = subprocess.run([tool("nm"), "-n", elf], capture_output=True, text=True, check=True).stdout
        for line in nm.splitlines():
            value, kind, name = line.split()
            a = int(value, 16) & 0xFFFFFFFF
            if kind in "TDBR":
                self.labels.setdefault(a, "_" + name)
            if kind in "Tt":
                self.functions[name] = a
        addrs = sorted(self.words)
        out = subprocess.run([tool("addr2line"), "-e", low], input="\n".join("%x" % (a - 0x80000000) for a in addrs),
                             capture_output=True, text=True, check=True).stdout.splitlines()
        self.line = {}
        for a, where in zip(addrs, out):
            file, _, number = where.rpartition(":")
            number = number.split()[0]
            if number.isdigit() and int(number) > 0:
                self.line[a] = (os.path.basename(file), int(number))

    def line_starts(self):
        """{address: (file, line)} where the line changes from the
        instruction before."""
        starts = {}
        for a in sorted(self.words):
            here = self.line.get(a)
            if here and here != self.line.get(a - 4):
                starts[a] = here
        return starts

    def first_address(self, file, line):
        return min(a for a, l in self.line.items() if l == (file, line))


class SourceSession(CodeSession):
    """The code window's session with options for the control program,
    the screen read while a popup or a selection holds the window, and
    clicks apart from each other."""

    def now(self):
        self.send("pause 500\nscreen\n")
        rows = self.block().split("\n")
        while rows and (not rows[0].strip() or rows[0].startswith("VELDRAN")):
            rows = rows[1:]
        return rows

    def click(self, column, row):
        # Apart from the last click, so that no two make a double click.
        self.send("pause 450\nclick %d %d\n" % (column, row))

    def run_to(self, twin, file, top, line, checks):
        """The file from line top, the cursor on line, run to it (F7): the
        PC where the twin's line starts."""
        self.line("V %s:%d" % (file, top))
        self.click(10, row_of(self.screen(), line))
        self.keys("F7")
        self.line("R")
        pc = twin.first_address(file, line)
        checks.check(("PC    :%08X" % pc) in "\n".join(self.screen()), "run to line %d stops at %08X" % (line, pc))
        return self.screen()

    def ask_search(self, file, top, text, then=""):
        """The file from line top, the cursor on its first row, a search
        for a new text (Ctrl+Q Ctrl+F: F4 would search for the last text
        again); then the terminal's commands in then."""
        self.line("V %s:%d" % (file, top))
        self.click(5, 1)
        self.keys("Ctrl+q", "Ctrl+f")
        self.send("pause 500\ntype %s\nkey Enter\n%s" % (text, then))

    def inspect_at(self, line, text):
        """F6 with the cursor on text in line's row; the popup's screen, closed after."""
        scr = self.screen()
        r = row_of(scr, line)
        self.click(scr[r].index(text), r)
        self.keys("F6")
        shot = self.now()
        self.keys("Esc")
        return shot


def code_rows(screen):
    return [r.rstrip() for r in screen[1:1 + HEIGHT]]


def attr(attrs, row, col):
    return attrs[row][2 * col:2 * col + 2]


def source_text(work, file, line):
    with open(os.path.join(work, file), "rb") as f:
        return f.read().decode("latin-1").split("\n")[line - 1].expandtabs(8)


def row_of(screen, line):
    """The screen row of a source line in the code window."""
    for i, r in enumerate(screen[1:1 + HEIGHT], 1):
        if r.startswith("%04d|" % line):
            return i
    raise AssertionError("line %d is not shown:\n%s" % (line, "\n".join(screen[:HEIGHT + 1])))


def listing_lines(work, name):
    """The source rows of a redirected UX listing: {address: (file, line)}
    for every instruction that a source row comes just before."""
    shown, pending = {}, None
    path = os.path.join(work, name)
    for _ in range(1200):               # the terminal may still be writing it: Ctrl-Z ends it
        if os.path.exists(path) and open(path, "rb").read().endswith(b"\x1a"):
            break
        time.sleep(0.1)
    with open(path, "rb") as f:
        text = f.read().decode("latin-1")
    for row in text.split("\n"):
        m = re.match(r"([^:\s]+\.c):(\d{4,}):", row)
        if m:
            pending = (m.group(1), int(m.group(2)))
            continue
        m = re.match(r"([0-9A-F]{8}) ([0-9A-F]{8}) ", row)
        if m:
            if pending:
                shown[int(m.group(1), 16)] = pending
            pending = None
    return shown


def main():
    bin_dir, build = sys.argv[1], sys.argv[2]
    fixture = os.path.join(bin_dir, "..", "fixtures", "mips", "srcview")
    sources = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "mips", "srcview")
    need = [os.path.join(fixture, f) for f in ("prog-md.elf", "prog-dw1.elf", "prog-dwarf.elf", "prog.n64")]
    if not all(os.path.exists(f) for f in need) or not all(tool(t) for t in ("nm", "objdump", "addr2line")):
        print("skipped: the source view's program or the MIPS cross tools are missing")
        return 77
    twin = Twin(fixture)
    checks = qzh_session.Checks()
    with tempfile.TemporaryDirectory() as work:
        shutil.copy(os.path.join(fixture, "prog.n64"), os.path.join(work, "prog.n64"))
        for f in SOURCES:
            shutil.copy(os.path.join(sources, f), work)
        # The ROM image's symbols: .mdebug from the ".sgi" companion, DWARF 1
        # from the program file itself.
        for variant, symbols in (("md", "prog.sgi"), ("dw1", "prog.out")):
            for old in ("prog.sgi", "prog.out"):
                if os.path.exists(os.path.join(work, old)):
                    os.unlink(os.path.join(work, old))
            shutil.copy(os.path.join(fixture, "prog-%s.elf" % variant), os.path.join(work, symbols))
            s = SourceSession(bin_dir, build, work)

            def body(s, variant=variant):
                s.line("L prog")
                line_tables(s, twin, work, variant, checks)
                if variant == "md":
                    session(s, twin, work, checks)
            s.run_to_end(work, body)
        s = SourceSession(bin_dir, build, work, ["-EUC"])

        def euc(s):
            s.line("L prog")
            s.line("V kanji.c:1")
            scr = s.screen()
            checks.check(scr[1].startswith("0001|/* 漢字のコメント: EUC-JP で書いたファイル */"),
                         "-EUC: the EUC-JP line in Japanese", scr[:8])
            checks.check(scr[6].startswith("0006|/* 値を記録する */"), "-EUC: line 6", scr[:8])
        s.run_to_end(work, euc)
    return checks.report(build)


def line_tables(s, twin, work, variant, checks):
    """The whole program listed by UX into a file: its source rows against
    the twin's line table; UX 80000400,80000410 against golden lines."""
    end = max(twin.words)
    s.line("> ux.txt")
    s.line("UX 80000400,%X" % end)
    s.line(">")
    shown = listing_lines(work, "ux.txt")
    want = twin.line_starts()
    diff = sorted(set(shown.items()) ^ set(want.items()))
    checks.check(not diff and len(want) > 100,
                 "%s: the listing's source rows against the twin's line table (%d rows): %r"
                 % (variant, len(want), diff[:6]))
    s.line("UX 80000400,80000410")
    scr = s.screen()
    at = max(i for i, r in enumerate(scr) if r.startswith(">UX 80000400,80000410"))
    golden = [(twin.labels[0x80000400] + ":", True)]
    for a in range(0x80000400, 0x80000414, 4):
        if a in want:
            file, line = want[a]
            golden.append(("%s:%04d:%s" % (file, line, source_text(work, file, line).rstrip()), True))
        golden.append(("%08X %08X" % (a, twin.words[a]), False))
    got = [r.rstrip() for r in scr[at + 1:at + 1 + len(golden)]]
    ok = len(got) == len(golden) and all(g == w if exact else g.startswith(w) for g, (w, exact) in zip(got, golden))
    checks.check(ok and sum(1 for _, exact in golden if not exact) == 5,
                 "%s: UX 80000400,80000410:\n%s\nwanted\n%s" % (variant, "\n".join(got), "\n".join(w for w, _ in golden)))
    # A function's entry in the code window: label, source and instruction rows.
    pick = twin.functions["pick"]
    s.line("U _pick")
    rows = code_rows(s.screen())
    file, line = twin.line[pick]
    checks.check(rows[0] == "_pick:" and rows[1] == "%s:%04d:%s" % (file, line, source_text(work, file, line).rstrip())
                 and rows[2].startswith("%08X %08X" % (pick, twin.words[pick])),
                 "%s: pick's entry rows" % variant, rows[:4])


def session(s, twin, work, checks):
    util_lines = open(os.path.join(work, "sv_util.c")).read().split("\n")
    last = len(util_lines)              # the [EOF] line after the final line feed

    # V and paging in source mode.
    s.line("V sv_util.c:100")
    scr = s.screen()
    checks.check(scr[0].startswith("sv_util.c") and code_rows(scr)[0] == ("0100|" + util_lines[99]).rstrip(),
                 "V sv_util.c:100", scr[:3])
    s.keys("Home", "PgDn")
    checks.check(code_rows(s.screen())[0].startswith("0140|"), "PgDn: the line after the last row on top")
    s.keys("PgUp")
    checks.check(code_rows(s.screen())[0].startswith("0100|"), "PgUp: a page up")
    s.keys("Ctrl+q", "PgDn")
    rows = code_rows(s.screen())
    checks.check(rows[0].startswith("%04d|" % (last - HEIGHT + 1)) and rows[-1] == "%04d|[EOF]" % last,
                 "Ctrl+Q PgDn: the last page, its [EOF] row", rows[-3:])
    s.keys("Ctrl+q", "PgUp")
    checks.check(code_rows(s.screen())[0].startswith("0001|"), "Ctrl+Q PgUp: line 1 on top")
    s.log()
    s.keys("PgUp")
    checks.check(BEEP in s.log(), "PgUp on line 1 beeps")
    # Line scrolling: the cursor from the top row down past the last row.
    s.keys(*["Down"] * HEIGHT)
    rows = code_rows(s.screen())
    checks.check(rows[0].startswith("0002|") and rows[-1].startswith("%04d|" % (HEIGHT + 1)),
                 "Down past the last row scrolls by one line", [rows[0], rows[-1]])
    s.keys("Up")
    s.keys(*["Up"] * HEIGHT)
    checks.check(code_rows(s.screen())[0].startswith("0001|"), "Up past the top row scrolls back")

    # The horizontal scroll in steps of 5, on the wide line 5.
    wide = util_lines[4]
    s.line("V sv_util.c:5")
    s.click(5, 1)                       # the cursor on its first character
    for cols, scroll in ((74, 0), (1, 5), (4, 5), (1, 10)):
        s.keys(*["Right"] * cols)
        row = code_rows(s.screen())[0]
        checks.check(row == ("0005|" + wide[scroll:scroll + 75]).rstrip(),
                     "the horizontal scroll is %d" % scroll, [row])
    s.keys("Ctrl+q", "Left")
    checks.check(code_rows(s.screen())[0] == ("0005|" + wide[:75]).rstrip(), "back to the line's start: scroll 0")

    # Each file keeps its view: sv_util.c from line 100 with the cursor on
    # its sixth row, then sv_main.c, then the next file again.
    s.line("V sv_util.c:100")
    s.click(8, 6)
    s.line("V sv_main.c:1")
    checks.check(s.screen()[0].startswith("sv_main.c"), "V sv_main.c:1")
    s.keys("Ctrl+Home")
    scr = s.screen()
    checks.check(scr[0].startswith("sv_util.c") and code_rows(scr)[0].startswith("0100|"),
                 "the next file keeps its own view", scr[:3])
    s.keys("Ctrl+Home", "Ctrl+Home", "Ctrl+Home")
    checks.check(s.screen()[0].startswith("sv_main.c"), "after the last file the first")

    # The file list, in byte order; a letter selects, Enter shows.
    s.keys("F1")
    scr = s.now()
    names = scr[10][7:].split()
    checks.check(names == sorted(SOURCES), "the file list in byte order: %r" % names, scr[7:15])
    s.keys("k", "Enter")
    checks.check(s.screen()[0].startswith("kanji.c"), "the file list's k and Enter show kanji.c")

    # U and V positioning; UPUSH nine times, UEND and UPOP.
    spots = [twin.functions[n] for n in ("_start", "pick", "fifth", "main", "util_scale", "util_sum", "zeta",
                                         "note")]
    main_at = twin.functions["main"]
    spots += [a for a in sorted(twin.words) if a > main_at and twin.line.get(a) == twin.line.get(a - 4)][:2]

    def top_is(a):
        first = code_rows(s.screen())[0]
        want = twin.labels.get(a, "%08X" % a)
        return first.startswith(want) or (a not in twin.labels and first.startswith("sv_"))

    s.line("U %X" % spots[0])
    checks.check(top_is(spots[0]), "U positions the window")
    for a in spots[1:]:
        s.line("UPUSH %X" % a)
    checks.check(top_is(spots[9]), "the ninth UPUSH goes to its address")
    s.line("UEND")
    s.line("UEND")
    checks.check(top_is(spots[8]), "UEND twice: the last position pushed")
    for k in range(8, 0, -1):
        s.line("UPOP")
        checks.check(top_is(spots[k]), "UPOP back to position %d" % k)
    s.line("UPOP")
    checks.check("Command error occurred" in "\n".join(s.screen()[42:]), "the first position was dropped")

    # The word pick-up on the c of a.b->c[i+1]; inspecting it.
    s.line("V sv_main.c:30")
    scr = s.screen()
    r34 = row_of(scr, 34)
    s.click(scr[r34].index("c["), r34)
    s.keys("Ctrl+F9")
    checks.check(s.screen()[54].startswith(">a.b->c"), "the pick-up key types a.b->c", s.screen()[52:55])
    s.keys("Ctrl+u")
    scr = s.inspect_at(34, "c[")
    checks.check(any("a.b->c = @" in r for r in scr), "inspect shows a.b->c", scr[:12])

    # Run to the cursor line: line 39 (in fifth), where the ']' of a[5] is
    # inspected; then line 50 of main.
    s.run_to(twin, "sv_main.c", 36, 39, checks)
    scr = s.inspect_at(39, "];")
    checks.check(any("a[5] = 55" in r for r in scr), "inspect on the ']' of a[5] shows a[5] = 55", scr[:12])
    scr = s.run_to(twin, "sv_main.c", 44, 50, checks)
    a = s.attrs()
    checks.check(attr(a, row_of(scr, 50), 30) == "60", "the PC's line in 96")
    # A breakpoint by key on line 51 and by a margin click on line 52.
    r51, r52 = row_of(scr, 51), row_of(scr, 52)
    s.click(10, r51)
    s.keys("F9")
    checks.check(attr(s.attrs(), r51, 30) == "0F", "F9 sets a breakpoint on line 51")
    s.line("BP")
    scr = s.screen()
    checks.check(" sv_main.c:51 " in "\n".join(scr[42:]), "BP lists it", scr[42:])
    s.line("V sv_main.c:44")
    s.click(10, r51)
    s.keys("F9")
    checks.check(attr(s.attrs(), r51, 30) == "07", "F9 again clears it")
    s.click(2, r52)
    checks.check(attr(s.attrs(), r52, 30) == "0F", "a margin click sets a breakpoint on line 52")
    s.click(2, r52)
    checks.check(attr(s.attrs(), r52, 30) == "07", "a margin click clears it")

    # Double clicks on a source row, the clicks' own event times given: a
    # second click on the same cell less than 400 ms after the last one
    # inspects the word there; each click's time counts for the next one.
    s.line("V sv_main.c:28")
    scr = s.screen()
    r30 = row_of(scr, 30)
    col = scr[r30].index("table") + 2
    t = 0x40000000                      # far from the terminal clock's own click times
    for when, column, popup, what in (
            ((0, 399), col, True, "399 ms apart on one cell: a double click"),
            ((0, 400), col, False, "400 ms apart: two single clicks"),
            ((0, 400, 799), col, True, "399 ms after the second of two single clicks"),
            ((0, 100), None, False, "100 ms apart on two cells")):
        t += 10000
        for k, dt in enumerate(when):
            c = column if column is not None else col + k
            s.send("click %d %d %d\n" % (c, r30, t + dt))
        shot = s.now()
        shown = any("Inspect (@" in r for r in shot)
        checks.check(shown == popup and (not shown or any("table = @" in r for r in shot)),
                     "%s: %s" % (what, "the inspect popup of table" if popup else "no popup"), shot[:12])
        if shown:
            s.keys("Esc")
        checks.check(not any("Inspect (@" in r for r in s.screen()), what + ": closed again")

    # The selection mode: "total" kept as memo 2.
    s.line("V sv_main.c:40")
    scr = s.screen()
    r44 = row_of(scr, 44)
    s.click(scr[r44].index("total"), r44)
    s.keys("Ctrl+F10", "Right", "Right", "Right", "Right")
    scr = s.now()
    checks.check("Mem1" in scr[-1], "the selection's labels", scr[-1:])
    s.keys("F2")
    s.line("MEM")
    checks.check("MEMO 2 : total" in "\n".join(s.screen()[42:]), "the selection kept as memo 2")

    # Searches in sv_util.c: forward (asked), again, failed; backward.
    s.line("V sv_util.c:1")
    s.click(5, 1)
    s.keys("F4")
    s.send("pause 500\ntype find_me\nkey Enter\n")
    scr, a = s.screen(), s.attrs()
    r9 = row_of(scr, 9)
    col = 5 + util_lines[8].index("find_me")
    # (the blinking cursor on the match's first character swaps its colours)
    checks.check(attr(a, r9, col) in ("20", "02") and attr(a, r9, col + 6) == "20" and attr(a, r9, col + 7) != "20",
                 "the first find_me in attribute 0x20", [a[r9]])
    s.keys("Ctrl+l")
    scr, a = s.screen(), s.attrs()
    r = row_of(scr, 309)
    checks.check(attr(a, r, 6 + util_lines[308].index("find_me")) == "20" and abs(r - HEIGHT // 2) <= 1,
                 "the second find_me, its line in the window's middle", scr[:3])
    s.keys("Ctrl+l")
    scr = s.screen()
    checks.check("Not found searched data" in scr[0], "a failed search says so in the title row", scr[:1])
    # Esc typed right behind a new text: the search stops between lines.
    s.ask_search("sv_util.c", 1, "no such text", "key Esc\n")
    scr = s.screen()
    checks.check("Aborted to search character strings" in scr[0], "Esc aborts a search", scr[:1])
    s.ask_search("sv_util.c", 280, "needle")
    scr = s.screen()
    r = row_of(scr, 302)
    s.keys("Ctrl+q", "Right")
    s.keys("Ctrl+b")
    a = s.attrs()
    first, second = util_lines[301].index("needle"), util_lines[301].index("needle two")
    checks.check(attr(a, r, 6 + first) == "20" and attr(a, r, 6 + second) != "20",
                 "backward: the first needle on the line, not the nearest", [a[r]])

    # A in the code window's code: the window shows the new instruction as
    # soon as a line is assembled, the rows after it as they were.
    zeta = twin.functions["zeta"]
    s.line("U %X" % zeta)
    rows = code_rows(s.screen())
    r = [i for i, t in enumerate(rows) if t.startswith("%08X " % zeta)][0]
    checks.check(rows[r].startswith("%08X %08X" % (zeta, twin.words[zeta])) and twin.words[zeta] != 0x24020003,
                 "zeta's first instruction before A", rows[r:r + 2])
    # (A's own prompt is not the command prompt: the screen is read once the
    # code window's row shows up)
    s.send("type A %X\nkey Enter\ntype addiu r2,r0,3\nkey Enter\nwait 24020003    ADDIU 120\n" % zeta)
    for when, then in (("while A goes on", "."), ("after A", None)):
        rows = code_rows(s.now() if then else s.screen())
        checks.check(re.match(r"%08X 24020003 +ADDIU +r2,r0,3$" % zeta, rows[r])
                     and rows[r + 1].startswith("%08X %08X" % (zeta + 4, twin.words[zeta + 4])),
                     "the code window shows the assembled addiu %s" % when, rows[r:r + 2])
        if then:
            s.line(then)


if __name__ == "__main__":
    sys.exit(main())
