#!/usr/bin/env python3
"""The readers of a variable end to end: the headless terminal, the
download service and the control program on the simulated target, with
the program of tests/fixtures/mips/locals built by the MIPS cross tools
(DWARF 4, so that gcc describes a block of two code ranges by a range
list), loaded in each debug format: the ROM image with its .mdebug
companion, LX of the DWARF 1 ELF, and the prepared symbol files that
symcvt writes of both.

- Parameters: stopped at the first instruction of many_locals(3, 4) (its
  frame not built, p and q still in a0 and a1) and after its prologue,
  the watch rows (W ?p, W ?q), "? p", the listing of the locals ("?"),
  K's frame, the locals pane and the inspect popup (INS p) all show p = 3
  and q = 4.
- Locals of nested blocks: stopped at every edge of every block of emit
  (blocks from a macro as in zlib's compress_block, the last with two code
  ranges) and nest (blocks twelve deep) and at every line of nest, the
  listing of the locals and the locals pane name exactly the variables
  whose block holds the PC, as gcc's DWARF of the same code (the DWARF
  twin, read by readelf) describes the source's blocks; the pane's rows
  agree with the listing's.

usage: variable_readers.py BIN_DIR BUILD   (run under qzports: QZ_PORT_BASE set)
Exits 77 (skipped) when the program or the cross tools are missing.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qzh_session import Checks, Session, rows_after, run_session  # noqa: E402

WIDTH, HEIGHT = 120, 80
PANE_COL = WIDTH - 20                  # the pane's frame after the layout
FUNCS = ("emit", "nest")
MAX_STOPS = 100                        # per run: more is a run gone astray
BATCH = 14                             # breakpoints a run takes, beside done's


def tool(name):
    return shutil.which("mips-linux-gnu-" + name)


def run(args):
    return subprocess.run(args, capture_output=True, text=True, check=True).stdout


class Blocks:
    """The functions of the DWARF twin with their blocks: each a list of
    code ranges, its variables and its inner blocks (readelf's DIEs and
    range lists)."""

    def __init__(self, twin):
        ranges = {}
        for line in run([tool("readelf"), "--debug-dump=Ranges", twin]).splitlines():
            m = re.match(r"^\s+([0-9a-f]{8}) ([0-9a-f]{8}) ([0-9a-f]{8})\s*$", line)
            if m:
                ranges.setdefault(int(m.group(1), 16), []).append((int(m.group(2), 16), int(m.group(3), 16)))
        self.funcs = {}
        stack = []                     # (level, node)
        node = None
        for line in run([tool("readelf"), "--debug-dump=info", twin]).splitlines():
            m = re.match(r"^\s*<(\d+)><[0-9a-f]+>: Abbrev Number: \d+ \((DW_TAG_\w+)\)", line)
            if m:
                level, tag = int(m.group(1)), m.group(2)
                while stack and stack[-1][0] >= level:
                    stack.pop()
                parent = stack[-1][1] if stack else None
                node = {"tag": tag, "name": None, "low": None, "high": None, "ranges": None, "vars": [],
                        "blocks": []}
                if tag in ("DW_TAG_formal_parameter", "DW_TAG_variable") and parent is not None:
                    parent["vars"].append(node)
                elif tag == "DW_TAG_lexical_block" and parent is not None:
                    parent["blocks"].append(node)
                stack.append((level, node))
                continue
            if node is None:
                continue
            m = re.match(r"^\s*<[0-9a-f]+>\s+DW_AT_(\w+)\s*:\s*(.*)$", line)
            if not m:
                continue
            at, value = m.group(1), m.group(2).strip()
            if at == "name":
                node["name"] = value.split(": ")[-1].strip()
            elif at == "low_pc":
                node["low"] = int(value, 16)
            elif at == "high_pc":
                node["high"] = int(value, 16)
            elif at == "ranges":
                node["ranges"] = ranges[int(value, 16)]
            if node["tag"] == "DW_TAG_subprogram" and at == "name":
                self.funcs[node["name"]] = node
        for f in self.funcs.values():
            self._ranges(f)

    def _ranges(self, n):
        if n["ranges"] is None and n["low"] is not None:
            high = n["high"] if n["high"] >= n["low"] else n["low"] + n["high"]
            n["ranges"] = [(n["low"], high)]
        for b in n["blocks"]:
            self._ranges(b)

    @staticmethod
    def holds(n, pc):
        return any(lo <= pc < hi for lo, hi in n["ranges"] or [])

    def visible(self, pc):
        """The variables whose block holds pc (a set of names), or None
        outside the functions."""
        for f in self.funcs.values():
            if f["ranges"] and self.holds(f, pc):
                names = set()
                todo = [f]
                while todo:
                    n = todo.pop()
                    names |= {v["name"] for v in n["vars"]}
                    todo += [b for b in n["blocks"] if self.holds(b, pc)]
                return names
        return None

    def edges(self, func):
        """Every start and end of the function's blocks' ranges inside it."""
        f = self.funcs[func]
        out = set()
        todo = list(f["blocks"])
        while todo:
            b = todo.pop()
            for lo, hi in b["ranges"]:
                out |= {lo, hi}
            todo += b["blocks"]
        return {a for a in out if self.holds(f, a)}

    def depth(self, pc, func):
        """How many blocks of the function hold pc."""
        n, d = self.funcs[func], 0
        while True:
            inner = [b for b in n["blocks"] if self.holds(b, pc)]
            if not inner:
                return d
            n, d = inner[0], d + 1

    def split(self, func):
        """The function's block of several ranges: its ranges."""
        todo = list(self.funcs[func]["blocks"])
        while todo:
            b = todo.pop()
            if len(b["ranges"]) > 1:
                return b["ranges"]
            todo += b["blocks"]
        return None


