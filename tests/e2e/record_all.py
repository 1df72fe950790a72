#!/usr/bin/env python3
"""The record of every end-to-end session, to show that a change of shape
changes no behaviour: record before, record after, compare.

  record_all.py record BUILD_DIR OUT_DIR [-j N] [-R REGEX]
  record_all.py compare OLD_DIR NEW_DIR

record runs the end-to-end tests of a build folder (ctest's tests e2e_*:
every .qzh script through session.sh and every Python and shell session,
with nkqzvr and with nkqzvrd; -R narrows them) with SESSION_KEEP set, so
that each session keeps its terminal log, its last screen and its exit code
(tests/e2e/keep.sh) in OUT_DIR/sessions/TEST/N, and writes each test's
outcome to OUT_DIR/results. The tests run N at a time (default 3) on ports
of their own; a test that fails among the others, or does not run because
a test it needs failed, is run again alone (with the tests it needs), and
the second run is the one recorded for every test it ran (OUT_DIR/again
names the tests that failed, and the first runs stay in OUT_DIR/first).

compare prints every difference between two records: tests and sessions
present in one only, outcomes, exit codes, screens and terminal logs, after
masking what varies from run to run by nature: times of day (TIME's answer)
and the real-time count after a stop, dates, the names of temporary
folders, link ports, process ids, and the build and source folders of each
record; and in the rows of attributes (the terminal's `attrs`), the blink
phase of the soft cursors, which show their cell with its colours swapped:
a cell whose two attributes are each other's nibbles swapped is alike.
What depends on the wall clock by design (a session kept with keep.sh's
-timed, a terminal killed in the middle of a command; what a Python
session shows after its timed(), a program stopped by Esc) is compared
too, but its differences are only listed, not counted.
Exit status: 0 when the records agree, 1 when they differ, 2 on bad use.
"""
import argparse
import difflib
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
from qzh_session import TIMED_MARK  # noqa: E402
SESSION_FILES = ("exit", "screen", "term.log", "serv.log")


def ctest(build, keep, regex, jobs, junit, log):
    """Runs the tests, their sessions kept in keep; their outcomes by name
    (passed, failed, skipped, or not run when a test they need failed)."""
    env = dict(os.environ, SESSION_KEEP=keep)
    cmd = ["ctest", "--test-dir", build, "-R", regex, "-j", str(jobs), "--output-on-failure", "--output-junit", junit]
    with open(log, "a") as f:
        f.write("$ %s\n" % " ".join(cmd))
        f.flush()
        subprocess.run(cmd, env=env, stdout=f, stderr=subprocess.STDOUT, check=False)
    outcomes = {}
    if not os.path.exists(junit):
        return outcomes
    for case in ET.parse(junit).getroot().iter("testcase"):
        status, skipped = case.get("status", ""), case.find("skipped")
        if status == "fail" or case.find("failure") is not None:
            outcome = "failed"
        elif skipped is not None and skipped.get("message", "").startswith("SKIP_RETURN_CODE"):
            outcome = "skipped"
        elif status == "run":
            outcome = "passed"
        else:
            outcome = "not run"
        outcomes[case.get("name")] = outcome
    return outcomes


