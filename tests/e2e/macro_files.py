#!/usr/bin/env python3
"""The macro statements end to end: a table of macro files, each run with
"<" through the headless terminal (off-line, -!). Each file sends the
console to a file of its own with ">" first, so its console text is read
back whole; the lines it must show are looked for in order, and the texts
it must not show are looked for anywhere. Then MLIST >file read back with
"<" after KILL *, ">" and ">>" on one file, and the cases that need keys or
the screen: ESC typed while a loop runs, WAIT ended by a key and by ESC,
BEL reaching the terminal, HOME, CLS and LOCATE placing the write position.

usage: macro_files.py BIN_DIR BUILD   (run under qzports: QZ_PORT_BASE set)
"""
import os
import sys
import tempfile
import time

from qzh_session import Checks, open_session

LINES = 55
CMD_TOP = LINES * 10 // 13          # the command window's first row

# name, the file's lines, texts the console shows in this order, texts it never shows
CASES = [
    ("IF{ nesting", [
        "{IFT", "SALL",
        "IF{ %0", " IF{ %1", "  PRINTF 'A'", " }ELSEIF{ %2", "  PRINTF 'B'", " }ELSE{", "  PRINTF 'C'", " }",
        "}ELSEIF{ %1", " PRINTF 'D'", "}ELSE{", " PRINTF 'E'", "}",
        "PRINTF '|'", "LALL", "}",
        # 10000 is 0x10000: its low 16 bits are 0, the value is not.
        "IFT 10000,1,0", "IFT 1,0,1", "IFT 1,0,0", "IFT 0,1,0", "IFT 0,0,0", "IFT 0,0,1",
        "KILL IFT"],
     ["A|", "B|", "C|", "D|", "E|", "E|"], ["Command error"]),
    ("WHILE{ and DO{ ... }WHILE count", [
        "SALL", "i=0", "WHILE{ i<3", "PRINTF 'w&d ',i", "i=i+1", "}",
        "k=0", "DO{", "PRINTF 'd&d ',k", "k=k+1", "}WHILE k<3", "PRINTF '|'",
        # A DO{ block runs once before its condition is looked at.
        "DO{", "PRINTF 'once'", "}WHILE 0", "PRINTF '|'"],
     ["w0 w1 w2 ", "d0 d1 d2 ", "|", "once", "|"], ["w3", "d3", "Command error"]),
    ("REPEAT{ with [a,b] and with fifteen arguments", [
        "SALL",
        "REPEAT{ [1,2],3",
        "PRINTF '<&d&d>',%0", "}",
        "REPEAT{ 1,2,3,4,5,6,7,8,9,A,B,C,D,E,F", "PRINTF '&x',%0", "}", "PRINTF '|'"],
     ["<12><30>", "123456789ABCDEF", "|"], ["Command error"]),
    ("FOR{ i=0,i<3,i=i+1 runs three times", [
        "SALL", "FOR{ i=0,i<3,i=i+1", "PRINTF 'f&d',i", "}", "PRINTF '|&d|',i"],
     ["f0f1f2", "|3|"], ["f3", "Command error"]),
    ("BREAK ends only the innermost loop", [
        "SALL",
        "REPEAT{ A,B", "REPEAT{ 1,2,3", "IF{ %%0==2", "BREAK", "}", "PRINTF '%0%%0 '", "}", "}",
        "PRINTF '|'"],
     ["A1 B1 ", "|"], ["A2", "A3", "B2", "Command error"]),
    ("a self-calling block chain stops at depth 16", [
        "{SELF", "WHILE{ 1", "SELF", "}", "}", "SELF"],
     ["Overflow macro nests (max 15)"], []),
    ("WHILE{ with two arguments", ["WHILE{ 1,2", "PRINTF 'never'", "}"],
     ["Command error occurred"], ["never"]),
    ("a stray }ELSE{", ["}ELSE{", "PRINTF 'never'"], ["Command error occurred"], ["never"]),
    ("PRINTF escapes, quotes and & conversions", [
        "SALL",
        "PRINTF 'a\\tb\\\\c\\101\\n'",
        "PRINTF '&5d|&-4x|&04x|&c|&o|\\n',42,255,10,41,8",
        "PRINTF x&ux\\n,7",
        "PRINTF 'q",
        "PRINTF '&&\\n'",
        "PRINTF '&d &d &d &d &d &d &d &d &d &d\\n',1,2,3,4,5,6,7,8,9,A",
        "PRINTF '&d &d\\n',1",
        "PRINTF '&d',1,2,3,4,5,6,7,8,9,A,B"],
     ["a\tb\\cA", "   66|255 |0010|A|10|", "x7x", "'qq", "&", "1 2 3 4 5 6 7 8 9 10", "1 0",
      "9,A,B\n Command error occurred"], []),
    ("SALL and LALL, NLIST and LIST", [
        "{MAC1", "PRINTF 'one'", "}", "SALL", "MAC1", "LALL", "MAC1",
        "NLIST", "PRINTF 'hidden'", "LIST", "PRINTF 'shown'"],
     [">MAC1one", ">MAC1\n>PRINTF 'one'\none", "shown"], ["hidden"]),
    ("the forms of .", [
        "SALL", ". foo=1234", "PRINTF '&x|',foo", ". bar", "5678", "PRINTF '&x|',bar",
        ". foo=CAN", "PRINTF '&x|',foo"],
     ["Registered symbol name", "1234|", "5678|", "Command error occurred"], []),
]


