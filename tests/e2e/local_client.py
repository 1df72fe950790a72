#!/usr/bin/env python3
"""Local clients and the console pipe end to end: the download service, the
headless terminal (its commands from a named pipe, its standard input and
output the console pipe's, as qznet has them), the real control program on
the simulated target, and qzclient writing records into the terminal's
bridge, whose names lie in a folder of the test's own (QZ_FIFO_DIR).

The memory the records read is seeded by the test with a kind 2 record and
checked by the debugger's own dump; kinds 3 and 4 talk to a program in pipe
service (platform/sim/target/progs/pipe.c). Hostile clients (a header of
4 GiB and no body; clients killed in mid-record, then the abort or
nothing: bridge_clients.py) are each followed by a good client that gets
its answer. At each end of a run (EXIT, a confirmed interrupt, a lost
link) the three names and the shared block are gone.

usage: local_client.py BIN_DIR BUILD   (run under qzports: QZ_PORT_BASE set)
Exit status 77: the target program is not built (no MIPS cross tools).
"""
import os
import random
import select
import signal
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qzh_session  # noqa: E402
from bridge_clients import answer, bridge_up, hostile_clients, run_client  # noqa: E402

BIN = os.path.abspath(sys.argv[1])
BUILD = sys.argv[2] if len(sys.argv) > 2 else "nkqzvr"
PROG = os.path.join(BIN, "..", "target", "pipe.n64")
NAMES = ("qzn64", "qzn64_s", "qzn64_c")
SEED_AT = 0x80100000
MAP_END = 0x80400000                   # RDRAM's end in the configuration


WORK = None
FIFO_DIR = None


def fail(text):
    print("FAILED: " + text)
    for log in ("serv.log",):
        path = os.path.join(WORK or "", log)
        if WORK and os.path.exists(path):
            print("--- " + log)
            print(open(path, errors="replace").read()[-3000:])
    sys.exit(1)


def check(cond, text):
    if not cond:
        fail(text)


class Session(qzh_session.Session):
    """A session whose commands come through a named pipe, so that the
    terminal's standard input and output are the console pipe's."""

    def __init__(self, work, fifo_dir):
        super().__init__(BIN, work, [BUILD], env=dict(os.environ, QZ_FIFO_DIR=fifo_dir),
                         commands=os.path.join(work, "cmds"))

    def command(self, text):
        self.send(text + "\n")

    def client(self, *args, wait=True):
        return run_client(BIN, FIFO_DIR, *args, wait=wait)

    def finish(self):
        """The terminal's status once its commands have ended (or it has)."""
        for f in (self.commands, self.term.stdin):
            try:
                f.close()
            except BrokenPipeError:
                pass
        try:
            code = self.term.wait(timeout=120)
        except subprocess.TimeoutExpired:
            self.kill()
            code = self.term.returncode
        try:
            self.serv.wait(timeout=120)
        except subprocess.TimeoutExpired:
            self.kill()
        return code


def block_exists(shm_id):
    """Whether ipcs -m lists the block."""
    listing = subprocess.run(["ipcs", "-m"], capture_output=True, text=True).stdout
    return any(len(row.split()) > 1 and row.split()[1] == str(shm_id) for row in listing.splitlines())


def check_gone(fifo_dir, shm_id, how):
    left = [n for n in NAMES if os.path.lexists(os.path.join(fifo_dir, n))]
    check(not left, "after %s these names are left: %s" % (how, left))
    check(not block_exists(shm_id), "after %s the shared block %d is left (ipcs -m)" % (how, shm_id))


