#!/usr/bin/env python3
"""The control program's files in the workstation's temporary folder (TMP),
end to end on the sample program, and what it says when files fail:

- links planted at the state file's name (qzn64.dat) and at the first
  spill file's ($zoom.$00, which the inspect popup zoomed on a screen of
  150 columns writes): EXIT and the zoom make their files in the links'
  place, for the user alone, and the files the links named stay as they
  were; the zoomed popup's close brings the screen back;
- a file put in the spill file's place while the popup is zoomed (the
  same size, other cells) is not taken back;
- TMP naming a folder that is not there, and a full disk (the terminal
  under a file-size limit smaller than the state file): L keeps the
  memos, the DEF texts and the history (memo 1 is not the text of a DEF
  entered after the load), and EXIT says that the file was not written
  (" Could not creat file", " Disk full"), leaving no part of it;
- the terminal out of descriptors (a limit of 12): L of the sample says
  " Unable to open file", not " Not found debug information".

usage: temp_files.py BIN_DIR BUILD   (run under qzports: QZ_PORT_BASE set)
Exits 77 (skipped) when the sample program is not built.
"""
import os
import resource
import stat
import sys

from qzh_session import on_sample, open_session, rows_after

LINES = 55
CODE_ROWS = 40                         # the code window and its title, which the zoomed popup covers
WIDE = 150
VICTIM = b"the victim's own bytes\n"


def start(bin_dir, build, work, tmp):
    s = open_session(bin_dir, build, work, options=["sample"], env={"TMP": tmp})
    s.rows()
    return s


def line(s, text):
    s.send("type %s\nkey Enter\n" % text)
    return s.rows()


def memo_lines(s):
    return [r for r in rows_after(line(s, "MEM"), "MEM") if r.startswith("MEMO")]


def recalled(s):
    """The newest history line, as Shift+Up puts it into the command line."""
    s.send("key Shift+Up\n")
    got = s.rows()[LINES - 1].rstrip()
    s.send("key Ctrl+U\n")
    s.rows()
    return got[1:] if got.startswith(">") else got


def until(s, cond, what):
    """Screens taken while a popup holds the window, until cond(rows)."""
    for _ in range(600):
        s.send("pause 100\n")
        rows = s.rows(idle=False)
        if cond(rows):
            return rows
    raise AssertionError("never " + what + ":\n" + "\n".join(rows))


def zoomed(rows):
    return rows[0].startswith(" Inspect (")


def planted(c, bin_dir, build, work):
    """Links at both names; a file put in the spill file's place."""
    tmp = os.path.join(work, "tmp")
    os.mkdir(tmp)
    victims = {}
    for name in ("qzn64.dat", "$zoom.$00"):
        victims[name] = os.path.join(work, "victim-" + name)
        with open(victims[name], "wb") as f:
            f.write(VICTIM)
        os.symlink(victims[name], os.path.join(tmp, name))
    spill = os.path.join(tmp, "$zoom.$00")
    s = start(bin_dir, build, work, tmp)
    try:
        s.send("resize %d %d\n" % (LINES, WIDE))
        before = s.rows()
        s.send("type INS shapes\nkey Enter\n")
        until(s, lambda r: any("Inspect (" in x for x in r), "the inspect popup")
        s.send("key z\n")
        until(s, zoomed, "the popup zoomed")
        c.check(open(victims["$zoom.$00"], "rb").read() == VICTIM, "the zoom wrote through the link")
        st = os.lstat(spill)
        c.check(stat.S_ISREG(st.st_mode) and stat.S_IMODE(st.st_mode) == 0o600,
                "the spill file is not a file of the user alone: %o" % st.st_mode)
        s.send("key Esc\n")
        after = s.rows()
        c.check(after[:CODE_ROWS] == before[:CODE_ROWS], "the screen after the zoomed popup",
                ["before:"] + before + ["after:"] + after)
        c.check(not os.path.lexists(spill), "the spill file stayed")

        # Another file in the spill file's place, as long, all of its cells
        # an X: it is not taken back.
        s.send("type INS shapes\nkey Enter\n")
        until(s, lambda r: any("Inspect (" in x for x in r), "the inspect popup again")
        s.send("key z\n")
        until(s, zoomed, "the popup zoomed again")
        size = os.path.getsize(spill)
        other = spill + ".other"
        with open(other, "wb") as f:
            f.write(b"X\x07" * (size // 2))
        os.rename(other, spill)
        s.send("key Esc\n")
        rows = s.rows()
        c.check(not any(r.startswith("XXXXXXXXXX") for r in rows), "a file put in the spill file's place was taken",
                rows)

        line(s, "MEM 3,kept")
        code = s.end(3)
    finally:
        s.kill()
    c.check(code == 3, "exit code %s" % code)
    state = os.path.join(tmp, "qzn64.dat")
    c.check(open(victims["qzn64.dat"], "rb").read() == VICTIM, "EXIT wrote through the link")
    if c.check(os.path.lexists(state), "EXIT left no state file"):
        st = os.lstat(state)
        c.check(stat.S_ISREG(st.st_mode) and stat.S_IMODE(st.st_mode) == 0o600,
                "the state file is not a file of the user alone: %o" % st.st_mode)
        c.check(b"\0kept\0" in open(state, "rb").read(), "the memo is not in the state file")


def unwritten(c, bin_dir, build, work, case):
    """L and EXIT with a state file that cannot be written."""
    tmp = os.path.join(work, case)
    if case == "full":
        os.mkdir(tmp)
    s = start(bin_dir, build, work, tmp)
    try:
        if case == "full":
            resource.prlimit(s.term.pid, resource.RLIMIT_FSIZE, (1024, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))
        for text in ("MEM 1,hello", "DEF IDX 2", "L sample"):
            line(s, text)
        got = recalled(s)
        c.check(got == "L sample", "%s: the history after L: %r" % (case, got))
        line(s, "DEF ABCDEFGHIJ 1234567")
        memo = memo_lines(s)
        c.check(memo == ["MEMO 1 : hello"], "%s: the memos after L: %r" % (case, memo))
        names = [r.strip() for r in rows_after(line(s, "DEF"), "DEF") if r.strip()]
        c.check(len(names) >= 2 and "IDX" in names[0] and "ABCDEFGHIJ" in names[1],
                "%s: the DEF texts after L: %r" % (case, names))
        code = s.end(3)
        out = (s.out + s.term.stdout.read()).decode(errors="replace")
    finally:
        s.kill()
    c.check(code == 3, "%s: exit code %s" % (case, code))
    said = "Disk full" if case == "full" else "Could not creat file"
    c.check(said in out, "%s: EXIT did not say %r:\n%s" % (case, said, out))
    c.check(not os.path.lexists(os.path.join(tmp, "qzn64.dat")), "%s: a part of the state file stayed" % case)


def no_descriptors(c, bin_dir, build, work):
    s = start(bin_dir, build, work, work)
    try:
        resource.prlimit(s.term.pid, resource.RLIMIT_NOFILE, (12, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))
        rows = line(s, "L sample")
        said = rows_after(rows, "L sample")
        c.check(any("Unable to open file" in r for r in said) and not any("Not found debug" in r for r in said),
                "L without descriptors: %r" % said, rows)
        s.end(3)
    finally:
        s.kill()


def run(c, bin_dir, build, work):
    planted(c, bin_dir, build, work)
    unwritten(c, bin_dir, build, work, "gone")
    unwritten(c, bin_dir, build, work, "full")
    no_descriptors(c, bin_dir, build, work)


if __name__ == "__main__":
    sys.exit(on_sample(run, ("sample.n64", "sample.sgi")))