# An error closes the macro file at once, and with it the case: its last
# line, which would close the console file, never runs.
FILE_ENDING_ERRORS = (b"Command error occurred", b"Overflow macro nests (max 15)")


def run_case(s, work, n, lines):
    """The case's console text, once the case has run: the file's last line
    closes the console file, which ends it with a Ctrl-Z, or an error ends
    the case. (The prompt alone is no sign: a loop that shows nothing looks
    like the prompt to the terminal, and keys typed while it runs are taken
    by its key polls.)"""
    out = "c%d.out" % n
    with open(os.path.join(work, "c%d.mcr" % n), "w") as f:
        f.write("> %s\n%s\n>\n" % (out, "\n".join(lines)))
    s.send("type <c%d.mcr\nkey Enter\n" % n)
    path = os.path.join(work, out)
    end = time.monotonic() + 120
    while True:
        text = open(path, "rb").read() if os.path.exists(path) else b""
        if text.endswith(b"\x1a") or text.rstrip().endswith(FILE_ENDING_ERRORS) or time.monotonic() > end:
            break
        time.sleep(0.05)
    s.rows()
    return text.decode("latin-1").rstrip("\x1a")


def check_text(text, want, never):
    problems = []
    at = 0
    for w in want:
        i = text.find(w, at)
        if i < 0:
            problems.append("lacks %r (after offset %d)" % (w, at))
        else:
            at = i + len(w)
    for w in never:
        if w in text:
            problems.append("shows %r" % w)
    return problems


