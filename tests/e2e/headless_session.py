"""One session of the scripts end to end: the download service and the
headless terminal with the control program, each in a process group of its
own (run under qzports: QZ_PORT_BASE set)."""
import os
import select
import subprocess
import time


class Session:
    def __init__(self, bin_dir, build, work, options=(), env=None, cwd=None):
        self.work = work
        env = dict(os.environ, **(env or {}))
        log = os.path.join(work, "serv.log")
        self.serv_log = open(log, "w")
        self.serv = subprocess.Popen([os.path.join(bin_dir, "qzserv"), "--once"], env=env, cwd=cwd,
                                     stderr=self.serv_log, start_new_session=True)
        for _ in range(100):
            if "listening" in open(log).read():
                break
            time.sleep(0.05)
        self.term = subprocess.Popen([os.path.join(bin_dir, "qzheadless"), "-ack", os.path.join(bin_dir, build)]
                                     + list(options),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     env=env, cwd=cwd, start_new_session=True)
        self.out = b""
        self.send("wait > 60\nidle 300\n")

    def send(self, text):
        self.term.stdin.write(text.encode())
        self.term.stdin.flush()

    def screen(self, seconds=120):
        """Waits until the program is back at its prompt; the screen's rows."""
        self.send("idle 300\nscreen\n")
        end = time.time() + seconds
        while b"\n.\n" not in self.out:
            left = end - time.time()
            if left <= 0 or not select.select([self.term.stdout], [], [], left)[0]:
                raise AssertionError("no screen in time:\n" + self.out.decode(errors="replace"))
            chunk = os.read(self.term.stdout.fileno(), 65536)
            if not chunk:
                raise AssertionError("the terminal ended:\n" + self.out.decode(errors="replace"))
            self.out += chunk
        shot, self.out = self.out.split(b"\n.\n", 1)
        return shot.decode(errors="replace")

    def end(self, code=3):
        """EXIT with the code; the download service's exit status."""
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


def keys(*parts):
    """Commands for qzheadless: text is typed, <Name> is a key."""
    lines = []
    for p in parts:
        if p.startswith("<") and p.endswith(">"):
            lines.append("key " + p[1:-1])
        else:
            lines.append("type " + p)
    return "\n".join(lines) + "\n"