def line_starts(twin, lo, hi):
    out = set()
    for line in run([tool("readelf"), "--debug-dump=decodedline", twin]).splitlines():
        m = re.match(r"^(\S+\.c)\s+(\d+)\s+(0x[0-9a-f]+)", line)
        if m and lo <= int(m.group(3), 16) < hi:
            out.add(int(m.group(3), 16))
    return out


def line(s, text):
    s.send("line %s\n" % text)


def pc_of(rows):
    pcs = [r for r in rows if r.startswith("PC    :")]
    return int(pcs[-1][7:15], 16)


def pane(rows):
    """The locals pane's rows: {name: "name = value" as far as it shows}."""
    out = {}
    for r in rows[1:HEIGHT - 2]:
        text = r[PANE_COL + 1:].strip()
        m = re.match(r"(\w+) = ", text)
        if m:
            out[m.group(1)] = text
    return out


def listing(rows):
    """The rows of the last "?": {name: "name = value"}."""
    out = {}
    for r in rows_after(rows, "?"):
        m = re.match(r"\(.*?\)(\w+ = .*)$", r[:PANE_COL].rstrip())
        if m:
            out[m.group(1).split(" = ")[0]] = m.group(1)
        elif r.startswith(">"):
            break
    return out


def parameters(s, load, syms, errors):
    """The readers of p and q in many_locals(3, 4), at its first
    instruction and after its prologue."""
    line(s, load)
    line(s, "BC *")
    line(s, "Y *")
    entry = syms["many_locals"]
    for where, go in (("at the first instruction", "G =80000400,%X" % entry),
                      ("after the prologue", "G %X" % syms["after_prologue"])):
        s.to_stop(go)
        what = "%s, %s" % (load, where)
        if where.startswith("at"):
            line(s, "W ?p")
            line(s, "W ?q")
        rows = s.rows()
        for n, value in (("p", 3), ("q", 4)):
            shown = "(int )%s = %d (0x%X)" % (n, value, value)
            watch = [r for r in rows[1:3] if ("| " + shown) in r]
            if not watch:
                errors.append("%s: the watch row of %s: %r" % (what, n, rows[1:3]))
            if pane(rows).get(n) != "%s = %d (0x%X)" % (n, value, value):
                errors.append("%s: the pane shows %r for %s" % (what, pane(rows).get(n), n))
            line(s, "? " + n)
            answer = rows_after(s.rows(), "? " + n, 1)
            if answer != ["(int ) %d (0x%X)" % (value, value)]:
                errors.append("%s: ? %s shows %r" % (what, n, answer))
        line(s, "?")
        listed = listing(s.rows())
        for n, value in (("p", 3), ("q", 4)):
            if listed.get(n) != "%s = %d (0x%X)" % (n, value, value):
                errors.append("%s: the listing shows %r for %s" % (what, listed.get(n), n))
        line(s, "K")
        frame = rows_after(s.rows(), "K")
        if not any(re.search(r"_many_locals(\+[0-9A-F]+)?\(p=3,q=4\)$", r) for r in frame):
            errors.append("%s: K shows %r" % (what, frame))
        s.send("type INS p\nkey Enter\nwait Inspect ( 120\n")
        popup = s.rows(idle=False)
        s.send("key Esc\nidle 300\n")
        if not any("(int )p = 3 (0x3)" in r for r in popup):
            errors.append("%s: the inspect popup of p shows\n%s" % (what, "\n".join(popup)))
    line(s, "Y *")


