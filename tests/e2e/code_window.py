#!/usr/bin/env python3
"""The code window and the right-hand pane end to end: the headless
terminal, the download service and the control program on the simulated
target, with a label-dense program (tests/fixtures/mips/dense) built by the
MIPS cross tools and loaded with L. The rows the code window shows are
checked against a listing computed here from mips-linux-gnu-nm (the names),
mips-linux-gnu-objdump (the instruction words) and the program's source
(the line of each one-line function).

usage: code_window.py BIN_DIR BUILD   (run under qzports: QZ_PORT_BASE set)
Exits 77 (skipped) when the program or the cross tools are missing.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

import qzh_session

HEIGHT = 40                            # code rows of a 55-line screen (rows 1-40)
BEEP = "22 0 0"


def tool(name):
    return shutil.which("mips-linux-gnu-" + name)


class Listing:
    """The rows of the code window in disassembly for the program's code:
    a label row where a global starts, a source row where a line starts,
    then the instruction row, address by address."""

    def __init__(self, elf, source):
        nm = subprocess.run([tool("nm"), "-n", elf], capture_output=True, text=True, check=True).stdout
        self.labels = {}
        for line in nm.splitlines():
            value, kind, name = line.split()
            if kind in "TDBR":
                self.labels.setdefault(int(value, 16) & 0xFFFFFFFF, "_" + name)
        dump = subprocess.run([tool("objdump"), "-d", "-j", ".text", elf], capture_output=True, text=True,
                              check=True).stdout
        self.words = {}
        for m in re.finditer(r"^([0-9a-f]{8}):\s+([0-9a-f]{8})\s", dump, re.M):
            self.words[int(m.group(1), 16)] = int(m.group(2), 16)
        # Each small function is one source line: its line starts at its name.
        self.lines = {}
        for number, text in enumerate(open(source).read().splitlines(), 1):
            m = re.match(r"NOINLINE void (f\d\d)\(void\)", text)
            if m:
                addr = [a for a, n in self.labels.items() if n == "_" + m.group(1)][0]
                self.lines[addr] = number
        self.rows = []
        for a in sorted(self.words):
            if a in self.labels:
                self.rows.append(("label", a))
            if a in self.lines:
                self.rows.append(("source", a))
            self.rows.append(("insn", a))

    def text(self, row):
        kind, a = row
        if kind == "label":
            return self.labels[a] + ":"
        if kind == "source":
            return "dense.c:%04d:" % self.lines[a]
        return "%08X %08X" % (a, self.words[a])

    def index(self, kind, addr):
        return self.rows.index((kind, addr))

    def check(self, shown, first):
        """The window's rows against the listing from row `first` on."""
        want = [self.text(r) for r in self.rows[first:first + HEIGHT]]
        for i, (s, w) in enumerate(zip(shown, want)):
            if not s.startswith(w) or (not w[0].isdigit() and s != w):
                raise AssertionError("row %d shows %r, the listing %r (from listing row %d)" % (i + 1, s, w, first))


class CodeSession(qzh_session.Session):
    """A session whose screen is read once it has stopped changing, with
    the request log, keys by name and command lines that end at the
    prompt."""

    def __init__(self, bin_dir, build, work, options=()):
        super().__init__(bin_dir, work, [build] + list(options))
        qzh_session.at_prompt(self)

    def raw_screen(self):
        rows = super().screen().split("\n")
        while rows and (not rows[0].strip() or rows[0].startswith("VELDRAN")):
            rows = rows[1:]
        return rows

    def screen(self):
        rows = self.raw_screen()
        for _ in range(20):
            again = self.raw_screen()
            if again == rows:
                return rows
            rows = again
        raise AssertionError("the screen keeps changing")

    def attrs(self):
        self.screen()
        return super().attrs().split("\n")

    def log(self):
        self.send("idle 300\nlog\n")
        return self.block().split("\n")

    def wait(self, text, seconds=120):
        """Until a screen row shows the text (the terminal fails otherwise)."""
        self.send("wait %s %d\n" % (text, seconds))

    def keys(self, *names):
        self.send("".join("key %s\n" % n for n in names))

    def line(self, text):
        """A command line, and its end (back at the prompt)."""
        self.send("type %s\nkey Enter\nidle 300\n" % text)

    def run_to_end(self, work, body):
        """As run_session, with start-up's own requests taken out of the
        log before the body."""
        qzh_session.run_session(self, work, body, opening=lambda s: s.log())


def code_rows(screen):
    return [r.rstrip() for r in screen[1:1 + HEIGHT]]


def row_attr(attrs, row, col=30):
    return attrs[row][2 * col:2 * col + 2]


def pane_title(screen):
    return screen[0][60:].strip()


