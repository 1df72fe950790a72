#!/usr/bin/env python3
"""Parameters at every instruction of a prologue, against gdb on qemu.

The program of fixtures/mips/args (two files; functions of up to six
parameters of int, char, short, float and double, each called twice) runs
twice:
- in a debugging session (the headless terminal, the download service and
  the control program on the simulated target, its ROM image and its
  .mdebug ELF file), stopped by breakpoints at each instruction of a
  function's prologue, its entry to the first instruction of its body, in
  every call; at each stop "? NAME" of every parameter, the listing of the
  stopped function's locals ("?") and K's innermost frame are read;
- under qemu-mips (Linux user mode) as the DWARF twin's objects linked with
  a start of its own, with gdb-multiarch stopped where gdb's line table puts
  the end of each call's prologue (its "break FUNCTION"), where it reads the
  arguments as its DWARF describes them ("info args").
Every value the session shows at every stop of a call must be gdb's value
of that call. (The session's stops are at the same instructions of the same
code: the two links differ only in their addresses.)

usage: param_oracle.py BIN_DIR FIXTURE_DIR   (run under qzports)
exit 77 when qemu-mips, gdb-multiarch or the MIPS cross tools are missing.
"""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile

from qzh_session import Session

FUNCS = ["mix6", "weigh", "tally"]
CALLS = 2


def have(tool):
    return shutil.which(tool) is not None


def symbols(elf):
    out = subprocess.run(["mips-linux-gnu-nm", elf], capture_output=True, text=True, check=True).stdout
    syms = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3:
            syms[parts[2]] = int(parts[0], 16) & 0xFFFFFFFF
    return syms


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def number(text):
    return float(text)


