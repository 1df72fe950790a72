#!/usr/bin/env python3
"""The help files as the build leaves them beside the programs:

- kqzvrjp.hlp is Shift-JIS: iconv decodes it as CP932, and it is not UTF-8;
- both hold 715 lines of at most 79 bytes (a double-byte character takes
  two cells, as it takes two bytes);
- pages 0 and 2 (the menu's two forms) give each item of the menu table a
  title inside its 24-cell field (columns 8, 32 or 56; screen rows 2, 6-9
  and 13-22; the first row's item in the first field only, the third
  column of rows 3 and 4 shown in the second); pages 1 and 3 are single
  status lines; the first line of each topic page (4 to 32) ends with the
  page's number in brackets, and the two files' pages are the same topics.

usage: help_files.py BIN_DIR
"""
import os
import subprocess
import sys

LINES = 715
PAGE = 23
WIDTH = 79
FIELDS = (8, 32, 56)
FIELD = 24


def shown_cols(r):
    if r == 0:
        return [0]
    if r in (3, 4):
        return [0, 1]
    return [0, 1, 2]


def screen_row(r):
    return 2 if r == 0 else (r + 5 if r <= 4 else r + 8)


def pages(lines):
    out, at = [], 0
    for page in range(33):
        n = 1 if page in (1, 3) else PAGE
        out.append(lines[at:at + n])
        at += n
    return out


def check_file(name, data, problems):
    lines = data.split(b"\n")
    if lines[-1] != b"":
        problems.append("%s: the last line has no line feed" % name)
    lines = lines[:-1]
    if len(lines) != LINES:
        problems.append("%s: %d lines" % (name, len(lines)))
        return None
    for i, l in enumerate(lines):
        if len(l) > WIDTH:
            problems.append("%s: line %d has %d bytes" % (name, i + 1, len(l)))
        if b"\r" in l or b"\t" in l or b"\x1a" in l:
            problems.append("%s: line %d holds a control byte" % (name, i + 1))
    p = pages(lines)
    for form in (0, 2):
        for r in range(15):
            row = p[form][screen_row(r)]
            for col in shown_cols(r):
                start = FIELDS[col]
                field = row[start:start + FIELD]
                if not field.strip() or field[:1] != b" ":
                    problems.append("%s: page %d, menu row %d, column %d: %r" % (name, form, r, col, field))
            if row[:FIELDS[0]].strip():
                problems.append("%s: page %d, row %d holds text left of the fields" % (name, form, screen_row(r)))
    for page in range(4, 33):
        first = p[page][0]
        mark = b"[%d]" % page
        if not first.endswith(mark) or not first[:-len(mark)].strip():
            problems.append("%s: page %d's first line: %r" % (name, page, first))
    return p


def main():
    bin_dir = sys.argv[1]
    problems = []
    en = open(os.path.join(bin_dir, "kqzvreg.hlp"), "rb").read()
    jp = open(os.path.join(bin_dir, "kqzvrjp.hlp"), "rb").read()
    try:
        en.decode("ascii")
    except UnicodeDecodeError:
        problems.append("kqzvreg.hlp is not plain ASCII")
    r = subprocess.run(["iconv", "-f", "CP932", "-t", "UTF-8"], input=jp, capture_output=True)
    if r.returncode != 0:
        problems.append("iconv does not decode kqzvrjp.hlp as CP932: %s" % r.stderr.decode(errors="replace"))
    elif not any(ord(ch) > 0x3000 for ch in r.stdout.decode()):
        problems.append("kqzvrjp.hlp holds no Japanese text")
    try:
        jp.decode("utf-8")
        problems.append("kqzvrjp.hlp is UTF-8, not Shift-JIS")
    except UnicodeDecodeError:
        pass
    pe = check_file("kqzvreg.hlp", en, problems)
    pj = check_file("kqzvrjp.hlp", jp, problems)
    if pe and pj:
        # The same command names on the second form's command rows.
        for r in range(5, 15):
            row = screen_row(r)
            if pe[2][row] != pj[2][row]:
                problems.append("the second forms differ on row %d: %r %r" % (row, pe[2][row], pj[2][row]))
    for p in problems:
        print("FAILED", p)
    print("%d problems" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
