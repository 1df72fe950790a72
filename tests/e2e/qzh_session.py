"""One debugging session driven from Python: the download service (for one
program) and the headless terminal with -ack, commands written to its
standard input as they are needed (or, with `commands`, to a named pipe,
the terminal's standard input then being the console pipe's), its screens
read back. Shared by the session scripts of this folder (net_dialogs.py,
param_oracle.py, dd64_disk.py, console_window.py, macro_files.py,
state_file.py, help_viewer.py, options_popup.py, local_client.py,
thread_list.py, profile.py, variable_readers.py, screen_rows.py,
history_popup.py, own_program.py, temp_files.py, rough_session.py, and
through code_window.py's session inspect_watch.py and source_view.py).

With SESSION_KEEP set, each session is kept as keep.sh says (its logs, its
last screen, its exit code). Its terminal log is what the terminal printed,
block by block, except that a look at the screen or its attributes taken
again with nothing typed since (a poll: only pauses and waits between)
takes the place of the look before it, and that the looks of an `unkept`
stretch are left out (what they show depends on the wall clock). After
`timed()` (a program run and stopped by Esc, a transfer broken off: where
it stopped depends on the wall clock) the log goes on after the line
TIMED_MARK, and the last screen, when it comes after it, starts with that
line: record_all.py compares what follows the mark, but does not count its
differences."""
import collections
import contextlib
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

# How long a read of the terminal's next block may wait: longer than the
# terminal's own 120 s limit of `idle`, so that a failing `idle` shows its
# report (the screen and the sign that is missing), not a bare time-out.
BLOCK_WAIT_S = 180

# The terminal's commands that print a block (ended by a line "."), and
# those that type nothing.
BLOCK_COMMANDS = ("screen", "attrs", "log")
LOOKS = ("screen", "attrs")
QUIET_COMMANDS = BLOCK_COMMANDS + ("pause", "idle", "wait", "absent", "mode")
KEEP_SH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "keep.sh")
TIMED_MARK = "~~~ what follows depends on the wall clock ~~~"


