#!/usr/bin/env python3
"""One rough session on the sample program: a single control program meets,
one after another, what used to block it or lose the user's work, and is
sound after them all. In this order:

1. the simulated drive's disk file is a named pipe (dd_disk in the
   settings file QZSIM_CONFIG, opened once, as the simulation starts): the
   control program reaches its prompt and the service's log says once
   that there is no disk;
2. memos and DEF texts are set; then the workstation's temporary folder
   (TMP) is removed, so that no load can write or read back the state file;
3. L of the sample abandoned with the break keys held (as load_break.qzh
   does), then L of it again: it says nothing, the program is in memory
   and its symbols are known; the history, the memos and the DEF texts are
   kept (memo 1 is not the text of a DEF entered after the load);
4. hostile clients of the terminal's bridge (bridge_clients.py: a header
   of 4 GiB and no body, a client killed in mid-body and then the abort,
   another and then nothing), each followed by a good client that reads
   the program's first words within qzclient's limit;
5. DDW with no disk in the drive waits ("Insert a disk"): Esc ends the
   wait, and then the held break keys do, the monitor serving the target
   again each time (the drive program took the emulation ROM's place, so
   the program is gone);
6. then L of the sample puts it in memory again, a breakpoint on a line of
   shapes.c stops it there (the stop's title, the line in the current-line
   colour, the PC's display), a good client still gets its answer, the
   memos and DEF texts are listed with their own texts, and EXIT 7 ends
   the control program with exit code 7, saying that the state file was
   not written (" Could not creat file") and making no folder at TMP's
   name.

usage: rough_session.py BIN_DIR BUILD   (run under qzports: QZ_PORT_BASE set)
Exits 77 (skipped) when the sample program is not built.
"""
import os
import shutil
import sys

from bridge_clients import bridge_up, good_client, hostile_clients
from dd64_disk import BREAK, ESC, data_of
from qzh_session import Session, at_prompt, on_sample, rows_after
from temp_files import line, memo_lines, recalled

IMAGE_AT = 0x80000400
IMAGE_ROW = "80000400  17A0 0003 0000 0000  3C1D 8020 27BD 0000"   # the sample's first words, loaded
IMAGE = bytes.fromhex("17A0000300000000")
MONITOR_ROW = "80000000  00 00 00 00"   # the monitor's answer once it serves the target
MEMO_TEXTS = ["before any load", "second memo"]
MEMOS = ["MEMO %d : %s" % (i + 1, t) for i, t in enumerate(MEMO_TEXTS)]
DEF_BEFORE, DEF_AFTER = "DEF IDX 2", "DEF ABCDEFGHIJ 1234567"
DEFS = ["#define IDX 2", "#define ABCDEFGHIJ 1234567"]
STOP_FILE, STOP_LINE = "shapes.c", 42
NO_DISK = "d.qzd is not a regular file: no disk in the drive"
EXIT_CODE = 7
# The load abandoned with the break keys, as load_break.qzh has it: the
# keys go down once the command has fixed the window, come up once the
# prompt's drain has read the shift state after " Abort!".
LOAD_BROKEN = "type L sample\nkey Enter\nmode 1\nhold Shift+Ctrl\nwait Abort! 120\nmode 0\nshift 17\nrelease\nidle\n"


def listed(s, command, prefix):
    """The rows after the command line that start with prefix."""
    return [r for r in rows_after(line(s, command), command) if r.startswith(prefix)]


def said(rows, command):
    """What the command line printed: its rows up to the next prompt."""
    out = rows_after(rows, command)
    return out[:out.index(">")] if ">" in out else out


def kept(c, s, when):
    """The memos and the DEF texts, each with its own text."""
    memos = memo_lines(s)
    c.check(memos == MEMOS, "%s: the memos %r" % (when, memos))
    defs = listed(s, "DEF", "#define")
    c.check(defs == DEFS, "%s: the DEF texts %r" % (when, defs))


def loads(c, s, when):
    """L of the sample says nothing, keeps the history and puts the program
    in memory with its symbols."""
    rows = line(s, "L sample")
    text = [r for r in said(rows, "L sample") if r]
    c.check(not text, "%s: L said %r" % (when, text), rows)
    got = recalled(s)
    c.check(got == "L sample", "%s: the newest history line %r" % (when, got))
    rows = line(s, "DW %X" % IMAGE_AT)
    c.check(any(r.startswith(IMAGE_ROW) for r in said(rows, "DW %X" % IMAGE_AT)),
            "%s: the program is not in memory" % when, rows)
    rows = line(s, "X _shape_count")
    c.check(said(rows, "X _shape_count") == ["80001450 _shape_count"],
            "%s: the symbols are not known" % when, rows)