def record(args):
    build, out = os.path.abspath(args.build), os.path.abspath(args.out)
    if os.path.exists(out) and os.listdir(out):
        sys.exit("%s is not empty: a record goes into a folder of its own" % out)
    os.makedirs(os.path.join(out, "sessions"))
    with open(os.path.join(out, "folders"), "w") as f:
        f.write("build %s\nsource %s\n" % (build, SOURCE))
    log = os.path.join(out, "ctest.log")
    outcomes = ctest(build, os.path.join(out, "sessions"), args.R, args.j, os.path.join(out, "ctest.xml"), log)
    if not outcomes:
        sys.exit("no test ran (see %s)" % log)
    first = dict(outcomes)
    again = sorted(t for t, o in outcomes.items() if o in ("failed", "not run"))
    if again:
        # Alone, one after the other, with the tests they need (ctest adds
        # them); each test of the second run is recorded from it.
        regex = "^(%s)$" % "|".join(re.escape(t) for t in again)
        second_keep = os.path.join(out, "again-sessions")
        second = ctest(build, second_keep, regex, 1, os.path.join(out, "ctest-again.xml"), log)
        for t in second:
            kept, rerun = os.path.join(out, "sessions", t), os.path.join(second_keep, t)
            if os.path.exists(kept):
                os.makedirs(os.path.join(out, "first"), exist_ok=True)
                shutil.move(kept, os.path.join(out, "first", t))
            if os.path.exists(rerun):
                shutil.move(rerun, kept)
        shutil.rmtree(second_keep, ignore_errors=True)
        outcomes.update(second)
        with open(os.path.join(out, "again"), "w") as f:
            for t in again:
                f.write("%s %s, alone %s\n" % (t, first[t], second.get(t, "not run")))
    with open(os.path.join(out, "results"), "w") as f:
        for t in sorted(outcomes):
            f.write("%s %s\n" % (t, outcomes[t]))
    counts = {}
    for o in outcomes.values():
        counts[o] = counts.get(o, 0) + 1
    print("%d tests recorded in %s: %s" % (len(outcomes), out, ", ".join("%d %s" % (n, o) for o, n in sorted(counts.items()))))
    for t in again:
        print("  %s %s among the others; alone: %s" % (t, first[t], outcomes[t]))
    return 0


def folders(rec):
    """The build and source folders a record was made with."""
    f = {}
    path = os.path.join(rec, "folders")
    if os.path.exists(path):
        for line in open(path):
            key, _, value = line.rstrip("\n").partition(" ")
            f[key] = value
    return f


# What varies from run to run by nature, and what it is shown as.
MASKS = [
    # The time of day (TIME's answer, a file's time) and the date.
    (re.compile(r"\b\d{1,2}:\d{2}:\d{2}\b"), "hh:mm:ss"),
    (re.compile(r"\b\d{4}[/-]\d{1,2}[/-]\d{1,2}\b"), "yyyy/mm/dd"),
    (re.compile(r"\b\d{1,2}/\d{1,2}/\d{2,4}\b"), "mm/dd/yy"),
    # The real-time count of a run on the wall clock, after a stop.
    (re.compile(r"Real Time Count = [0-9],[0-9]{3}s[0-9]{3}m[0-9]{3}u"), "Real Time Count = n,nnnsnnnmnnnu"),
    # Temporary folders: mktemp's, Python's, the download service's and the
    # ports' lease (its fifo folder is named after the ports).
    (re.compile(r"/tmp/[A-Za-z0-9._-]+"), "/tmp/TMP"),
    # Link ports: the service's listening address, a session's peer, the
    # key port handed over, the ports a session ran on.
    (re.compile(r"(\d+\.\d+\.\d+\.\d+):\d+"), r"\1:PORT"),
    (re.compile(r"keys on port \d+"), "keys on port PORT"),
    (re.compile(r"ports from \d+"), "ports from PORT"),
    (re.compile(r"\bpid \d+"), "pid PID"),
]


def masked(text, rec):
    f = folders(rec)
    for key, name in (("build", "BUILD"), ("source", "SOURCE")):
        if f.get(key):
            text = text.replace(f[key], "<%s>" % name)
    for pattern, repl in MASKS:
        text = pattern.sub(repl, text)
    return text


HEX_ROW = re.compile(r"^(?:[0-9A-Fa-f]{2})+$")


def blinks_alike(la, lb):
    """Whether two rows of attributes differ only in cells whose colours a
    soft cursor swapped (its blink phase)."""
    if len(la) != len(lb) or not HEX_ROW.match(la) or not HEX_ROW.match(lb):
        return False
    return all(x == y or x == y[::-1] for x, y in zip(*[[r[i:i + 2] for i in range(0, len(r), 2)] for r in (la, lb)]))


def without_blinks(ta, tb):
    """tb with each row of attributes that differs from ta's only by the
    cursors' blink taken as ta's."""
    la, lb = ta.split("\n"), tb.split("\n")
    if len(la) != len(lb):
        return tb
    return "\n".join(a if a != b and blinks_alike(a, b) else b for a, b in zip(la, lb))


