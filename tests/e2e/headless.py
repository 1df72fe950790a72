"""A debugging session driven through the headless terminal, for the
end-to-end tests written in Python: the download service and qzheadless
with the control program, commands sent as the test goes, and what the
terminal prints (screens, attributes, request logs) read back block by
block. Run under qzports (QZ_PORT_BASE set).
"""
import os
import select
import shutil
import subprocess
import time


class Session:
    def __init__(self, bin_dir, build, work, options=(), env=None, copies=(), terminal=()):
        self.work = work
        bin_dir = os.path.abspath(bin_dir)
        env = dict(os.environ, **(env or {}))
        for f in copies:
            shutil.copy(os.path.join(bin_dir, "..", f), work)
        self.serv_log = open(os.path.join(work, "serv.log"), "w")
        self.serv = subprocess.Popen([os.path.join(bin_dir, "qzserv"), "--once"], env=env, cwd=work,
                                     stderr=self.serv_log, start_new_session=True)
        for _ in range(100):
            if "listening" in open(os.path.join(work, "serv.log")).read():
                break
            time.sleep(0.05)
        self.term = subprocess.Popen([os.path.join(bin_dir, "qzheadless"), "-ack"] + list(terminal)
                                     + [os.path.join(bin_dir, build)] + list(options), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, env=env, cwd=work, start_new_session=True)
        self.out = b""
        self.send("wait > 60\nidle 300\n")

    def send(self, text):
        self.term.stdin.write(text.encode())
        self.term.stdin.flush()

    def block(self, seconds=120):
        """The next block the terminal prints (a screen, attributes or a
        request log, each ended by a line "."), as its lines."""
        end = time.time() + seconds
        while b"\n.\n" not in self.out and not self.out.startswith(b".\n"):
            left = end - time.time()
            if left <= 0 or not select.select([self.term.stdout], [], [], left)[0]:
                raise AssertionError("nothing in time:\n" + self.out.decode(errors="replace"))
            chunk = os.read(self.term.stdout.fileno(), 65536)
            if not chunk:
                raise AssertionError("the terminal ended:\n" + self.out.decode(errors="replace"))
            self.out += chunk
        if self.out.startswith(b".\n"):
            self.out = self.out[2:]
            return []
        shot, self.out = self.out.split(b"\n.\n", 1)
        return shot.decode(errors="replace").split("\n")

    def screen(self, idle=True):
        """Waits until the program is back at its prompt; the screen's rows."""
        self.send(("idle 300\n" if idle else "") + "screen\n")
        return self.block()

    def attrs(self):
        """Each row's attributes as two hex digits a cell."""
        self.send("attrs\n")
        return self.block()

    def log(self):
        """The requests other than screen requests since the last log."""
        self.send("log\n")
        return self.block()

    def end(self, code=3):
        self.send("type EXIT %d\nkey Enter\n" % code)
        self.term.stdin.close()
        self.term.wait(60)
        return self.serv.wait(30)

    def kill(self):
        for p in (self.term, self.serv):
            if p.poll() is None:
                try:
                    os.killpg(p.pid, 9)
                except ProcessLookupError:
                    pass
                p.wait()
        self.serv_log.close()


def run_session(session, work, body):
    """body(session), then EXIT; on a failure what the terminal and the
    download service printed; the processes end in every case."""
    try:
        body(session)
        session.end()
    except BaseException:
        print(session.out.decode(errors="replace"))
        print(open(os.path.join(work, "serv.log")).read())
        raise
    finally:
        session.kill()


def keys(*parts):
    """Commands for qzheadless: text is typed, <Name> is a key."""
    lines = []
    for p in parts:
        if p.startswith("<") and p.endswith(">"):
            lines.append("key " + p[1:-1])
        else:
            lines.append("type " + p)
    return "\n".join(lines) + "\n"