def gdb_truth(work, fixture):
    """Per function, per call: {name: value} as gdb reads it after the prologue,
    and the prologue's length in bytes (gdb's breakpoint address - the entry)."""
    start_o = os.path.join(work, "qemu_start.o")
    exe = os.path.join(work, "args-qemu.elf")
    here = os.path.dirname(os.path.abspath(__file__))
    src = os.path.join(here, "..", "fixtures", "mips", "args", "qemu_start.S")
    subprocess.run(["mips-linux-gnu-gcc", "-march=vr4300", "-mabi=32", "-EB", "-mno-abicalls", "-fno-pic", "-c", src,
                    "-o", start_o], check=True)
    objs = [os.path.join(fixture, "args", n) for n in ("args_main-dwarf.o", "args_calc-dwarf.o")]
    subprocess.run(["mips-linux-gnu-ld", "-e", "__start", "-o", exe, start_o] + objs, check=True,
                   stderr=subprocess.DEVNULL)
    port = free_port()
    qemu = subprocess.Popen(["qemu-mips", "-g", str(port), exe], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        cmds = ["set confirm off", "set pagination off", "set architecture mips:isa32",
                "target remote 127.0.0.1:%d" % port]
        cmds += ["break %s" % f for f in FUNCS]
        for _ in range(len(FUNCS) * CALLS):
            cmds += ["continue", "echo ==stop\\n", "info symbol $pc", "info args"]
        cmds += ["kill"]
        args = ["gdb-multiarch", "-nx", "-batch"]
        for c in cmds:
            args += ["-ex", c]
        args.append(exe)
        out = subprocess.run(args, capture_output=True, text=True, timeout=120).stdout
    finally:
        try:
            os.killpg(qemu.pid, 9)
        except ProcessLookupError:
            pass
        qemu.wait()
    truth = {f: [] for f in FUNCS}
    prologue = {}
    for block in out.split("==stop")[1:]:
        head = re.search(r"^(\w+) \+ (\d+) in section", block, re.M)
        if not head:
            continue
        func, offset = head.group(1), int(head.group(2))
        prologue[func] = offset
        values = {}
        for m in re.finditer(r"^(\w+) = (-?[0-9.e+\-]+)", block, re.M):
            values[m.group(1)] = number(m.group(2))
        truth[func].append(values)
    return truth, prologue, out


def typed(line):
    return "type %s\nkey Enter\nidle 300\n" % line


def value_of(text):
    """The value of a "?" answer or a listing line: the number after the cast."""
    m = re.search(r"\)\s*(?:\w+ = )?(?:'.*?'\s+)?(-?[0-9][0-9.e+\-]*)", text)
    return number(m.group(1)) if m else None


def main():
    bin_dir, fixture = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    need = ["qemu-mips", "gdb-multiarch", "mips-linux-gnu-gcc", "mips-linux-gnu-ld", "mips-linux-gnu-nm"]
    missing = [t for t in need if not have(t)]
    if missing or not os.path.exists(os.path.join(fixture, "args", "prog.n64")):
        print("skipped: needs %s and the MIPS fixtures" % ", ".join(missing or need))
        return 77
    failures = []
    with tempfile.TemporaryDirectory() as work:
        truth, prologue, gdb_out = gdb_truth(work, fixture)
        for f in FUNCS:
            if len(truth[f]) != CALLS or f not in prologue or not truth[f][0]:
                print("gdb did not stop in every call of %s:\n%s" % (f, gdb_out))
                return 1
        shutil.copy(os.path.join(fixture, "args", "prog.n64"), os.path.join(work, "args.n64"))
        shutil.copy(os.path.join(fixture, "args", "prog-md.elf"), os.path.join(work, "args.sgi"))
        syms = symbols(os.path.join(work, "args.sgi"))
        s = Session(bin_dir, work, ["nkqzvr"], terminal=["-height", "79", "-width", "150"])
        plan = []                      # (function, call, offset) of each stop, in order
        stops = 0
        try:
            s.send("wait > 120\n")
            s.send(typed("L args"))
            shot = s.screen()
            if "Not found" in shot or "Illegal" in shot:
                raise AssertionError("the load failed:\n" + shot)
            # Everything the console shows from here goes to a file too.
            s.send(typed("> stops.txt"))
            for f in FUNCS:
                entry = syms[f]
                s.send(typed("BC *"))
                offsets = list(range(0, prologue[f] + 4, 4))
                for off in offsets:
                    s.send(typed("BP %08X" % (entry + off)))
                names = list(truth[f][0].keys())
                for call in range(CALLS):
                    for k, off in enumerate(offsets):
                        s.send("type G\nkey Enter\nwait Software break point NO. = %d 120\nidle 300\n" % (k + 1))
                        for n in names:
                            s.send(typed("? %s" % n))
                        s.send(typed("?"))
                        s.send(typed("K"))
                        plan.append((f, call, off))
            s.send(typed(">"))
            s.screen(seconds=900)
            code = s.end(7)
            if code != 7:
                failures.append("exit code %s\n%s" % (code, open(os.path.join(work, "serv.log")).read()))
        except AssertionError as e:
            failures.append(str(e))
        finally:
            s.kill()
        if os.environ.get("PARAM_ORACLE_KEEP"):
            for name in ("stops.txt", "serv.log"):
                if os.path.exists(os.path.join(work, name)):
                    shutil.copy(os.path.join(work, name), os.environ["PARAM_ORACLE_KEEP"])
        log = open(os.path.join(work, "stops.txt"), errors="replace").read() if os.path.exists(
            os.path.join(work, "stops.txt")) else ""
        chunks = log.split("\n>G\n")[1:]
        if len(chunks) != len(plan):
            failures.append("%d stops in the session's log, %d planned" % (len(chunks), len(plan)))
        for (f, call, off), chunk in zip(plan, chunks):
            stops += 1
            where = "%s call %d at +%d" % (f, call + 1, off)
            want = truth[f][call]
            names = list(want.keys())
            rows = chunk.split("\n")
            if ("PC    :%08X" % (syms[f] + off)) not in chunk:
                failures.append("%s: not stopped there\n%s" % (where, chunk))
                continue

            def close(got, n):
                return got is not None and abs(got - want[n]) <= 1e-6 * max(1, abs(want[n]))

            def after(command):
                at = [i for i, r in enumerate(rows) if r.rstrip() == ">" + command]
                if not at:
                    return []
                out = []
                for r in rows[at[-1] + 1:]:
                    if r.startswith(">"):
                        break
                    out.append(r)
                return out

            # "? NAME": the answer is the row after the command.
            for n in names:
                answer = after("? %s" % n)
                got = value_of(answer[0]) if answer else None
                if not close(got, n):
                    failures.append("%s: ? %s shows %r, gdb %r" % (where, n, answer[:1], want[n]))
            # The listing of the locals: "(type )NAME = value".
            listed = {}
            for r in after("?"):
                m = re.match(r"\(.*?\)(\w+) = (.*)", r)
                if m:
                    listed[m.group(1)] = value_of(")" + m.group(2))
            for n in names:
                if not close(listed.get(n), n):
                    failures.append("%s: the listing shows %s = %r, gdb %r" % (where, n, listed.get(n), want[n]))
            # K: the innermost frame is its last line; integers are shown in hex.
            frame = [r for r in after("K") if "_%s" % f in r]
            args = re.search(r"\((.*)\)\s*$", frame[-1]) if frame else None
            shown = dict(a.split("=", 1) for a in args.group(1).split(",") if "=" in a) if args else {}
            for n in names:
                text = shown.get(n, "")
                got = None
                if re.fullmatch(r"-?[0-9.]+e[+\-][0-9]+", text):
                    got = float(text)
                elif re.fullmatch(r"[0-9A-F]+", text):
                    got = float(int(text, 16))
                    if isinstance(want[n], float) and want[n] < 0:
                        got = float(int(text, 16) - (1 << 32) if len(text) == 8 else
                                    int(text, 16) - (1 << 16) if len(text) == 4 else int(text, 16) - (1 << 8))
                elif text.startswith("'") and len(text) >= 3:
                    got = float(ord(text[1]))
                if not close(got, n):
                    failures.append("%s: K shows %s=%s, gdb %r" % (where, n, text or "(nothing)", want[n]))
    for fl in failures:
        print("FAILED", fl)
    print("%d stops checked against gdb, %d differences" % (stops, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