class Session:
    def __init__(self, bin_dir, work, program, terminal=(), env=None, commands=None):
        """program: the control program's command line (its name in bin_dir
        first); terminal: options for the terminal; the service and the
        terminal run in work with env. commands: the path of a named pipe
        (made here) that carries the commands (qzheadless -commands)."""
        self.work, self.build = work, program[0]
        self.recording = bool(os.environ.get("SESSION_KEEP"))   # until the session is kept
        self.kept = []             # the blocks read (kind, text), while recording
        self.looks_kept = True     # false in an unkept stretch
        self.timed_from = None     # the first block kept after timed()
        self.pending = collections.deque()   # the kinds of the blocks asked for and not yet read
        self.typed_since = True    # keys typed since the last block read
        self.last_screen = None
        self.serv_log = open(os.path.join(work, "serv.log"), "w")
        self.serv = subprocess.Popen([os.path.join(bin_dir, "qzserv"), "--once"], env=env, cwd=work,
                                     stderr=self.serv_log, start_new_session=True)
        for _ in range(2400):
            if "listening" in open(os.path.join(work, "serv.log")).read():
                break
            time.sleep(0.05)
        argv = [os.path.join(bin_dir, "qzheadless")]
        if commands:
            if os.path.exists(commands):
                os.unlink(commands)
            os.mkfifo(commands)
            argv += ["-commands", commands]
        argv += ["-ack"] + list(terminal) + [os.path.join(bin_dir, program[0])] + list(program[1:])
        self.term = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     env=env, cwd=work, start_new_session=True)
        self.commands = open(commands, "w") if commands else self.term.stdin
        self.out = b""

    def send(self, text, to=None):
        to = to or self.commands
        if to is self.commands:
            for line in text.splitlines():
                word = line.split(" ", 1)[0]
                if word in BLOCK_COMMANDS:
                    self.pending.append(word)
                elif word and not word.startswith("#") and word not in QUIET_COMMANDS:
                    self.typed_since = True
        else:
            self.typed_since = True
        try:
            to.write(text.encode() if to is self.term.stdin else text)
            to.flush()
        except BrokenPipeError:
            rest = self.term.stdout.read().decode(errors="replace")
            raise AssertionError("the terminal ended:\n" + self.out.decode(errors="replace") + rest)

    def typed(self, text):
        """Bytes on the terminal's standard input (with `commands`: the console pipe's keys)."""
        self.send(text, self.term.stdin)

    def read_until(self, done, seconds, what):
        """Reads the terminal's output until done() holds."""
        end = time.time() + seconds
        while not done():
            left = end - time.time()
            if left <= 0 or not select.select([self.term.stdout], [], [], left)[0]:
                raise AssertionError("%s in time:\n%s" % (what, self.out.decode(errors="replace")))
            chunk = os.read(self.term.stdout.fileno(), 65536)
            if not chunk:
                raise AssertionError("the terminal ended:\n" + self.out.decode(errors="replace"))
            self.out += chunk

    def wait_output(self, text, seconds=120):
        """Reads until text (bytes) is in the output not yet taken."""
        self.read_until(lambda: text in self.out, seconds, "no %r" % text)

    def block(self, seconds=BLOCK_WAIT_S):
        """The next block the terminal prints (a screen, attributes or a
        request log, each ended by a line "."), as text."""
        self.read_until(lambda: b"\n.\n" in self.out or self.out.startswith(b".\n"), seconds, "nothing")
        if self.out.startswith(b".\n"):
            self.out = self.out[2:]
            shot = ""
        else:
            shot, self.out = self.out.split(b"\n.\n", 1)
            shot = shot.decode(errors="replace")
        self.keep_block(self.pending.popleft() if self.pending else "block", shot)
        return shot

    def keep_block(self, kind, shot):
        if not self.recording or not self.looks_kept:
            return
        if kind == "screen":
            self.last_screen = shot if self.timed_from is None else TIMED_MARK + "\n" + shot
        polled = kind in LOOKS and not self.typed_since and self.kept and self.kept[-1][0] == kind
        if polled and len(self.kept) != self.timed_from:   # a poll does not reach back over the mark
            self.kept[-1] = (kind, shot)
        else:
            self.kept.append((kind, shot))
        self.typed_since = False

    @contextlib.contextmanager
    def unkept(self):
        """Looks whose outcome depends on the wall clock (a cursor's blink
        phase): the session's record leaves them out."""
        self.looks_kept = False
        try:
            yield
        finally:
            self.looks_kept = True
            self.typed_since = True

    def timed(self):
        """From here on, what the session shows depends on the wall clock."""
        if self.timed_from is None:
            self.timed_from = len(self.kept)

    def screen(self, seconds=BLOCK_WAIT_S):
        """Waits until the program is back at its prompt; the screen's rows."""
        self.send("idle 300\nscreen\n")
        return self.block(seconds)

    def attrs(self):
        """Each row's attributes as two hex digits a cell, rows as lines."""
        self.send("attrs\n")
        return self.block()

    def rows(self, idle=True):
        """The screen's rows: once the program is back at its prompt, or
        (idle False: a popup or the help viewer holds the window) as the
        terminal shows it now."""
        self.send(("idle 300\n" if idle else "") + "screen\n")
        return self.block().split("\n")

    def to_stop(self, text="G"):
        """A command line that lets the program run (G) or breaks it (ESC),
        and the stop that follows: the command line is back before the stop,
        so this waits until the stop's register display stands below the
        line."""
        self.send("type %s\nkey Enter\nidle\n" % text)
        self.stop_below(text)

    def stop_below(self, text):
        """Until a stop's register display stands below the last command
        line `text`."""
        for _ in range(1200):
            rows = self.rows(idle=False)
            at = [i for i, r in enumerate(rows) if r.rstrip() == ">" + text]
            if at and any(r.startswith("PC    :") for r in rows[at[-1] + 1:]):
                self.send("idle\n")
                return
            self.send("pause 50\n")
        raise AssertionError("no stop after " + text)

    def log(self):
        """The requests other than screen requests since the last log, a
        line each."""
        self.send("log\n")
        return self.block().split("\n")

    def end(self, code):
        """EXIT with the code; the control program's exit code."""
        self.send("type EXIT %d\nkey Enter\n" % code)
        self.commands.close()
        if self.commands is not self.term.stdin:
            self.term.stdin.close()
        self.term.wait(120)
        return self.serv.wait(120)

    def kill(self):
        for p in (self.term, self.serv):
            if p.poll() is None:
                try:
                    os.killpg(p.pid, 9)
                except ProcessLookupError:
                    pass
                p.wait()
        self.keep()

    def keep(self):
        """The session's record (keep.sh), once, after its processes have ended."""
        if not self.recording:
            return
        self.recording = False
        rest = self.out + self.term.stdout.read()
        blocks = [shot + "\n.\n" if shot else ".\n" for _, shot in self.kept]
        if self.timed_from is not None:
            blocks.insert(self.timed_from, TIMED_MARK + "\n")
        text = "".join(blocks) + rest.decode(errors="replace")
        name = "%s.%s" % (os.path.splitext(os.path.basename(sys.argv[0]))[0], self.build)
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "term.log"), "w") as f:
                f.write(text)
            args = [name, f.name, os.path.join(self.work, "serv.log")]
            if self.last_screen is not None:
                with open(os.path.join(d, "screen"), "w") as f:
                    f.write(self.last_screen + "\n")
                args.append(f.name)
            subprocess.run(["bash", KEEP_SH] + args, check=False)