def blocks(s, load, twin_blocks, stops, done, errors):
    """Every stop: the listing and the pane against the twin's blocks. The
    stops in batches of what the breakpoint table holds beside done's, the
    program loaded again for each."""
    seen = []
    for first in range(0, len(stops), BATCH):
        batch = stops[first:first + BATCH]
        line(s, load)
        line(s, "BC *")
        for a in batch:
            line(s, "BP %08X" % a)
        line(s, "BP %08X" % done)
        for _ in range(MAX_STOPS):
            s.to_stop("G")
            rows = s.rows()
            pc = pc_of(rows)
            if pc == done:
                break
            # Each place once: its breakpoint is disabled after its stop.
            line(s, "BD %d" % (batch.index(pc) + 1))
            line(s, "?")
            rows = s.rows()
            want = twin_blocks.visible(pc)
            listed, shown = listing(rows), pane(rows)
            seen.append(pc)
            if set(listed) != want:
                errors.append("%s at %08X: the listing names %s, the source's blocks %s" %
                              (load, pc, sorted(listed), sorted(want)))
            if set(shown) != want:
                errors.append("%s at %08X: the pane names %s, the source's blocks %s" %
                              (load, pc, sorted(shown), sorted(want)))
            for n, text in shown.items():
                if n in listed and not listed[n].startswith(text):
                    errors.append("%s at %08X: the pane shows %r, the listing %r" % (load, pc, text, listed[n]))
        else:
            errors.append("%s: no stop in done after %d stops" % (load, MAX_STOPS))
    return seen


def main():
    bin_dir, build = os.path.abspath(sys.argv[1]), sys.argv[2]
    fixture = os.path.join(bin_dir, "..", "fixtures", "mips", "locals")
    twin = os.path.join(fixture, "prog-dwarf.elf")
    need = ["prog.n64", "prog-md.elf", "prog-dw1.elf", "prog-dwarf.elf"]
    if not all(os.path.exists(os.path.join(fixture, f)) for f in need) or \
            not (tool("nm") and tool("readelf")):
        print("skipped: the locals program or the MIPS cross tools are missing")
        return 77
    syms = {}
    for l in run([tool("nm"), twin]).splitlines():
        p = l.split()
        if len(p) == 3:
            syms[p[2]] = int(p[0], 16) & 0xFFFFFFFF
    twin_blocks = Blocks(twin)
    # many_locals' first line after its prologue: its second line-table row.
    ml = twin_blocks.funcs["many_locals"]["ranges"][0]
    syms["after_prologue"] = sorted(line_starts(twin, *ml))[1]
    stops = set()
    for f in FUNCS:
        stops |= twin_blocks.edges(f)
    stops |= line_starts(twin, *twin_blocks.funcs["nest"]["ranges"][0])
    stops = sorted(stops)
    split = twin_blocks.split("emit")
    assert split and len(split) == 2, "emit has no block of two ranges: %r" % split
    checks = Checks()
    errors = checks.failures
    with tempfile.TemporaryDirectory() as work:
        for name, src in (("loc.n64", "prog.n64"), ("loc.sgi", "prog-md.elf"), ("locdw.out", "prog-dw1.elf"),
                          ("locmq.n64", "prog.n64"), ("locmq.sgi", "prog-md.elf"),
                          ("locdq.n64", "prog.n64"), ("locdq.out", "prog-dw1.elf")):
            shutil.copy(os.path.join(fixture, src), os.path.join(work, name))
        # The prepared symbol files of both formats, in place of their ELF files.
        for name in ("locmq.sgi", "locdq.out"):
            subprocess.run([os.path.join(bin_dir, "symcvt"), name], cwd=work, check=True, capture_output=True)
            os.unlink(os.path.join(work, name))
            name = name[:-4]
            assert os.path.exists(os.path.join(work, name + ".dqz")), "symcvt wrote no %s.dqz" % name
        loads = ("L loc", "LX locdw", "L locmq", "L locdq")
        covered = {}

        def body(s):
            s.send("key F2\nidle 300\n")           # the locals pane
            for load in loads:
                parameters(s, load, syms, errors)
                covered[load] = blocks(s, load, twin_blocks, stops, syms["done"], errors)

        run_session(Session(bin_dir, work, [build, "-XG"], terminal=["-height", str(HEIGHT), "-width", str(WIDTH)]),
                    work, body)
    # The stops reached both ranges of the split block, the jump between
    # them, and the two innermost blocks of nest.
    (lo1, hi1), (lo2, hi2) = sorted(split)
    for load, pcs in covered.items():
        for what, ok in (("the first range of the split block", any(lo1 <= a < hi1 for a in pcs)),
                         ("the second range of the split block", any(lo2 <= a < hi2 for a in pcs)),
                         ("the jump between its ranges", any(hi1 <= a < lo2 for a in pcs)),
                         ("nest's twelfth block", any(twin_blocks.depth(a, "nest") == 12 for a in pcs)),
                         ("nest's eleventh block outside the twelfth",
                          any(twin_blocks.depth(a, "nest") == 11 for a in pcs))):
            if not ok:
                errors.append("%s: no stop in %s" % (load, what))
    return checks.report(build)


if __name__ == "__main__":
    sys.exit(main())
