#!/usr/bin/env python3
"""NET end to end: typed dialogs through the headless terminal, with the
CMOS RAM stand-in's file in a temporary directory. After each dialog the
record is read back from the file by the reader below, written from the
record's table (registers 0x71 to 0x7F: bytes 0-9 reserved, 10-13 the
address, 14 the prefix in bits 0-4 and the checksum in bits 5-7).

usage: net_dialogs.py BIN_DIR BUILD   (run under qzports: QZ_PORT_BASE set)
"""
import os
import sys
import tempfile

from qzh_session import Session, at_prompt, keys

REG0 = 0x71


def record(data):
    """The record of a 128-byte CMOS file, checked: address, prefix, reserved bytes."""
    assert len(data) == 128, "the file holds %d bytes" % len(data)
    rec = data[REG0:REG0 + 15]
    checksum = rec[14] >> 5
    assert sum(rec[:14]) % 8 == checksum, "checksum %d, bytes sum to %d" % (checksum, sum(rec[:14]))
    return {"addr": tuple(rec[10:14]), "prefix": rec[14] & 0x1F, "reserved": bytes(rec[:10])}


def make_file(addr=(0, 0, 0, 0), prefix=0, reserved=bytes(10), good=True, fill=0):
    data = bytearray([fill] * 128)
    rec = bytearray(reserved) + bytearray(addr)
    s = sum(rec) % 8
    if not good:
        s = (s + 3) % 8
    rec.append(prefix | s << 5)
    data[REG0:REG0 + 15] = rec
    return bytes(data)


def session(bin_dir, build, work):
    """A session of the build, off-line, with the CMOS RAM file in work."""
    env = dict(os.environ, QZ_CMOS_FILE=os.path.join(work, "cmos.ram"))
    s = Session(bin_dir, work, [build, "-!"], env=env)
    at_prompt(s)
    return s


NET = ("NET", "<Enter>")
SEED = make_file((10, 20, 30, 40), 24, bytes(range(1, 11)), fill=0x5A)

# name, file before (None: missing), keys, expected record (None: file unchanged), texts on the screen
CASES = [
    ("missing file", None, NET + ("192.168.1.20", "<Enter>", "y", "<Enter>", "y"),
     {"addr": (192, 168, 1, 20), "prefix": 0, "reserved": bytes(10)}, ["000.000.000.000", "192.168.001.020"]),
    ("two fields", SEED, NET + ("10.1", "<Enter>", "y", "<Enter>", "y"),
     {"addr": (10, 1, 0, 0), "prefix": 24, "reserved": bytes(range(1, 11))}, ["010.001.000.000"]),
    # The record written by the dialog before is accepted by the next NET.
    ("the next NET accepts it", "keep", NET + ("<Enter>", "<Enter>", "y"),
     {"addr": (10, 1, 0, 0), "prefix": 24, "reserved": bytes(range(1, 11))}, ["IP address = 010.001.000.000"]),
    ("modulo 256", SEED, NET + ("300", "<Enter>", "y", "<Enter>", "y"), {"addr": (44, 0, 0, 0), "prefix": 24}, []),
    ("minus one", SEED, NET + ("-1.2", "<Enter>", "y", "<Enter>", "y"), {"addr": (255, 2, 0, 0), "prefix": 24}, []),
    ("mask /20", SEED, NET + ("<Enter>", "255.255.240.0", "<Enter>", "y", "y"),
     {"addr": (10, 20, 30, 40), "prefix": 20}, ["255.255.240.000"]),
    ("mask with a hole", SEED, NET + ("<Enter>", "255.0.255.0", "<Enter>", "255.255.0.0", "<Enter>", "y", "y"),
     {"addr": (10, 20, 30, 40), "prefix": 16}, ["Invaild data"]),
    ("mask /32", SEED, NET + ("<Enter>", "255.255.255.255", "<Enter>", "255.255.255.254", "<Enter>", "y", "y"),
     {"addr": (10, 20, 30, 40), "prefix": 31}, ["Invaild data"]),
    ("mask field 256", SEED, NET + ("<Enter>", "255.255.256.0", "<Enter>", "255.0.0.0", "<Enter>", "y", "y"),
     {"addr": (10, 20, 30, 40), "prefix": 8}, ["Invaild data"]),
    ("empty lines keep both", SEED, NET + ("<Enter>", "<Enter>", "y"),
     {"addr": (10, 20, 30, 40), "prefix": 24, "reserved": bytes(range(1, 11))}, ["255.255.255.000"]),
    ("backspace", SEED, NET + ("192.168.1.299", "<BS>", "<BS>", "5", "<Enter>", "y", "<Enter>", "y"),
     {"addr": (192, 168, 1, 25)}, []),
    ("sixteen characters end the line", SEED, NET + ("1.2.3.4000000001", "y", "<Enter>", "y"),
     {"addr": (1, 2, 3, 1)}, []),
    ("N at the confirmations", SEED,
     NET + ("9.9.9.9", "<Enter>", "n", "8.8.8.8", "<Enter>", "y", "255.0.0.0", "<Enter>", "n", "255.255.0.0",
            "<Enter>", "y", "y"), {"addr": (8, 8, 8, 8), "prefix": 16}, []),
    ("N at the final question", SEED,
     NET + ("7.7.7.7", "<Enter>", "y", "<Enter>", "n", "<Enter>", "<Enter>", "y"),
     {"addr": (7, 7, 7, 7), "prefix": 24}, ["007.007.007.007"]),
    ("ESC at the address question", SEED, NET + ("1.1.1.1", "<Enter>", "<Esc>"), None, []),
    ("ESC at the mask question", SEED, NET + ("1.1.1.1", "<Enter>", "y", "255.0.0.0", "<Enter>", "<Esc>"), None, []),
    ("ESC at the final question", SEED, NET + ("1.1.1.1", "<Enter>", "y", "<Enter>", "<Esc>"), None, []),
    ("ESC in a line is ignored, Ctrl-C abandons", SEED, NET + ("1.1", "<Esc>", "<Ctrl+C>"), None, []),
    ("wrong checksum", make_file((1, 2, 3, 4), 8, good=False), NET, None, ['This adapter is not "NETWORK Adaptor"']),
    # A name that holds no regular file reads as zeros; the write that
    # cannot be made is said after the dialog, and a pipe never holds the
    # program (a session goes on).
    ("a folder at the name", "folder", NET + ("1.2.3.4", "<Enter>", "y", "<Enter>", "y"), None,
     ["IP address = 000.000.000.000", "The settings were not kept"]),
    ("a named pipe at the name", "pipe", NET + ("1.2.3.4", "<Enter>", "y", "<Enter>", "y"), None,
     ["IP address = 000.000.000.000", "The settings were not kept"]),
    ("a file that is written", SEED, NET + ("1.2.3.4", "<Enter>", "y", "<Enter>", "y"), {"addr": (1, 2, 3, 4)},
     []),
]