def split_timed(text):
    """What comes before the timed mark, and the rest from the mark on."""
    at = text.find(TIMED_MARK + "\n")
    return (text, "") if at < 0 else (text[:at], text[at:])


def read(path):
    with open(path, "rb") as f:
        return f.read().decode(errors="replace")


def outcomes_of(rec):
    out = {}
    path = os.path.join(rec, "results")
    if os.path.exists(path):
        for line in open(path):
            name, _, outcome = line.strip().partition(" ")
            out[name] = outcome
    return out


def sessions_of(rec, test):
    d = os.path.join(rec, "sessions", test)
    if not os.path.isdir(d):
        return []
    return sorted((n for n in os.listdir(d) if n.isdigit()), key=int)


def compare(args):
    old, new = args.old, args.new
    for rec in (old, new):
        if not os.path.exists(os.path.join(rec, "results")):
            print("%s holds no record (no results file)" % rec)
            return 2
    counted, listed = [], []

    def differ(what, timed=False, lines=()):
        (listed if timed else counted).append(what)
        print(("timed, not counted: " if timed else "DIFFERS: ") + what)
        for line in lines:
            print(line)

    a, b = outcomes_of(old), outcomes_of(new)
    for t in sorted(set(a) | set(b)):
        if t not in b:
            differ("%s: only in %s" % (t, old))
        elif t not in a:
            differ("%s: only in %s" % (t, new))
        elif a[t] != b[t]:
            differ("%s: %s, then %s" % (t, a[t], b[t]))
    tests = sorted(set(os.listdir(os.path.join(old, "sessions"))) | set(os.listdir(os.path.join(new, "sessions"))))
    sessions = 0
    for t in tests:
        sa, sb = sessions_of(old, t), sessions_of(new, t)
        if sa != sb:
            differ("%s: %d sessions, then %d" % (t, len(sa), len(sb)))
        for n in sorted(set(sa) & set(sb), key=int):
            sessions += 1
            da, db = os.path.join(old, "sessions", t, n), os.path.join(new, "sessions", t, n)
            timed = os.path.exists(os.path.join(da, "timed")) or os.path.exists(os.path.join(db, "timed"))
            for name in SESSION_FILES:
                fa, fb = os.path.join(da, name), os.path.join(db, name)
                if not os.path.exists(fa) and not os.path.exists(fb):
                    continue
                ta = masked(read(fa), old) if os.path.exists(fa) else ""
                tb = masked(read(fb), new) if os.path.exists(fb) else ""
                (ha, la), (hb, lb) = split_timed(ta), split_timed(tb)
                for pa, pb, part_timed in ((ha, hb, timed), (la, lb, True)):
                    pb = without_blinks(pa, pb)
                    if pa != pb:
                        what = "%s/%s/%s" % (t, n, name)
                        diff = difflib.unified_diff(pa.splitlines(), pb.splitlines(), what, what, lineterm="", n=2)
                        differ("%s session %s: %s%s" % (t, n, name, "" if part_timed == timed else " after the timed mark"),
                               part_timed, list(diff)[2:])
    print("%d tests, %d sessions compared: %d differences%s" %
          (len(set(a) | set(b)), sessions, len(counted), ", %d more in timed sessions" % len(listed) if listed else ""))
    return 1 if counted else 0


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = p.add_subparsers(dest="mode", required=True)
    r = sub.add_parser("record", help="record every end-to-end session of a build folder")
    r.add_argument("build")
    r.add_argument("out")
    r.add_argument("-j", type=int, default=3, help="tests at a time (default 3)")
    r.add_argument("-R", default="^e2e_", help="the tests, as ctest -R takes them (default ^e2e_)")
    c = sub.add_parser("compare", help="print every difference between two records")
    c.add_argument("old")
    c.add_argument("new")
    args = p.parse_args()
    return record(args) if args.mode == "record" else compare(args)


if __name__ == "__main__":
    sys.exit(main())