def main():
    if not os.path.exists(PROG):
        print("skipped: the target program pipe.n64 is not built (the MIPS cross tools are missing)")
        sys.exit(77)
    global WORK, FIFO_DIR
    work = WORK = tempfile.mkdtemp(prefix="qzlocal")
    fifo_dir = FIFO_DIR = os.path.join(work, "fifo")
    os.mkdir(fifo_dir, 0o700)
    subprocess.run(["cp", PROG, work], check=True)
    s = Session(work, fifo_dir)
    try:
        s.command("wait > 120")
        s.command("idle")
        shm_id = bridge_up(fifo_dir)
        check(shm_id is not None, "the bridge did not come up")
        for n in NAMES:
            st = os.lstat(os.path.join(fifo_dir, n))
            check(st.st_mode & 0o7777 == 0o600 and st.st_uid == os.geteuid(), "%s: mode %o" % (n, st.st_mode))
        check(block_exists(shm_id), "no shared block %d" % shm_id)
        s.screen()

        # Memory: seeded by a kind 2 record, read back by kind 1 and by DB.
        rnd = random.Random(28)
        seed = bytes(rnd.randrange(256) for _ in range(10000))
        open(os.path.join(work, "seed.bin"), "wb").write(seed)
        rc, out, err = s.client("-f", os.path.join(work, "seed.bin"), 2, hex(SEED_AT))
        words, status, body = answer(out)
        check(rc == 0 and words["cmd"] == "00000002" and words["par1"] == "00000000" and words["size"] == "0",
              "kind 2: " + out + err)
        rc, out, err = s.client("-z", 0, 2, hex(SEED_AT))
        words, status, body = answer(out)
        check(rc == 0 and words["par1"] == "00000000" and words["size"] == "0", "kind 2 of 0 bytes: " + out + err)
        rc, out, err = s.client("-o", os.path.join(work, "read.bin"), 1, hex(SEED_AT), 10000)
        words, status, body = answer(out)
        got = open(os.path.join(work, "read.bin"), "rb").read()
        check(rc == 0 and words["size"] == "10004" and status == 0, "kind 1 of 10000 bytes: " + out + err)
        check(got[:10000] == seed and got[10000:] == b"\0\0\0\0", "kind 1 read other bytes than were written")
        s.command("line DB %X,%X" % (SEED_AT, SEED_AT + 15))
        row = " ".join("%02X" % b for b in seed[:8])
        check(row in s.screen(), "DB does not show the seeded bytes " + row)

        # The second piece outside the map: status 3, zeros after it.
        at = MAP_END - 4096
        rc, out, err = s.client("-o", os.path.join(work, "out.bin"), 1, hex(at), 10000)
        words, status, body = answer(out)
        got = open(os.path.join(work, "out.bin"), "rb").read()
        check(words["size"] == "10004" and status == 3, "a read out of the map: " + out)
        check(got[8192:10000] == bytes(1808) and got[10000:] == b"\0\0\0\3", "pieces after the failure are not zeros")

        # A command line: the dump runs and the prompt follows.
        rc, out, err = s.client("-s", "DW %X,%X" % (SEED_AT, SEED_AT + 15), 5)
        words, _, _ = answer(out)
        check(words["cmd"] == "00000005" and words["par1"] == "00000000", "kind 5: " + out + err)
        s.command("idle")
        text = s.screen()
        check(("%08X" % SEED_AT) in text and "%02X%02X" % (seed[0], seed[1]) in text, "kind 5's dump is not shown")
        check(text.rstrip("\n").split("\n")[-2].strip() == ">", "no prompt after kind 5's line:\n" + text)
        rc, out, err = s.client("-s", "D 0\rD 1", 5)
        check(answer(out)[0]["par1"] == "00000001", "two lines in one record are not refused: " + out)
        rc, out, err = s.client(7)
        check(answer(out)[0]["par1"] == "00000001", "kind 7: " + out)
        for cmd in (0, 100):
            rc, out, err = s.client(cmd, 5, 6)
            w = answer(out)[0]
            check(w["cmd"] == "FFFFFFFF" and w["par1"] == "00000005" and w["par2"] == "00000006", "cmd %d: %s" % (cmd, out))

        # Half a record leaves the terminal serving; the rest completes it.
        rec = struct.pack("=IIII", 5, 0, 0, 11) + b"DW 80000000"
        req = os.open(os.path.join(fifo_dir, "qzn64"), os.O_WRONLY | os.O_NONBLOCK)
        os.write(req, rec[:10])
        s.command("line DW %X" % SEED_AT)
        check("%08X" % SEED_AT in s.screen(), "the terminal stopped serving after half a record")
        os.write(req, rec[10:])
        os.close(req)
        s.command("wait 80000000 120")
        s.command("idle")
        s.screen()

        # The abort: no answer, message 118, the next record served. The
        # abort goes once the record is in the request FIFO (an abort
        # before it would find nothing to give up, and the record would
        # then wait for ever).
        waiting = s.client("-w", "-t", 20, 3, 8, wait=False)
        written = select.select([waiting.stderr], [], [], 120)[0] and waiting.stderr.readline()
        check(written == b"qzclient: written\n", "the waiting record was not written: %r" % written)
        rc, out, err = s.client("-a")
        check(rc == 0, "qzclient -a: " + err)
        out, err = waiting.communicate(timeout=120)
        check(waiting.returncode == 3, "an aborted record got an answer: %s %s" % (out, err))
        s.command("wait Host IO init. 120")
        s.command("idle")
        s.screen()
        rc, out, err = s.client("-s", "DW %X" % SEED_AT, 5)
        check(rc == 0 and answer(out)[0]["cmd"] == "00000005", "the record after an abort: " + out + err)

        # Hostile clients, each followed by a good client that gets its answer.
        hostile_clients(s, BIN, fifo_dir, SEED_AT, seed[:4], check)
        s.screen()

        # Kinds 3 and 4 with a program in pipe service.
        s.command("line LP pipe")
        s.command("line G")
        s.command("wait pipe ready 120")
        s.screen()
        rc, out, err = s.client("-s", "hello pipe", 4)
        check(rc == 0 and answer(out)[0].get("par1") == "00000000", "kind 4: %d %s %s" % (rc, out, err))
        # The length it took, shown before the program goes on (the stop's
        # display at its end may scroll it away).
        s.command("wait get val=10(0xA) 30")
        rc, out, err = s.client(0x80000003, 10)
        words, status, body = answer(out)
        check(words["cmd"] == "80000003" and status == 0 and body[:10] == b"HELLO PIPE", "kind 3|bit 31: " + out)
        rc, out, err = s.client(0x80000003, 12)
        words, status, body = answer(out)
        check(status == 1 and body[:12] == bytes(12), "a count mismatch: " + out)
        s.command("wait pipe done 120")
        s.command("idle")
        s.screen()

        # The console pipe: output on standard output, standard input typed.
        s.command("line PIPE")
        s.screen()
        s.typed("DW %X,%X\n" % (SEED_AT, SEED_AT + 15))
        s.wait_output(("%08X" % SEED_AT).encode(), 30)
        # The long-loop abort test is off: Esc does not stop a dump.
        s.typed("D 80000000,80003FFF\n")
        s.wait_output(b"80000100", 60)
        s.command("key Esc")
        s.wait_output(b"80003FF0", 120)
        s.command("idle")
        s.command("line PIPE")
        s.command("idle")
        text = s.screen()
        check("pipe change disable" in text, "PIPE did not turn the pipe off")
        s.typed("DW 80200000\n")
        s.command("pause 500")
        s.command("idle")
        check("80200000" not in s.screen(), "the pipe's input is still typed after PIPE")

        s.command("line EXIT 3")
        code = s.finish()
        check(code == 0, "the terminal ended with %d" % code)
        check(s.serv.returncode == 3, "the control program ended with %s" % s.serv.returncode)
        check_gone(fifo_dir, shm_id, "EXIT")

        # A confirmed interrupt, and a lost link, end the bridge too.
        for how in ("an interrupt", "a lost link"):
            s = Session(work, fifo_dir)
            s.command("wait > 120")
            shm_id = bridge_up(fifo_dir)
            check(shm_id is not None, "the bridge did not come up")
            s.screen()
            if how == "an interrupt":
                s.term.send_signal(signal.SIGINT)
            else:
                os.killpg(s.serv.pid, signal.SIGKILL)
            code = s.finish()
            check(code == (0 if how == "an interrupt" else 1), "after %s the terminal ended with %d" % (how, code))
            check_gone(fifo_dir, shm_id, how)
        print("local clients and the console pipe with %s: passed" % BUILD)
    finally:
        s.kill()
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
