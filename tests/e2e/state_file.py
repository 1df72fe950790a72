#!/usr/bin/env python3
"""Memos and the state file end to end, through the headless terminal
(off-line, -!), with the workstation's TMP naming the session's folder:

- MEM 3,hello, a DEF text and typed lines, EXIT: the file's bytes are read
  by the reader below, written from the file's table (three little-endian
  words: the history's write position, its oldest line and its non-empty
  flag, the 1400 ring bytes, then ten memo texts and 32 DEF texts, each
  ended by a NUL, in at most 4096 bytes);
- a new session shows the memo (MEM, the pane's memo view, the memo labels
  of the function-key bar) and recalls the history, and deletes the file;
- a second new session, after one that ended without EXIT, has neither;
- L of the sample program keeps the history, the memos and the DEF texts
  and leaves no state file;
- ten long memos and 32 long DEF texts, more than the file's 4096 bytes of
  text hold: the texts that fit are written whole, the first that does
  not and the rest of its group empty;
- fixture files cut inside the ring, with positions out of the ring or a
  flag that is not 0 or 1, with an unterminated or an over-long text, and
  with 10 memos and 32 DEF texts of 127 characters (5376 bytes: more than
  is read) are bad: they stay, and leave the history and the memos empty;
  a good file whose DEF texts have a gap loads them without one; a ring of
  random bytes is recalled without harm.

usage: state_file.py BIN_DIR BUILD   (run under qzports: QZ_PORT_BASE set)
"""
import os
import random
import struct
import sys
import tempfile

from qzh_session import Checks, open_session

LINES = 55
RING = 1400
TEXT_MAX = 4096
MEMOS, DEFS = 10, 32


def read_state(data):
    """The file as (write, oldest, nonempty, ring, memos, defs, text bytes)."""
    write, oldest, nonempty = struct.unpack_from("<3H", data, 0)
    ring = data[6:6 + RING]
    assert len(ring) == RING, "the ring is cut: %d bytes" % len(ring)
    text = data[6 + RING:]
    texts = text.split(b"\0")
    assert len(texts) >= MEMOS + DEFS + 1 and texts[MEMOS + DEFS] == b"", \
        "%d texts; what follows the 42nd: %r" % (len(texts) - 1, texts[MEMOS + DEFS:])
    return write, oldest, nonempty, ring, texts[:MEMOS], texts[MEMOS:MEMOS + DEFS], len(text)


def ring_lines(write, oldest, nonempty, ring):
    """The history's lines, oldest first, walking the ring from its oldest line."""
    if not nonempty:
        return []
    out, cur, p = [], b"", oldest
    for _ in range(RING):
        c = ring[p]
        p = (p + 1) % RING
        if c == 0:
            out.append(cur.decode("latin-1"))
            cur = b""
            if p == write:
                break
        else:
            cur += bytes([c])
    return out


def make_state(write=0, oldest=0, nonempty=0, ring=bytes(RING), memos=(), defs=(), raw_text=None):
    head = struct.pack("<3H", write, oldest, nonempty) + ring
    if raw_text is None:
        m = list(memos) + [b""] * (MEMOS - len(memos))
        d = list(defs) + [b""] * (DEFS - len(defs))
        raw_text = b"".join(t + b"\0" for t in m + d)
    return head + raw_text


def ring_of(lines):
    """A ring holding these lines from position 0, and its three words."""
    data = b"".join(l.encode() + b"\0" for l in lines)
    return len(data), 0, 1 if lines else 0, data + bytes(RING - len(data))


def start(bin_dir, build, work, options=("-!",)):
    s = open_session(bin_dir, build, work, options=list(options), env={"TMP": work})
    s.rows()
    return s


def without_exit(s):
    """The terminal goes: the control program ends without EXIT."""
    s.send("quit\n")
    s.term.stdin.close()
    s.term.wait(120)
    code = s.serv.wait(120)
    s.kill()
    return code


def memo_rows(s):
    s.send("type MEM\nkey Enter\n")
    rows = s.rows()
    at = max(i for i, r in enumerate(rows) if r.startswith(">MEM"))
    return [r for r in rows[at + 1:LINES - 1] if r.startswith("MEMO")], rows


def recalled(s):
    """The newest history line, as Shift+Up puts it into the command line."""
    s.send("key Shift+Up\n")
    rows = s.rows()
    line = rows[LINES - 1].rstrip()
    s.send("key Ctrl+U\n")
    s.rows()
    return line[1:] if line.startswith(">") else line, rows