def main():
    bin_dir, build = sys.argv[1], sys.argv[2]
    fixture = os.path.join(bin_dir, "..", "fixtures", "mips", "dense")
    elf, rom = os.path.join(fixture, "prog-md.elf"), os.path.join(fixture, "prog.n64")
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "mips", "dense", "dense.c")
    if not (os.path.exists(elf) and os.path.exists(rom) and tool("nm") and tool("objdump")):
        print("skipped: the dense program or the MIPS cross tools are missing")
        return 77
    listing = Listing(elf, source)
    with tempfile.TemporaryDirectory() as work:
        shutil.copy(elf, os.path.join(work, "dense.sgi"))
        shutil.copy(rom, os.path.join(work, "dense.n64"))
        s = CodeSession(bin_dir, build, work)
        s.run_to_end(work, lambda s: run(s, listing))
    print("code window session of %s passed" % build)
    return 0


def expect_beep(s, what):
    assert BEEP in s.log(), what + ": no beep"


def run(s, listing):
    # Before a load (no symbols): the pane cycles Memo, Stack, Register, Memo;
    # widened and narrowed, then hidden, it leaves the screen as it was.
    before, before_attrs = s.screen(), s.attrs()
    s.keys("Ctrl+o")
    expect_beep(s, "the mode of a hidden pane")
    titles = []
    for key, title in (("F2", "Memo"), ("Ctrl+o", "Stack"), ("Ctrl+o", "Register"), ("Ctrl+o", "Memo")):
        s.keys(key)
        s.wait(title)
        titles.append(pane_title(s.screen()))
    assert titles == ["Memo", "Stack", "Register", "Memo"], titles
    assert row_attr(s.attrs(), 10, 60) == "30"
    s.keys("Ctrl+Left", "Ctrl+Left")
    assert row_attr(s.attrs(), 10, 54) == "30"
    s.keys("Ctrl+Right", "Ctrl+Right")
    a = s.attrs()
    assert row_attr(a, 10, 60) == "30" and row_attr(a, 10, 54) != "30"
    s.log()
    s.keys("Ctrl+Right")
    expect_beep(s, "narrowing the narrowest pane")
    s.keys("F2")
    after, after_attrs = s.screen(), s.attrs()
    assert after == before, "the text under the pane came back: %r" % [(i, x, y) for i, (x, y) in enumerate(zip(before, after)) if x != y]
    # (the input row's first cells carry the blinking cursor)
    diff = [(i, x, y) for i, (x, y) in enumerate(zip(before_attrs, after_attrs))
            if (x != y if i != 54 else x[8:] != y[8:])]
    assert not diff, "the attributes under the pane came back: %r" % diff[:3]

    # The program: all five views with symbols.
    s.line("L dense")
    titles = []
    for key, title in (("F2", "Local"), ("Ctrl+o", "Memo"), ("Ctrl+o", "Back trace"), ("Ctrl+o", "Stack"),
                       ("Ctrl+o", "Register"), ("Ctrl+o", "Local")):
        s.keys(key)
        s.wait(title)
        titles.append(pane_title(s.screen()))
    assert titles == ["Local", "Memo", "Back trace", "Stack", "Register", "Local"], titles
    s.keys("F2")

    # A stop in f12, then disassembly at the PC: f12's label, source and
    # instruction rows, the PC's row in 96.
    f05 = [a for a, n in listing.labels.items() if n == "_f05"][0]
    f12 = [a for a, n in listing.labels.items() if n == "_f12"][0]
    s.to_stop("G %X" % f12)
    s.keys("F3")
    s.wait("_f12:")
    scr = s.screen()
    first = listing.index("label", f12)
    listing.check(code_rows(scr), first)
    assert row_attr(s.attrs(), 3) == "60", "the PC's row"

    # Paging with the code window's focus: down, up (the same rows), up
    # again exactly one window height above, over label-dense code.
    def top_is(n):
        s.wait(listing.text(listing.rows[n]))
        listing.check(code_rows(s.screen()), n)
    s.keys("Home", "PgDn")
    top_is(first + HEIGHT)
    s.keys("PgUp")
    top_is(first)
    s.keys("PgUp")
    top_is(first - HEIGHT)
    # Line scrolling: Up at the top row scrolls by one, Down moves the
    # cursor to the last row and then scrolls.
    s.keys("Up")
    top_is(first - HEIGHT - 1)
    s.keys(*["Down"] * HEIGHT)
    s.wait(listing.text(listing.rows[first - 1]))
    listing.check(code_rows(s.screen()), first - HEIGHT)
    s.keys("Home")                      # the focus back to the command window

    # A breakpoint's row in 15.
    f06 = [a for a, n in listing.labels.items() if n == "_f06"][0]
    s.to_stop("G %X" % f05)
    s.line("BP %X" % (f06 + 4))
    scr, a = s.screen(), s.attrs()
    row = [i for i, r in enumerate(scr) if r.startswith("%08X" % (f06 + 4))][0]
    assert row_attr(a, row) == "0F" and row_attr(a, row, 30) == "0F", a[row]
    s.line("BC *")

    # Three stops, then Shift+PgUp twice: the first stop's view, its row in
    # 32; Shift+PgDn steps back.
    views = []
    for name in ("_f09", "_f20", "_f33"):
        addr = [x for x, n in listing.labels.items() if n == name][0]
        s.to_stop("G %X" % addr)
        views.append((code_rows(s.screen()), [i for i, r in enumerate(s.screen()) if r.startswith("%08X" % addr)][0]))
    s.log()
    s.keys("Shift+PgDn")
    expect_beep(s, "no newer view")
    s.keys("Shift+PgUp", "Shift+PgUp")
    assert code_rows(s.screen()) == views[0][0]
    assert row_attr(s.attrs(), views[0][1]) == "20"
    s.keys("Shift+PgDn")
    assert code_rows(s.screen()) == views[1][0]
    assert row_attr(s.attrs(), views[1][1]) == "20"
    s.keys("Shift+PgDn")
    assert code_rows(s.screen()) == views[2][0]
    assert row_attr(s.attrs(), views[2][1]) == "60"

    # The divider: all the way up (the command window from row 3), one more
    # beeps; all the way down (from row 53); back to its place.
    s.log()
    s.keys("Ctrl+q", "Ctrl+w")
    scr = s.screen()
    assert "Command" in scr[2] and "Command" not in scr[3], scr[:5]
    s.keys("Ctrl+Up")
    expect_beep(s, "the divider at its top")
    s.keys("Ctrl+q", "Ctrl+z")
    scr = s.screen()
    assert "Command" in scr[52], scr[50:]
    s.keys("Ctrl+Down")
    expect_beep(s, "the divider at its bottom")
    s.keys("Ctrl+q", "Ctrl+j")
    assert "Command" in s.screen()[41]

    # The pane's views at a stop inside f07 called from main: the registers
    # as R shows them, the frames as K lists them, the stack as DW reads it.
    f07 = [x for x, n in listing.labels.items() if n == "_f07"][0]
    s.to_stop("G %X" % (f07 + 8))
    s.line("R")
    scr = s.screen()
    regs = {}
    for r in scr:
        m = re.match(r"R(..)-(..):((?:[0-9A-F]{8} ?){8})", r.replace("R ", "R0", 1) if r.startswith("R ") else r)
        if m:
            for i, v in enumerate(m.group(3).split()):
                regs[int(m.group(1)) + i] = v
    assert len(regs) == 32, scr
    s.keys("F2", "Ctrl+o", "Ctrl+o", "Ctrl+o", "Ctrl+o")      # Register
    s.wait("Register")
    scr = s.screen()
    assert pane_title(scr) == "Register", scr[0]
    for i in range(16):
        assert scr[2 + i][61:] == "%d%s %d%s" % (i % 10, regs[i], (i + 16) % 10, regs[i + 16]), scr[2 + i]
    s.keys("Ctrl+o", "Ctrl+o", "Ctrl+o")                        # Back trace
    s.wait("Back trace")
    scr = s.screen()
    assert pane_title(scr) == "Back trace"
    s.line("K")
    frames = [r[r.rfind(": ", 0, r.find("(")) + 2:] for r in s.screen()[42:] if "(" in r and ": " in r]
    frames = frames[-2:]
    assert [scr[1][62:].rstrip(), scr[2][62:].rstrip()] == [f[:18].rstrip() for f in frames], (scr[1:3], frames)
    s.keys("Ctrl+o")                                            # Stack
    s.wait("Stack")
    scr = s.screen()
    assert pane_title(scr) == "Stack"
    sp = int(regs[29], 16)
    s.line("DW %X,,8" % sp)
    dump = [r for r in s.screen() if r.startswith("%08X" % sp)][-1].split()[1:9]
    for i in range(4):
        assert scr[1 + i][61:].endswith(": %s %s" % (dump[2 * i], dump[2 * i + 1])), (scr[1 + i], dump)
    s.keys("F2")

    # Clicks: on a code row the focus comes to the code window (the title
    # names the clicked row's function), on the command window it goes
    # back; a click in the margin of an instruction row toggles its
    # breakpoint; while the program runs it beeps.
    s.to_stop("G %X" % f05)
    s.wait("_f05:")
    scr = s.screen()
    row = [i for i, r in enumerate(scr) if r.startswith("%08X" % f06)][0]
    s.send("click 30 %d\n" % row)
    assert s.screen()[0].startswith("_f06"), s.screen()[0]
    s.send("click 30 45\n")
    assert s.screen()[0].startswith("_f05"), s.screen()[0]
    s.send("click 3 %d\n" % row)
    assert row_attr(s.attrs(), row, 30) == "0F"
    s.line("BP")
    scr = s.screen()
    last = max(i for i, r in enumerate(scr) if r.startswith(">BP"))
    assert ("%08X" % f06) in "\n".join(scr[last + 1:]), "BP lists it"
    s.send("click 8 %d\n" % row)
    assert row_attr(s.attrs(), row, 30) == "07"
    s.timed()                           # Esc stops the run where it has got to
    s.line("G")
    s.log()
    s.send("click 3 %d\n" % row)
    expect_beep(s, "a margin click while the program runs")
    s.keys("Esc")
    s.stop_below("G")
    s.line("BP")
    scr = s.screen()
    last = max(i for i, r in enumerate(scr) if r.startswith(">BP"))
    assert "%08X" % f06 not in "\n".join(scr[last + 1:]), "no breakpoint was set while it ran"


if __name__ == "__main__":
    sys.exit(main())
