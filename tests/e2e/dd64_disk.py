#!/usr/bin/env python3
"""The 64DD commands end to end: sessions through the headless terminal on
the simulated target, whose disk file lies in a temporary directory (the
simulation's settings name it). After the session the disk is read by the
reader below, written from the disk file's layout: a 64-byte header
("QZ64DISK", then big-endian words: block size at 8, block count at 12,
type at 16, load address at 20, IPL number at 24, the formatted byte at 28,
the 32-byte ID record at 32), then the blocks.

usage: dd64_disk.py BIN_DIR BUILD   (run under qzports: QZ_PORT_BASE set)
"""
import os
import struct
import sys
import tempfile

from qzh_session import Session, at_prompt, keys

HEADER = 64
BLOCKS = 4292


class Disk:
    def __init__(self, path):
        self.raw = open(path, "rb").read()
        assert self.raw[:8] == b"QZ64DISK", "not a disk: %r" % self.raw[:8]
        self.bsize, count, self.type, self.addr, self.ipl = struct.unpack(">5I", self.raw[8:28])
        assert count == BLOCKS, "%d blocks" % count
        assert len(self.raw) == HEADER + BLOCKS * self.bsize, "file of %d bytes" % len(self.raw)
        self.formatted = self.raw[28] != 0

    def blocks(self, first, n):
        return self.raw[HEADER + first * self.bsize:HEADER + (first + n) * self.bsize]


def data_of(n, seed):
    return bytes((i * 29 + (i >> 7) + seed) & 0xFF for i in range(n))


def blocks_for(n, bsize):
    return (n + bsize - 1) // bsize


def run_session(bin_dir, build, work, settings, steps):
    """Runs the steps (keys, check of the screen) on a fresh session; the
    problems found."""
    cfg = os.path.join(work, "sim.cfg")
    with open(cfg, "w") as f:
        f.write(settings)
    s = Session(bin_dir, work, [build], env=dict(os.environ, QZSIM_CONFIG=cfg))
    at_prompt(s)
    problems = []
    try:
        s.screen()
        for typed, check in steps:
            s.send(typed)
            shot = s.screen()
            for p in check(shot):
                problems.append("%s\n%s" % (p, shot))
        code = s.end(3)
        if code != 3:
            problems.append("exit code %s, expected 3" % code)
    finally:
        s.kill()
    return problems


def shows(*texts):
    def check(shot):
        return ["screen lacks %r" % t for t in texts if t not in shot]
    return check


def line(text):
    return keys(text, "<Enter>")


def transfers(bin_dir, build, work, bsize):
    """DDW, DDR, -W and LEOWRITE's range; both directions byte-exact."""
    data = data_of(6000, bsize)
    open(os.path.join(work, "data.bin"), "wb").write(data)
    disk = os.path.join(work, "disk%d.qzd" % bsize)
    n = blocks_for(len(data), bsize)
    problems = run_session(bin_dir, build, work, "dd_disk = %s\ndd_block_size = %d\n" % (disk, bsize), [
        (line("DDW -L 10 data.bin"), shows(" (Tyep:0,Addr:0x0,IPL:0)  LBA=(10,%d)" % (10 + n - 1))),
        (line("DDR out.bin,10,12"), shows("  LBA=(10,12)")),
        (line("DDW -W 100-199 data.bin"), shows("  LBA=(0,0)")),
        (line("LEOWRITE data.bin,20,/O:7,/S:5000"), shows("  LBA=(20,%d)" % (20 + blocks_for(5000, bsize) - 1))),
        (line("D 80000000"), shows("80000000  00 00 00 00")),
    ])
    d = Disk(disk)
    if d.bsize != bsize:
        problems.append("block size %d" % d.bsize)
    pad = lambda b, k: b + bytes(k * bsize - len(b))  # noqa: E731
    if d.blocks(10, n) != pad(data, n):
        problems.append("blocks 10 on do not hold the file, padded")
    if d.blocks(0, 1) != pad(data[100:200], 1):
        problems.append("block 0 does not hold bytes 100 to 199")
    if d.blocks(20, blocks_for(5000, bsize)) != pad(data[7:5007], blocks_for(5000, bsize)):
        problems.append("blocks 20 on do not hold bytes 7 to 5006")
    out = open(os.path.join(work, "out.bin"), "rb").read()
    if out != d.blocks(10, 3):
        problems.append("out.bin (%d bytes) is not blocks 10 to 12" % len(out))
    return problems


def unformatted(bin_dir, build, work):
    """A wait for the format, ended by the break keys; -F formats; the
    monitor runs again; ESC stops a transfer."""
    data = data_of(300, 77)
    open(os.path.join(work, "data.bin"), "wb").write(data)
    disk = os.path.join(work, "unformatted.qzd")
    settings = "dd_disk = %s\ndd_unformatted = on\n" % disk
    problems = run_session(bin_dir, build, work, settings, [
        (line("DDW -L 3 data.bin") + "wait Format a disk 120\nhold Shift+Ctrl\nmode 0\nrelease\n",
         shows("Format a disk")),
        (line("DDW -F -L 3 data.bin"), shows("  LBA=(3,3)")),
        (line("D 80000000"), shows("80000000  00 00 00 00")),
        (line("TR ROM,big.bin") + "wait Transfer from E-ROM to File 120\nkey Esc\n", shows(" Abort!")),
    ])
    d = Disk(disk)
    if not d.formatted:
        problems.append("the disk is not marked formatted")
    if d.blocks(3, 1)[:len(data)] != data:
        problems.append("block 3 does not hold the file")
    return problems


def main():
    bin_dir, build = sys.argv[1], sys.argv[2]
    failures = []
    for name, run in [("block size 1024", lambda w: transfers(bin_dir, build, w, 1024)),
                      ("block size 1022", lambda w: transfers(bin_dir, build, w, 1022)),
                      ("an unformatted disk", lambda w: unformatted(bin_dir, build, w))]:
        with tempfile.TemporaryDirectory() as work:
            for p in run(work):
                failures.append("%s: %s" % (name, p))
    for f in failures:
        print("FAILED", f)
    print("%s: %d problems" % (build, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
