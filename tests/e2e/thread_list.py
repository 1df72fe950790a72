#!/usr/bin/env python3
"""THREAD end to end: the headless terminal, the download service and the
control program on the simulated target, with the thread list's program
(tests/fixtures/mips/threads) built by the MIPS cross tools, loaded in each
of its variants with line tables (the ROM image with its .mdebug
companion; LX of the .mdebug ELF, the ECOFF file and the DWARF 1 ELF) and
stopped in thread_stop. The listing must equal the one computed here: the
threads' addresses from mips-linux-gnu-nm, the code addresses of the
waiting threads from mips-linux-gnu-objdump (the return address of their
calls of osRecvMesg and osSendMesg), the lines from the DWARF twin's line
table (readelf); a queue that is the first object in .bss is named by the
rule of K and the disassembler. Then a cycle in the list, a program
without the OS's names and a running target.

usage: thread_list.py BIN_DIR BUILD   (run under qzports: QZ_PORT_BASE set)
Exits 77 (skipped) when the program or the cross tools are missing.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qzh_session import Session, rows_after, run_session  # noqa: E402

HEADER = " PID Pri Thread\t\t      Status   Queue\t\t   Address".expandtabs(8)
THREAD_SIZE = 432
COMMAND_ERROR = " Command error occurred"
RUNNING = " Unable to use in execution target program"


def tool(name):
    return shutil.which("mips-linux-gnu-" + name)


def run(args):
    return subprocess.run(args, capture_output=True, text=True, check=True).stdout


class Oracle:
    """What the listing must show, from the twin (the program's code with
    gcc's own DWARF; the variants' code is the same, as check_any.sh
    verifies)."""

    def __init__(self, twin):
        self.addr = {}
        for line in run([tool("nm"), "-n", twin]).splitlines():
            parts = line.split()
            if len(parts) == 3:
                self.addr[parts[2]] = int(parts[0], 16) & 0xFFFFFFFF
        # Line table rows in address order: an address shows "file:line"
        # where a line begins (its first row).
        self.starts = {}
        last = None
        rows = []
        for line in run([tool("readelf"), "--debug-dump=decodedline", twin]).splitlines():
            m = re.match(r"^(\S+\.c)\s+(\d+)\s+(0x[0-9a-f]+)", line)
            if m:
                rows.append((int(m.group(3), 16), m.group(1), int(m.group(2))))
        for a, f, n in sorted(rows, key=lambda r: r[0]):
            if (f, n) != last:
                self.starts.setdefault(a, "%s:%d" % (f, n))
            last = (f, n)
        # The queue waitThread waits on is the first object in .bss: the
        # section and the linker's __bss_start start there too, and the
        # queue's own name (typed, though it begins with "__") is the one
        # shown.
        sections = run([tool("readelf"), "-SW", twin])
        bss = re.search(r"\s\.bss\s+NOBITS\s+([0-9a-f]+)", sections)
        assert bss and int(bss.group(1), 16) == self.addr["__osPiMesgQueue"] == self.addr["__bss_start"], \
            "__osPiMesgQueue is not the first object in .bss"
        self.calls = {}
        for line in run([tool("objdump"), "-d", twin]).splitlines():
            m = re.match(r"^\s*([0-9a-f]+):\s+[0-9a-f]{8}\s+jal\s+[0-9a-f]+ <(\w+)>", line)
            if m:
                self.calls.setdefault(m.group(2), []).append(int(m.group(1), 16))

    def place(self, a):
        text = self.starts.get(a)
        return "%-13s " % text if text else "%08X      " % a

    def return_address(self, callee):
        sites = self.calls[callee]
        assert len(sites) == 1, (callee, sites)
        return sites[0] + 8

    def rows(self, pc, all_threads):
        a = self.addr
        threads = [
            (1, 10, "&mainThread", "RUNNING ", "", pc),
            (2, 20, "&waitThread", "WAITING ", " __osPiMesgQueue(E)", self.return_address("osRecvMesg")),
            (3, 15, "&sendThread", "WAITING ", " mq(F)", self.return_address("osSendMesg")),
            (0, 0, "&idleThread", "RUNNABLE", "", a["idle_loop"]),
            (5, 150, "&LEOcmdThread", "STOPPED ", "", a["leo_command"]),
            (7, 1, "%8X" % (a["pool"] + THREAD_SIZE), "????????", "", a["idle_loop"] + 8),
        ]
        out = [HEADER]
        for tid, pri, name, state, queue, where in threads:
            if not all_threads and (tid == 0 or name.startswith("&LEO")):
                continue
            out.append(("%4d %3d %-19s %9s%-20s " % (tid, pri, name, state, queue) + self.place(where)).rstrip())
        return out


def line(s, text):
    s.send("line %s\n" % text)


def check(s, oracle, load):
    line(s, load)
    s.to_stop("G =80000400,_thread_stop")
    stop = oracle.addr["thread_stop"]
    for command, all_threads in (("THREAD ALL", True), ("THREAD", False), ("PS", False)):
        line(s, command)
        expect = oracle.rows(stop, all_threads)
        shown = rows_after(s.rows(), command, len(expect))
        assert shown == expect, "%s, %s:\n%s\nexpected:\n%s" % (load, command, "\n".join(shown), "\n".join(expect))


def session(s, oracle):
    for load in ("L thr", "LX thr_md", "LX thr_ecoff", "LX thr_dw1"):
        check(s, oracle, load)
    # A cycle: sendThread's next is waitThread again.
    line(s, "VAL sendThread.tlnext = &waitThread")
    line(s, "THREAD")
    shown = rows_after(s.rows(), "THREAD", 5)
    assert shown == oracle.rows(oracle.addr["thread_stop"], False)[:4] + [COMMAND_ERROR], shown
    # A running target.
    s.timed()                           # ESC stops it where it has got to
    line(s, "G")
    line(s, "THREAD")
    assert rows_after(s.rows(), "THREAD", 1) == [RUNNING]
    s.to_stop("ESC")
    # A program without the OS's names.
    line(s, "L sample")
    line(s, "THREAD")
    assert rows_after(s.rows(), "THREAD", 1) == [COMMAND_ERROR]


def main():
    bin_dir, build = sys.argv[1], sys.argv[2]
    fixture = os.path.join(bin_dir, "..", "fixtures", "mips", "threads")
    files = {"thr.n64": "prog.n64", "thr.sgi": "prog-md.elf", "thr_md.out": "prog-md.elf",
             "thr_ecoff.out": "prog-md.ecoff", "thr_dw1.out": "prog-dw1.elf"}
    twin = os.path.join(fixture, "prog-dwarf.elf")
    if not all(os.path.exists(os.path.join(fixture, f)) for f in list(files.values()) + ["prog-dwarf.elf"]) or \
            not (tool("nm") and tool("objdump") and tool("readelf")):
        print("skipped: the thread list's program or the MIPS cross tools are missing")
        return 77
    oracle = Oracle(twin)
    sample = os.path.join(bin_dir, "sample")
    with tempfile.TemporaryDirectory() as work:
        for name, src in files.items():
            shutil.copy(os.path.join(fixture, src), os.path.join(work, name))
        for f in ("sample.n64", "sample.sgi"):
            shutil.copy(os.path.join(sample, f), work)
        run_session(Session(bin_dir, work, [build, "-XG"], terminal=["-height", "70"]), work,
                    lambda s: session(s, oracle))
    print("thread list session of %s passed" % build)
    return 0


if __name__ == "__main__":
    sys.exit(main())
