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
# The keys that end a wait of the drive (qzheadless commands): the break
# keys are held until the command is abandoned (the window no longer
# fixed for it), then let go.
ESC = "key Esc\n"
CTRL_C = "key Ctrl+C\n"
BREAK = "hold Shift+Ctrl\nmode 0\nrelease\n"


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


# A step after which what the session shows depends on the wall clock (a
# transfer broken off by Esc), for the session's record (qzh_session.py).
TIMED = None


def run_session(bin_dir, build, work, settings, steps):
    """Runs the steps (keys, check of the screen; or TIMED) on a fresh
    session; the problems found."""
    cfg = os.path.join(work, "sim.cfg")
    with open(cfg, "w") as f:
        f.write(settings)
    s = Session(bin_dir, work, [build], env=dict(os.environ, QZSIM_CONFIG=cfg))
    at_prompt(s)
    problems = []
    try:
        s.screen()
        for step in steps:
            if step is TIMED:
                s.timed()
                continue
            typed, check = step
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
        (line("DDW -L 3 data.bin") + "wait Format a disk 120\n" + BREAK, shows("Format a disk")),
        (line("DDW -F -L 3 data.bin"), shows("  LBA=(3,3)")),
        (line("D 80000000"), shows("80000000  00 00 00 00")),
        TIMED,
        (line("TR ROM,big.bin") + "wait Transfer from E-ROM to File 120\nkey Esc\n", shows(" Abort!")),
    ])
    d = Disk(disk)
    if not d.formatted:
        problems.append("the disk is not marked formatted")
    if d.blocks(3, 1)[:len(data)] != data:
        problems.append("block 3 does not hold the file")
    return problems


def waits_end(bin_dir, build, work, settings, wait, key):
    """DDW waits for the drive (wait: the text it shows, "Insert a disk"
    with no disk in the drive, "Format a disk" with an unformatted one)
    until the key (qzheadless commands) ends it: back at the prompt, the
    monitor serving the target again."""
    open(os.path.join(work, "small.bin"), "wb").write(data_of(100, 5))
    return run_session(bin_dir, build, work, settings, [
        (line("DDW small.bin") + "wait %s 120\n" % wait + key, shows(wait)),
        (line("D 80000000"), shows("80000000  00 00 00 00")),
    ])


def fifo_disk(bin_dir, build, work):
    """A named pipe as the disk file: the control program reaches its
    prompt (the simulation never waits in its open), and the service's log
    says once that there is no disk; then Esc ends the wait for one."""
    fifo = os.path.join(work, "d.qzd")
    os.mkfifo(fifo)
    problems = waits_end(bin_dir, build, work, "dd_disk = %s\n" % fifo, "Insert a disk", ESC)
    log = open(os.path.join(work, "serv.log"), errors="replace").read()
    said = log.count("d.qzd is not a regular file: no disk in the drive")
    if said != 1:
        problems.append("the service's log says %d times that the FIFO is no disk:\n%s" % (said, log))
    return problems


def unformatted_waits(bin_dir, build, work, key):
    settings = "dd_disk = %s\ndd_unformatted = on\n" % os.path.join(work, "u.qzd")
    return waits_end(bin_dir, build, work, settings, "Format a disk", key)


def main():
    bin_dir, build = sys.argv[1], sys.argv[2]
    failures = []
    for name, run in [("block size 1024", lambda w: transfers(bin_dir, build, w, 1024)),
                      ("block size 1022", lambda w: transfers(bin_dir, build, w, 1022)),
                      ("an unformatted disk", lambda w: unformatted(bin_dir, build, w)),
                      ("a FIFO as the disk, Esc", lambda w: fifo_disk(bin_dir, build, w)),
                      ("no disk, Ctrl+C", lambda w: waits_end(bin_dir, build, w, "", "Insert a disk", CTRL_C)),
                      ("no disk, the break keys", lambda w: waits_end(bin_dir, build, w, "", "Insert a disk", BREAK)),
                      ("an unformatted disk, Esc", lambda w: unformatted_waits(bin_dir, build, w, ESC))]:
        with tempfile.TemporaryDirectory() as work:
            for p in run(work):
                failures.append("%s: %s" % (name, p))
    for f in failures:
        print("FAILED", f)
    print("%s: %d problems" % (build, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