def open_session(bin_dir, build, work, options=(), env=None):
    """A session at its first prompt: the control program with its options,
    the terminal's environment with env added."""
    s = Session(bin_dir, work, [build] + list(options), env=dict(os.environ, **(env or {})))
    s.send("wait > 120\n")
    return s


def at_prompt(session):
    """Until the program is at its first prompt."""
    session.send("wait > 120\nidle 300\n")


def run_session(session, work, body, opening=at_prompt):
    """opening(session) (by default until the program is at its prompt),
    body(session), then EXIT 3; on a failure what the terminal and the
    download service printed; the processes end in every case."""
    try:
        opening(session)
        body(session)
        code = session.end(3)
        assert code == 3, "exit code %s" % code
    except BaseException:
        print(session.out.decode(errors="replace"))
        print(open(os.path.join(work, "serv.log")).read())
        raise
    finally:
        session.kill()


def rows_after(rows, command, n=None):
    """The rows (trailing blanks cut) after the last row that shows the
    command line typed at the prompt; n of them, or all."""
    at = max(i for i, r in enumerate(rows) if r.rstrip() == ">" + command)
    return [r.rstrip() for r in rows[at + 1:at + 1 + n if n is not None else len(rows)]]


def keys(*parts):
    """Commands for qzheadless: text is typed, <Name> is a key."""
    lines = []
    for p in parts:
        if p.startswith("<") and p.endswith(">"):
            lines.append("key " + p[1:-1])
        else:
            lines.append("type " + p)
    return "\n".join(lines) + "\n"


def on_sample(run, files=None):
    """The main() of a session script on the sample program (BIN_DIR and
    BUILD on its command line): skipped (exit status 77) when the sample
    is not built; else run(c, bin_dir, build, work) with a Checks c, in a
    temporary folder that holds the sample's files (those named, or all of
    them); the script's exit status."""
    bin_dir, build = os.path.abspath(sys.argv[1]), sys.argv[2]
    sample = os.path.join(bin_dir, "sample")
    if not os.path.exists(os.path.join(sample, "sample.n64")):
        print("skipped: the sample program is not built")
        return 77
    c = Checks()
    with tempfile.TemporaryDirectory() as work:
        for f in files or os.listdir(sample):
            shutil.copy(os.path.join(sample, f), work)
        run(c, bin_dir, build, work)
    return c.report(build)


class Checks:
    """The failures of a test script, each with the screen it saw."""

    def __init__(self):
        self.failures = []

    def check(self, cond, what, rows=None):
        if not cond:
            self.failures.append(what + ("\n" + "\n".join(rows) if rows else ""))
        return cond

    def report(self, build):
        """Prints the failures; the script's exit status."""
        for f in self.failures:
            print("FAILED", f)
        print("%d problems (%s)" % (len(self.failures), build))
        return 1 if self.failures else 0