def plant(path, kind):
    """Something other than a regular file at the CMOS file's name."""
    if os.path.exists(path):
        os.unlink(path)
    if kind == "folder":
        os.mkdir(path)
        os.mkdir(os.path.join(path, "inside"))
    else:
        os.mkfifo(path)


def unplant(path):
    if os.path.isdir(path):
        os.rmdir(os.path.join(path, "inside"))
        os.rmdir(path)
    elif os.path.exists(path) and not os.path.isfile(path):
        os.unlink(path)


def main():
    bin_dir, build = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "cmos.ram")
        s = session(bin_dir, build, work)
        try:
            s.screen()
            for name, before, typed, want, texts in CASES:
                planted = before in ("folder", "pipe")
                if planted:
                    plant(path, before)
                    before = None
                elif before == "keep":
                    before = open(path, "rb").read()
                elif before is None:
                    if os.path.exists(path):
                        os.unlink(path)
                else:
                    open(path, "wb").write(before)
                s.send(keys(*typed))
                shot = s.screen()
                problems = []
                if planted:
                    after = None if not os.path.isfile(path) else open(path, "rb").read()
                    unplant(path)
                else:
                    after = open(path, "rb").read() if os.path.exists(path) else None
                if want is None:
                    if after != before:
                        problems.append("the file changed")
                else:
                    try:
                        got = record(after)
                        for k, v in want.items():
                            if got[k] != v:
                                problems.append("%s: %r, expected %r" % (k, got[k], v))
                        if before is not None:
                            # Registers outside the record stay as they were.
                            if after[:REG0] != before[:REG0]:
                                problems.append("registers before the record changed")
                    except (AssertionError, TypeError) as e:
                        problems.append("record: %s" % e)
                for t in texts:
                    if t not in shot:
                        problems.append("screen lacks %r" % t)
                if problems:
                    failures.append("%s: %s\n%s" % (name, "; ".join(problems), shot))
            code = s.end(3)
            if code != 3:
                failures.append("exit code %s, expected 3\n%s" % (code, open(os.path.join(work, "serv.log")).read()))
        finally:
            s.kill()
    for f in failures:
        print("FAILED", f)
    print("%d of %d dialogs as expected (%s)" % (len(CASES) - len(failures), len(CASES), build))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