def drive_wait_ended(c, s, key, how):
    """DDW with no disk in the drive, its wait ended by the key; the
    monitor serves the target again."""
    line(s, "CLS")
    s.send("type DDW small.bin\nkey Enter\nwait Insert a disk 120\n" + key + "idle\n")
    rows = s.rows()
    c.check(said(rows, "DDW small.bin") == ["Insert a disk"], "DDW ended by %s" % how, rows)
    rows = line(s, "D 80000000")
    c.check(any(r.startswith(MONITOR_ROW) for r in said(rows, "D 80000000")),
            "after DDW ended by %s the monitor does not serve" % how, rows)


def stops_on_line(c, s, work):
    """A breakpoint on a line of shapes.c and G: the stop there (the code
    window's current line is the PC's)."""
    bp = "BP .%s:%d" % (STOP_FILE, STOP_LINE)
    rows = line(s, bp)
    c.check(not said(rows, bp), "the breakpoint on a line", rows)
    s.send("type G\nkey Enter\nwait Software break point NO. = 1 120\nidle\n")
    rows = s.rows()
    attrs = s.attrs().split("\n")
    c.check(rows[0].startswith(STOP_FILE) and "Software break point NO. = 1" in rows[0], "the stop's title", rows)
    with open(os.path.join(work, STOP_FILE)) as f:
        text = "%04d|%s" % (STOP_LINE, f.read().split("\n")[STOP_LINE - 1])
    here = [i for i, r in enumerate(rows) if r.rstrip() == text.rstrip()]
    if c.check(len(here) == 1, "line %d of %s in the code window" % (STOP_LINE, STOP_FILE), rows):
        row = attrs[here[0]]
        c.check({row[i:i + 2] for i in range(0, len(row), 2)} == {"60"},
                "the stop line not in the current-line colour: %s" % row, rows)
    c.check(len([r for r in rows if r.startswith("PC    :")]) == 1, "the stop's PC", rows)


def session(c, bin_dir, build, work):
    tmp = os.path.join(work, "tmp")
    os.mkdir(tmp)
    fifo_dir = os.path.join(work, "fifo")
    os.mkdir(fifo_dir, 0o700)
    os.mkfifo(os.path.join(work, "d.qzd"))
    cfg = os.path.join(work, "sim.cfg")
    with open(cfg, "w") as f:
        f.write("dd_disk = %s\n" % os.path.join(work, "d.qzd"))
    with open(os.path.join(work, "small.bin"), "wb") as f:
        f.write(data_of(100, 5))
    env = dict(os.environ, QZSIM_CONFIG=cfg, TMP=tmp, QZ_FIFO_DIR=fifo_dir)
    s = Session(bin_dir, work, [build], env=env)
    try:
        # The disk file a named pipe: the prompt comes.
        at_prompt(s)
        c.check(bridge_up(fifo_dir) is not None, "the bridge did not come up")
        for i, text in enumerate(MEMO_TEXTS):
            line(s, "MEM %d,%s" % (i + 1, text))
        line(s, DEF_BEFORE)
        shutil.rmtree(tmp)

        # A load abandoned with the break keys, then a load of the same
        # program, neither able to keep the state file.
        s.send(LOAD_BROKEN)
        rows = s.rows()
        c.check(said(rows, "L sample") == [" Abort!"], "the load broken off", rows)
        loads(c, s, "after a load broken off")
        line(s, DEF_AFTER)
        kept(c, s, "after the loads")

        # Hostile clients of the bridge. Its notices (on the terminal's
        # error output, which shares the pipe with the screens) came before
        # the last answer: the next look takes them along.
        hostile_clients(s, bin_dir, fifo_dir, IMAGE_AT, IMAGE, c.check)
        s.rows()

        # No disk in the drive: the waits end.
        drive_wait_ended(c, s, ESC, "Esc")
        drive_wait_ended(c, s, BREAK, "the break keys")

        # Still sound.
        loads(c, s, "at the end")
        stops_on_line(c, s, work)
        good_client(bin_dir, fifo_dir, IMAGE_AT, IMAGE, c.check, "the stop on a line")
        kept(c, s, "at the end")
        code = s.end(EXIT_CODE)
        out = (s.out + s.term.stdout.read()).decode(errors="replace")
    except BaseException:
        print(s.out.decode(errors="replace"))
        print(open(os.path.join(work, "serv.log")).read())
        for f in c.failures:
            print("FAILED", f)
        raise
    finally:
        s.kill()
    c.check(code == EXIT_CODE, "exit code %s" % code)
    c.check("Could not creat file" in out, "EXIT did not say that the state file was not written:\n" + out)
    c.check(not os.path.lexists(tmp), "EXIT made something at TMP's name")
    log = open(os.path.join(work, "serv.log"), errors="replace").read()
    c.check(log.count(NO_DISK) == 1, "the service's log says %d times that there is no disk:\n%s"
            % (log.count(NO_DISK), log))


if __name__ == "__main__":
    sys.exit(on_sample(session))
