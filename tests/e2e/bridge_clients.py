"""Local clients of the headless terminal's bridge, for the session scripts
(local_client.py, rough_session.py): qzclient run against the bridge's
folder, the answer it prints read back, the bridge's id file waited for,
and the hostile clients, each followed by a good client."""
import os
import select
import struct
import subprocess
import sys
import time

# A client killed in mid-record: a header that promises 1000 body bytes,
# 100 of them, then it waits to be killed.
KILLED_CLIENT = """
import os, struct, sys, time
fd = os.open(sys.argv[1], os.O_WRONLY)
os.write(fd, struct.pack("=IIII", 2, 0x80100000, 0, 1000) + bytes(100))
print("sent", flush=True)
time.sleep(600)
"""


def run_client(bin_dir, fifo_dir, *args, wait=True):
    """qzclient with args: (exit status, output, error output), or with
    wait False the running process."""
    p = subprocess.Popen([os.path.join(bin_dir, "qzclient")] + [str(a) for a in args],
                         env=dict(os.environ, QZ_FIFO_DIR=fifo_dir),
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if not wait:
        return p
    out, err = p.communicate(timeout=120)
    return p.returncode, out.decode(), err.decode()


def answer(out):
    """The header words, the status line and the body of qzclient's print."""
    lines = out.strip().split("\n")
    words = dict(w.split("=") for w in lines[0].split())
    rest = lines[1:]
    status = None
    if rest and rest[0].startswith("status="):
        status = int(rest[0][7:])
        rest = rest[1:]
    body = bytes(int(h, 16) for line in rest for h in line.split())
    return words, status, body


def bridge_up(fifo_dir, seconds=120):
    """The shared block's id, once the bridge has written its id file;
    None when it has not within the limit."""
    end = time.monotonic() + seconds
    path = os.path.join(fifo_dir, "qzn64_c")
    while time.monotonic() < end:
        if os.path.exists(path) and open(path, "rb").read().endswith(b"\0"):
            return int(open(path, "rb").read()[:-1])
        time.sleep(0.05)
    return None


def good_client(bin_dir, fifo_dir, at, want, check, after):
    """A client that reads len(want) bytes at the address `at`: it gets
    its answer, `want`, within qzclient's limit."""
    rc, out, err = run_client(bin_dir, fifo_dir, 1, hex(at), len(want))
    words, status, body = answer(out) if rc == 0 else ({}, None, b"")
    check(rc == 0 and status == 0 and body[:len(want)] == want,
          "the client after %s: %d %s %s" % (after, rc, out, err))


def hostile_clients(s, bin_dir, fifo_dir, at, want, check):
    """Hostile clients of the bridge that session s's terminal holds: a
    header of 4 GiB and no body (answered with the refusal), a client
    killed after 100 of 1000 body bytes and then the abort, another and
    then nothing (the bridge drops the record once its bytes have stopped
    for its time limit, and says so). After each a good client reads
    len(want) bytes at the address `at` and gets `want` within qzclient's
    limit (good_client). check(cond, text) takes each outcome."""
    def good(after):
        good_client(bin_dir, fifo_dir, at, want, check, after)

    rep = os.open(os.path.join(fifo_dir, "qzn64_s"), os.O_RDONLY | os.O_NONBLOCK)
    req = os.open(os.path.join(fifo_dir, "qzn64"), os.O_WRONLY | os.O_NONBLOCK)
    os.write(req, struct.pack("=IIII", 2, 0x80100000, 0, 0xFFFFFFFF))
    os.close(req)
    refusal = b""
    end = time.monotonic() + 60
    while len(refusal) < 16 and time.monotonic() < end:
        if select.select([rep], [], [], 1)[0]:
            refusal += os.read(rep, 16 - len(refusal))
    os.close(rep)
    check(refusal[:4] == b"\xff\xff\xff\xff", "no refusal of a header of 4 GiB: %r" % refusal)
    good("a header of 4 GiB")

    for then in ("the abort", "nothing"):
        killed = subprocess.Popen([sys.executable, "-c", KILLED_CLIENT, os.path.join(fifo_dir, "qzn64")],
                                  stdout=subprocess.PIPE)
        sent = killed.stdout.readline()
        killed.kill()
        killed.wait()
        check(sent == b"sent\n", "the client to be killed did not write")
        if then == "the abort":
            rc, out, err = run_client(bin_dir, fifo_dir, "-a")
            check(rc == 0, "qzclient -a: " + err)
        else:
            s.wait_output(b"Incomplete record from FIFO dropped (116 bytes)", 120)
        good("a client killed in mid-record and " + then)