def kept(s):
    """What a session starts with: the history's newest line (looked at
    first, before a line is typed), the memos MEM lists and the DEF names."""
    line, rows = recalled(s)
    memo, rows2 = memo_rows(s)
    names, rows3 = def_names(s)
    return line, memo, names, rows + rows2 + rows3


def def_names(s):
    s.send("type DEF\nkey Enter\n")
    rows = s.rows()
    at = max(i for i, r in enumerate(rows) if r.rstrip() == ">DEF")
    return [r.strip() for r in rows[at + 1:LINES - 1] if r.strip()], rows


def main():
    bin_dir, build = sys.argv[1], sys.argv[2]
    c = Checks()
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "qzn64.dat")

        # 1. Memo 3, a DEF text, the history; EXIT writes the file.
        s = start(bin_dir, build, work)
        try:
            for line in ("MEM 3,hello", "DEF IDX 2", "PRMPT >"):
                s.send("type %s\nkey Enter\n" % line)
                s.rows()
            code = s.end(3)
        finally:
            s.kill()
        c.check(code == 3, "exit code %s" % code)
        if c.check(os.path.exists(path), "EXIT left no state file"):
            data = open(path, "rb").read()
            try:
                w, o, f, ring, memos, defs, n = read_state(data)
                c.check(memos[2] == b"hello" and all(m == b"" for i, m in enumerate(memos) if i != 2),
                        "memos in the file: %r" % memos)
                c.check(defs[0] == b"IDX 2" and all(d == b"" for d in defs[1:]), "DEF texts: %r" % defs)
                c.check(w < RING and o < RING and f == 1, "history words %d %d %d" % (w, o, f))
                lines = ring_lines(w, o, f, ring)
                c.check(lines[-4:] == ["MEM 3,hello", "DEF IDX 2", "PRMPT >", "EXIT 3"],
                        "the ring's lines: %r" % lines)
                c.check(n <= TEXT_MAX, "text part of %d bytes" % n)
            except AssertionError as e:
                c.check(False, "the file: %s" % e)

        # 2. A new session: the memo, the DEF text, the history; the file is gone.
        s = start(bin_dir, build, work)
        try:
            c.check(not os.path.exists(path), "the state file is still there after its load")
            line, memo, names, rows = kept(s)
            c.check(line == "EXIT 3" and memo == ["MEMO 3 : hello"] and any("IDX" in n for n in names),
                    "the history, MEM and DEF after the new start", rows)
            # The pane's memo view (without symbols f2 shows it) ...
            s.send("key F2\n")
            rows = s.rows()
            c.check(any(r.endswith(" 3:hello") for r in rows[1:11]) and rows[1].endswith(" 1:"),
                    "the memo view of the pane", rows)
            s.send("key F2\n")
            s.rows()
            # ... and the memo labels while Shift and Ctrl are held.
            s.send("shift 0x11\nwait 3hello 4 120\n")
            rows = s.rows(idle=False)
            c.check(rows[LINES].startswith(" 1      2      3hello 4"), "the memo labels", rows)
            s.send("shift 0\n")
            s.rows()
        finally:
            code = without_exit(s)
        c.check(code == 255, "a lost terminal: exit code %s" % code)

        # 3. After a session without EXIT: neither.
        s = start(bin_dir, build, work)
        try:
            line, memo, names, rows = kept(s)
            c.check(line == "" and memo == [] and names == [], "after a run without EXIT", rows)
            s.end(3)
        finally:
            s.kill()

        # 4. Texts beyond the file's 4096 bytes: ten memos of 119 characters
        # and 32 DEF texts of 122 fill more than that (150 columns: the
        # command line takes 126 characters).
        with open(os.path.join(work, "fill.mcr"), "w") as f:
            for i in range(MEMOS):
                f.write("MEM %d,%s\n" % (i + 1, chr(ord("a") + i) * 119))
            for i in range(DEFS):
                f.write("DEF D%02d %s\n" % (i, "x" * 118))
        s = start(bin_dir, build, work)
        try:
            s.send("resize %d 150\n" % LINES)
            s.rows()
            s.send("type <fill.mcr\nkey Enter\n")
            s.rows()
            s.end(3)
        finally:
            s.kill()
        try:
            w, o, f, ring, memos, defs, n = read_state(open(path, "rb").read())
            c.check(n <= TEXT_MAX, "the text part has %d bytes" % n)
            c.check(all(len(m) == 119 for m in memos), "the memos are written whole: %r" % [len(m) for m in memos])
            # Whole texts while they fit with a NUL for each text after them.
            fit = 0
            while MEMOS * 120 + (fit + 1) * 123 + (DEFS - fit - 1) <= TEXT_MAX:
                fit += 1
            c.check(all(len(d) == 122 for d in defs[:fit]) and all(d == b"" for d in defs[fit:]),
                    "the %d DEF texts that fit are whole, the rest empty: %r" % (fit, [len(d) for d in defs]))
        except (AssertionError, OSError) as e:
            c.check(False, "the overfull file: %s" % e)
        # It loads: every memo and the DEF texts written.
        s = start(bin_dir, build, work)
        try:
            memo, rows = memo_rows(s)
            c.check(len(memo) == MEMOS, "the memos of the overfull file", rows)
            s.end(3)
        finally:
            s.kill()

        # 5. Fixture files. The bad ones stay and empty the history and the memos.
        lw, lo, lf, lring = ring_of(["D 0", "R"])
        long_memos = [bytes([0x41 + i]) * 127 for i in range(MEMOS)]
        long_defs = [b"L%02d " % i + b"y" * 123 for i in range(DEFS)]
        bad = [
            ("cut inside the ring", make_state(lw, lo, lf, lring, [b"m"])[:900]),
            ("a write position out of the ring", make_state(5000, lo, lf, lring, [b"m"])),
            ("an oldest position out of the ring", make_state(lw, 1400, lf, lring, [b"m"])),
            ("a flag of 2", make_state(lw, lo, 2, lring, [b"m"])),
            ("an unterminated text", make_state(lw, lo, lf, lring, raw_text=b"m\0" * 41 + b"open")),
            ("a memo of 300 characters", make_state(lw, lo, lf, lring, [b"m" * 300])),
            ("ten memos and 32 DEF texts of 127 characters", make_state(lw, lo, lf, lring, long_memos, long_defs)),
        ]
        for name, data in bad:
            with open(path, "wb") as f:
                f.write(data)
            s = start(bin_dir, build, work)
            try:
                c.check(os.path.exists(path), "%s: the bad file was deleted" % name)
                line, memo, names, rows = kept(s)
                c.check(line == "" and memo == [] and names == [], "%s: the history, memos and DEF texts" % name, rows)
            finally:
                without_exit(s)

        # A good file: the memos, the history, the DEF texts without their gap.
        with open(path, "wb") as f:
            f.write(make_state(lw, lo, lf, lring, [b"", b"two"], [b"AA 1", b"", b"BB 2"]))
        s = start(bin_dir, build, work)
        try:
            c.check(not os.path.exists(path), "the good file was not deleted")
            line, memo, names, rows = kept(s)
            c.check(line == "R" and memo == ["MEMO 2 : two"] and len(names) >= 2 and "AA" in names[0]
                    and "BB" in names[1], "the good file: the history, the memo, DEF texts without the gap", rows)
        finally:
            without_exit(s)

        # Random ring bytes with valid words: recall stays inside the ring.
        rnd = random.Random(29)
        ring = bytes(rnd.choice(b"abc\0") for _ in range(RING))
        with open(path, "wb") as f:
            f.write(make_state(rnd.randrange(RING), rnd.randrange(RING), 1, ring))
        s = start(bin_dir, build, work)
        try:
            for _ in range(5):
                s.send("key Shift+Up\n")
            s.send("key Ctrl+U\n")
            s.rows()
            s.send("type PRMPT >\nkey Enter\n")
            s.rows()
            c.check(s.end(3) == 3, "a session after a ring of random bytes")
        finally:
            s.kill()

        # 6. L of a program keeps the history, the memos and the DEF texts,
        # and leaves no state file.
        sample = os.path.join(bin_dir, "sample", "sample.n64")
        if os.path.exists(sample):
            if os.path.exists(path):
                os.unlink(path)
            for f in ("sample.n64", "sample.sgi"):
                with open(os.path.join(bin_dir, "sample", f), "rb") as src, open(os.path.join(work, f), "wb") as dst:
                    dst.write(src.read())
            s = start(bin_dir, build, work, options=())
            try:
                for line in ("MEM 5,kept", "DEF KEEP 7"):
                    s.send("type %s\nkey Enter\n" % line)
                    s.rows()
                s.send("type L sample\nkey Enter\n")
                rows = s.rows()
                c.check(not os.path.exists(path), "L left a state file")
                line, memo, names, rows = kept(s)
                c.check(line == "L sample" and memo == ["MEMO 5 : kept"] and any("KEEP" in n for n in names),
                        "the history, memos and DEF texts after L", rows)
                s.end(3)
            finally:
                s.kill()
        else:
            print("the sample program is not built: L is not tried")

    return c.report(build)


if __name__ == "__main__":
    sys.exit(main())
