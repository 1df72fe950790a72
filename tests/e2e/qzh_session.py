"""One debugging session driven from Python: the download service (for one
program) and the headless terminal with -ack, commands written to its
standard input as they are needed, its screens read back. Shared by the
session scripts of this folder (net_dialogs.py, param_oracle.py)."""
import os
import select
import subprocess
import time


class Session:
    def __init__(self, bin_dir, work, program, terminal=(), env=None):
        """program: the control program's command line (its name in bin_dir
        first); terminal: options for the terminal; the service and the
        terminal run in work with env."""
        self.serv_log = open(os.path.join(work, "serv.log"), "w")
        self.serv = subprocess.Popen([os.path.join(bin_dir, "qzserv"), "--once"], env=env, cwd=work,
                                     stderr=self.serv_log, start_new_session=True)
        for _ in range(100):
            if "listening" in open(os.path.join(work, "serv.log")).read():
                break
            time.sleep(0.05)
        argv = [os.path.join(bin_dir, "qzheadless"), "-ack"] + list(terminal)
        argv += [os.path.join(bin_dir, program[0])] + list(program[1:])
        self.term = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     env=env, cwd=work, start_new_session=True)
        self.out = b""

    def send(self, text):
        try:
            self.term.stdin.write(text.encode())
            self.term.stdin.flush()
        except BrokenPipeError:
            rest = self.term.stdout.read().decode(errors="replace")
            raise AssertionError("the terminal ended:\n" + self.out.decode(errors="replace") + rest)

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

    def end(self, code):
        """EXIT with the code; the control program's exit code."""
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
