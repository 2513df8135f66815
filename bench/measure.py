"""Timed runs of whole processes, and the paired rounds that set a program beside its yardstick.

Every run goes through the small `timed` program built from bench/timed.c: it forks the command,
reaps it with wait4 and reports the wall clock, user and system time and peak memory of that
child alone. A run is headless (standard output to a file, as under cron) or in a pseudo-
terminal of 80 x 25 whose output is read as fast as it comes and counted.
"""

import dataclasses
import fcntl
import os
import pty
import select
import signal
import statistics
import struct
import subprocess
import termios
import time


class BenchError(Exception):
    """A run that went wrong: the bench stops and says why."""


@dataclasses.dataclass
class Run:
    wall: float
    user: float
    system: float
    peak_kb: int
    status: int
    tty_bytes: int = 0
    timed_out: bool = False

    @property
    def cpu(self):
        return self.user + self.system


def HeadlessEnvironment(extra=None):
    # Cron's environment has no terminal: no TERM.
    env = {k: v for k, v in os.environ.items() if k != "TERM"}
    env.update(extra or {})
    return env


def TerminalEnvironment(extra=None):
    env = dict(os.environ, TERM="xterm-256color")
    env.pop("NO_COLOR", None)
    env.update(extra or {})
    return env


class Runner:
    def __init__(self, timed, logs):
        self.timed = timed
        self.logs = logs
        self.result = os.path.join(logs, "result")

    def _Fresh(self):
        if os.path.exists(self.result):
            os.unlink(self.result)

    def _Read(self, tty_bytes=0):
        with open(self.result) as f:
            wall, user, system, peak, status = f.read().split()
        return Run(float(wall), float(user), float(system), int(peak), int(status), tty_bytes)

    def Headless(self, argv, cwd, env=None, stdin=None, stdout=None, timeout=600):
        """One run with standard output (unless named) and error in files beside the logs."""
        out = open(stdout or os.path.join(self.logs, "stdout"), "wb")
        err = open(os.path.join(self.logs, "stderr"), "wb")
        source = open(stdin or os.devnull, "rb")
        self._Fresh()
        with out, err, source:
            child = subprocess.Popen([self.timed, self.result] + argv, cwd=cwd,
                                     env=env or HeadlessEnvironment(), stdin=source, stdout=out,
                                     stderr=err, start_new_session=True)
            try:
                child.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                os.killpg(child.pid, signal.SIGKILL)
                child.wait()
                return Run(timeout, 0, 0, 0, -1, timed_out=True)
        return self._Read()

    def InTerminal(self, argv, cwd, env=None, timeout=600):
        """One run in a fresh pseudo-terminal whose output is read and counted."""
        self._Fresh()
        pid, master = pty.fork()
        if pid == 0:
            try:
                fcntl.ioctl(1, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
                os.chdir(cwd)
                os.execve(self.timed, [self.timed, self.result] + argv,
                          env or TerminalEnvironment())
            finally:
                os._exit(127)
        sent, timed_out = DrainTerminal(master, time.monotonic() + timeout)
        if timed_out:
            os.killpg(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        os.close(master)
        if timed_out:
            return Run(timeout, 0, 0, 0, -1, sent, timed_out=True)
        return self._Read(sent)

    def Log(self):
        """What the last headless run wrote on standard error, for a failure's message."""
        with open(os.path.join(self.logs, "stderr"), "rb") as f:
            return f.read().decode(errors="replace").strip()


def DrainTerminal(master, deadline):
    """Reads the terminal until the last writer closes it; returns (bytes, timed out)."""
    sent = 0
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            return sent, True
        ready, _, _ = select.select([master], [], [], left)
        if not ready:
            continue
        try:
            chunk = os.read(master, 65536)
        except OSError:  # EIO: the session ended
            return sent, False
        if not chunk:
            return sent, False
        sent += len(chunk)


@dataclasses.dataclass
class Contender:
    """One program of a row, run in its QAV directory after that directory is restored."""
    name: str
    argv: list
    qav: object  # a qavdir.QavDir
    terminal: bool = False
    env: dict = None
    stdin: str = None
    stdout: str = None
    codes: tuple = (0,)
    before: object = None  # untimed, after the restore; returns what `after` gets
    after: object = None   # untimed, after the run: stops a holder
    check: object = None   # untimed, after the run: raises BenchError on wrong output
    timeout: float = 600
    warm: bool = True  # run once untimed before the rounds


def RunOnce(runner, c):
    c.qav.Restore()
    state = c.before() if c.before else None
    try:
        if c.terminal:
            run = runner.InTerminal(c.argv, c.qav.path, c.env, c.timeout)
        else:
            run = runner.Headless(c.argv, c.qav.path, c.env, c.stdin, c.stdout, c.timeout)
    finally:
        if c.after:
            c.after(state)
    if not run.timed_out and run.status not in c.codes:
        raise BenchError("%s ended with %d: %s" % (c.name, run.status,
                                                   "" if c.terminal else runner.Log()))
    if c.check and not run.timed_out:
        c.check(c)
    return run


@dataclasses.dataclass
class Pace:
    """How many rounds a row gets: at least `least`, at most `most`, and no new round once the
    row has taken `budget` seconds."""
    least: int = 3
    most: int = 9
    budget: float = 40


def PairedRounds(runner, contenders, pace):
    """Rounds of one run of each contender, the order rotated by one each round (A B, B A, ...),
    each run on freshly restored data. Returns {name: [Run, ...]} in round order."""
    runs = {c.name: [] for c in contenders}
    for c in contenders:  # warm the page cache and the programs' pages, untimed
        if c.warm:
            RunOnce(runner, c)
    start = time.monotonic()
    done = 0
    while done < pace.most and (done < pace.least or time.monotonic() - start < pace.budget):
        turn = done % len(contenders)
        for c in contenders[turn:] + contenders[:turn]:
            runs[c.name].append(RunOnce(runner, c))
        done += 1
    return runs


@dataclasses.dataclass
class Summary:
    median: float
    low: float
    high: float
    cpu: float
    peak_kb: int
    tty_bytes: int
    count: int


def Summarize(runs):
    walls = [r.wall for r in runs]
    return Summary(statistics.median(walls), min(walls), max(walls),
                   statistics.median(r.cpu for r in runs), max(r.peak_kb for r in runs),
                   max(r.tty_bytes for r in runs), len(runs))


@dataclasses.dataclass
class Calls:
    """The system calls of one run, by name, counted by strace -f -c over the whole process tree
    (threads and children included, the timing parent aside)."""
    by_name: dict

    @property
    def total(self):
        return sum(self.by_name.values())

    def Of(self, *names):
        return sum(self.by_name.get(n, 0) for n in names)

    def Text(self):
        return "{:,} calls: {} fsync, {} fdatasync, {} rename".format(
            self.total, self.Of("fsync"), self.Of("fdatasync"),
            self.Of("rename", "renameat", "renameat2"))


def ParseStraceCounts(text):
    """{name: calls} from the table strace -c writes."""
    counts = {}
    for line in text.splitlines():
        fields = line.split()
        if len(fields) < 5 or not fields[0][0].isdigit() or fields[-1] == "total":
            continue
        counts[fields[-1]] = int(fields[3])
    return counts


def CountCalls(runner, c, strace="strace"):
    """One more run of contender `c` on restored data, untimed, under strace -f -c, its output
    checked as in the rounds; its Calls, or None where strace cannot run."""
    table = os.path.join(runner.logs, "strace")
    counted = dataclasses.replace(c, argv=[strace, "-f", "-c", "-o", table, "--"] + c.argv)
    try:
        RunOnce(runner, counted)
    except BenchError:
        if not os.path.exists(table):
            return None
        raise
    with open(table) as f:
        return Calls(ParseStraceCounts(f.read()))


def PairRatio(runs, against):
    """The median of the ratios of runs taken in the same round."""
    return statistics.median(a.wall / b.wall for a, b in zip(runs, against))


def Line(points):
    """Least-squares line through (x, y) points: (intercept, slope)."""
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    mx, my = statistics.fmean(xs), statistics.fmean(ys)
    spread = sum((x - mx) ** 2 for x in xs)
    slope = sum((x - mx) * (y - my) for x, y in points) / spread if spread else 0.0
    return my - slope * mx, slope