def main():
    bin_dir, build = sys.argv[1], sys.argv[2]
    c = Checks()
    failures = c.failures

    def fail(what, rows):
        c.check(False, what, rows)

    with tempfile.TemporaryDirectory() as work:
        s = open_session(bin_dir, build, work, options=["-!"])
        try:
            s.rows()
            for n, (name, lines, want, never) in enumerate(CASES):
                text = run_case(s, work, n, lines)
                problems = check_text(text, want, never)
                if problems:
                    failures.append("%s: %s\n--- console text\n%s" % (name, "; ".join(problems), text))

            # MLIST >file writes the store as "<" reads it back; after KILL *
            # the file brings the macros back.
            s.send("type KILL *\nkey Enter\n")
            s.rows()
            with open(os.path.join(work, "two.mcr"), "w") as f:
                f.write("{RT2\nPRINTF 'two'\n}\n{RT1\nPRINTF 'one'\n}\nMLIST >saved.mcr\n")
            s.send("type <two.mcr\nkey Enter\n")
            s.rows()
            saved = open(os.path.join(work, "saved.mcr"), "rb").read()
            golden = (b"* loading saved.mcr\nnlist\n{Q\nEXIT %0\n}\n{RT1\nPRINTF 'one'\n}\n"
                      b"{RT2\nPRINTF 'two'\n}\nlist\n* load end\n")
            if saved != golden:
                failures.append("MLIST >file wrote %r" % saved)
            s.send("type KILL *\nkey Enter\n")
            s.rows()
            s.send("type <saved.mcr\nkey Enter\n")
            s.rows()
            s.send("type RT2\nkey Enter\n")
            rows = s.rows()
            if not any(r.rstrip() == "two" for r in rows):
                fail("the macros read back with <", rows)

            # > then >>: the Ctrl-Z that closed the file is written over.
            for line in ("> app.log", "PRINTF 'first'", ">", ">> app.log", "PRINTF 'second'", ">"):
                s.send("type %s\nkey Enter\n" % line)
                s.rows()
            log = open(os.path.join(work, "app.log"), "rb").read()
            if (log.count(b"\x1a") != 1 or not log.endswith(b"\x1a")
                    or not 0 <= log.find(b"\nfirst") < log.find(b"\nsecond")):
                failures.append("> and >>: %r" % log)

            # ESC typed while a loop runs ends every running frame; the file
            # goes on with its next line. ESC goes once the loop has run
            # once: its first pass shows "in loop" (a blank from &c, so that
            # the echo of the line does not show the text).
            with open(os.path.join(work, "loop.mcr"), "w") as f:
                f.write("SALL\nj=0\nREPEAT{ 1\nWHILE{ 1\nj=j+1\nIF{ j==1\nPRINTF 'in&cloop',20\n}\n}\n"
                        "PRINTF 'inner'\n}\nPRINTF 'after:&d',j>0\n")
            s.send("type <loop.mcr\nkey Enter\nwait in loop 120\nkey Esc\n")
            rows = s.rows()
            if not any(r.endswith("j>0after:1") for r in rows) or any("'inner'inner" in r for r in rows):
                fail("ESC in a loop: the loops did not end as they should", rows)

            # WAIT ends on a key, which it takes. The key goes once WAIT
            # waits for it, which looks like the prompt to the terminal: a
            # key typed while the file is read is taken by its key polls.
            with open(os.path.join(work, "wait.mcr"), "w") as f:
                f.write("PRINTF 'waiting'\nWAIT\nPRINTF 'waited'\n")
            s.send("type <wait.mcr\nkey Enter\nwait >WAIT 120\nidle\nkey x\n")
            rows = s.rows()
            if not any(r.endswith("'waited'waited") for r in rows) or rows[LINES - 1].rstrip() != ">":
                fail("WAIT and a key", rows)
            # ESC in WAIT closes the macro file and turns console output on.
            with open(os.path.join(work, "wait2.mcr"), "w") as f:
                f.write("PRINTF 'quiet'\nNLIST\nWAIT\nPRINTF 'never'\n")
            s.send("type <wait2.mcr\nkey Enter\nwait 'quiet'quiet 120\nidle\nkey Esc\n")
            s.rows()
            s.send("type PRINTF 'later'\nkey Enter\n")
            rows = s.rows()
            if any("never" in r for r in rows) or not any(r.endswith("'later'later") for r in rows):
                fail("ESC in WAIT", rows)

            # "." with a name alone: the value is typed at the line editor.
            s.send("type . baz\nkey Enter\ntype 4321\nkey Enter\n")
            s.rows()
            s.send("type PRINTF '&x',baz\nkey Enter\n")
            rows = s.rows()
            if not any(r.rstrip() == "4321" for r in rows):
                fail(". with the value typed", rows)

            # BEL rings the terminal's bell (request 22).
            s.log()
            s.send("type BEL\nkey Enter\n")
            s.rows()
            log = s.log()
            if "22 0 0" not in log:
                failures.append("BEL: no bell among the requests: %r" % log)

            # HOME, CLS and LOCATE place the write position; a LOCATE out
            # of range is clamped to the screen's last column and to the
            # command window's last row. (The last LOCATE keeps the new line
            # after the macro off the input row, which the line editor clears.)
            with open(os.path.join(work, "place.mcr"), "w") as f:
                f.write("{PLC\nSALL\nCLS\nLOCATE 5,2\nPRINTF 'here'\nHOME\nPRINTF 'top'\n"
                        "LOCATE 200,1\nPRINTF 'Z'\nLOCATE 0,4\nLALL\n}\nPLC\n")
            s.send("type <place.mcr\nkey Enter\n")
            rows = s.rows()
            if (rows[CMD_TOP].rstrip() != "top" or len(rows[CMD_TOP + 1]) != 80 or rows[CMD_TOP + 1].strip() != "Z"
                    or rows[CMD_TOP + 2].rstrip() != "     here"):
                fail("HOME, CLS and LOCATE", rows)
            with open(os.path.join(work, "place2.mcr"), "w") as f:
                f.write("{PLD\nSALL\nCLS\nLOCATE 3,50\nPRINTF 'Y\\n'\nLALL\n}\nPLD\n")
            s.send("type <place2.mcr\nkey Enter\n")
            rows = s.rows()
            if rows[LINES - 2].rstrip() != "   Y":
                fail("LOCATE beyond the command window's last row", rows)

            code = s.end(3)
            if code != 3:
                failures.append("exit code %s, expected 3" % code)
        finally:
            s.kill()
    return c.report(build)


if __name__ == "__main__":
    sys.exit(main())
