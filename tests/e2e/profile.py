#!/usr/bin/env python3
"""PROF and RTC end to end, on the wall clock: the headless terminal, the
download service and the control program with the profiler's program
(tests/fixtures/mips/prof), whose two functions busy-loop in the ratio
3:1. PROF ON, then G, a wait, Esc and PROF until enough samples have come:
the totals agree with the list, the two functions (at the addresses
mips-linux-gnu-nm gives) have about three quarters and one quarter of the
samples, the sums add up; PROF CLR, then message 65; RTC shows the count of the run (not 0). (The exact counts are the
in-process tests', on the virtual clock.)

usage: profile.py BIN_DIR BUILD   (run under qzports: QZ_PORT_BASE set)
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


# Samples enough for the shares (about 36 come in two seconds of a quiet
# machine; a loaded one may take longer to gather them).
SAMPLES = 40


def session(s, addr):
    s.send("line L prof\nline PROF ON\n")
    s.timed()                           # the samples of the wall clock
    # Runs of about two seconds each, stopped by Esc, until the counts
    # (which PROF keeps from run to run) are enough.
    for _ in range(60):
        s.send("line G\npause 2000\nkey Esc\n")
        s.stop_below("G")
        s.send("type PROF\nkey Enter\nwait Abort 120\nkey Enter\nidle 300\n")
        rows = rows_after(s.rows(), "PROF")
        total = int(re.match(r"Total sampling count = +(\d+)$", rows[2]).group(1))
        if total >= SAMPLES:
            break
    user = int(re.match(r"User sampling count  = +(\d+)     100\.%$", rows[3]).group(1))
    assert rows[4] == "System sampling count=       0      0.0%", rows[4]
    assert total == user and total >= SAMPLES, rows
    assert rows[5] == " No. Addr      Name          Percent (Sum)    Samples" and rows[6] == "", rows
    listed = {}
    for r in rows[7:]:
        m = re.match(r"^ +(\d)\. ([0-9A-F]{8}) (_\w+) +([ \d]\d\.\d%|100\.%) \(([ \d]\d\.\d%|100\.%)\) +(\d+)$", r)
        if not m:
            break
        listed[m.group(3)] = (int(m.group(2), 16), int(m.group(6)))
    assert set(listed) <= {"_spin_three", "_spin_one", "_main"}, rows
    assert sum(n for _, n in listed.values()) == total, rows
    assert listed["_spin_three"][0] == addr["spin_three"] and listed["_spin_one"][0] == addr["spin_one"]
    share = listed["_spin_three"][1] / total
    assert 0.5 < share < 0.95, rows
    s.send("line RTC\n")
    rtc = rows_after(s.rows(), "RTC")
    assert rtc[0] == " Real time count =  ON", rtc
    assert re.match(r"^Real Time Count = \d,\d{3}s\d{3}m\d{3}u$", rtc[1]), rtc
    assert rtc[1] != "Real Time Count = 0,000s000m000u", rtc
    s.send("line PROF CLR\nline PROF\n")
    assert rows_after(s.rows(), "PROF")[:3] == [" **** Profile ****", "Sampling time        =      55 msec",
                                              " Not sampling"]


def main():
    bin_dir, build = sys.argv[1], sys.argv[2]
    fixture = os.path.join(bin_dir, "..", "fixtures", "mips", "prof")
    nm = shutil.which("mips-linux-gnu-nm")
    if not (os.path.exists(os.path.join(fixture, "prog.n64")) and nm):
        print("skipped: the profiler's program or the MIPS cross tools are missing")
        return 77
    addr = {}
    for line in subprocess.run([nm, os.path.join(fixture, "prog-md.elf")], capture_output=True, text=True,
                               check=True).stdout.splitlines():
        parts = line.split()
        addr[parts[2]] = int(parts[0], 16) & 0xFFFFFFFF
    with tempfile.TemporaryDirectory() as work:
        shutil.copy(os.path.join(fixture, "prog.n64"), os.path.join(work, "prof.n64"))
        shutil.copy(os.path.join(fixture, "prog-md.elf"), os.path.join(work, "prof.sgi"))
        run_session(Session(bin_dir, work, [build], terminal=["-height", "70"]), work, lambda s: session(s, addr))
    print("profile session of %s passed" % build)
    return 0


if __name__ == "__main__":
    sys.exit(main())
