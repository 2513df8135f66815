"""qavcfg's rows: the scripted set-up from an answer file, and the time from a key typed in a
terminal to its echo coming back."""

import fcntl
import os
import pty
import re
import select
import shutil
import signal
import statistics
import struct
import termios
import time

import measure
import report
from measure import BenchError, Contender, Pace
from qavdir import QavDir

# Paths relative to the QAV directory keep every answer within its field.
ANSWERS = b"./\nGAP\n./\nMY GREAT BBS\nJANE SYSOP\n0\nQAVBULL.ANS\nQAVBULL.ASC\n"
FIRST_QUESTION = b"Where Are The QAV Files?"
SCRIPTED_PACE = Pace(least=15, most=41, budget=20)
CFG_LIMIT = 1.10
# The empty PATH of the scripted runs hides strace from the timing program: named whole.
STRACE = shutil.which("strace") or "strace"
# Control sequences, taken out of the terminal's output so that only shown text is left.
CONTROL = re.compile(rb"\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b[@-_]|[\x00-\x1f]")
KEYS = b"ABCDEFGHIJKLMNOPQRSTUVWXYZ"
BACKSPACE = b"\x7f"


def ConfigWritten(c):
    if not os.path.isfile(os.path.join(c.qav.path, "QAV.CFG")):
        raise BenchError("%s wrote no QAV.CFG" % c.name)


def ScriptedRow(bench, qav):
    answers = os.path.join(bench.work, "answers")
    with open(answers, "wb") as f:
        f.write(ANSWERS)
    # An empty PATH: no QAV.CFG elsewhere to be found and asked about.
    env = measure.HeadlessEnvironment({"PATH": ""})
    cfg = Contender("qavcfg < answers", [bench.Program("qavcfg")], qav, stdin=answers, env=env,
                    check=ConfigWritten)
    peer = Contender("same-work set-up < answers", [bench.Peer("same_work_cfg")], qav,
                     stdin=answers, env=env, check=ConfigWritten)
    runs = measure.PairedRounds(bench.runner, [cfg, peer], bench.Paced(SCRIPTED_PACE))
    calls = {c.name: measure.CountCalls(bench.runner, c, STRACE) for c in (cfg, peer)}
    r = bench.report
    r.Section("qavcfg scripted from an answer file, in an empty directory")
    for c in (cfg, peer):
        r.Row(c.name, measure.Summarize(runs[c.name]))
    for c in (cfg, peer):
        r.Calls("%s, one run" % c.name, calls[c.name])
    ratio = measure.PairRatio(runs[cfg.name], runs[peer.name])
    r.Ratio("qavcfg / same-work set-up", ratio)
    beside = ""
    if calls[cfg.name] and calls[peer.name]:
        beside = "calls {:,} / {:,}".format(calls[cfg.name].total, calls[peer.name].total)
    r.Goal("qavcfg scripted / same-work set-up", ratio, CFG_LIMIT, report.Times, beside=beside)


def Settle(master, quiet=0.2, deadline=30):
    """Reads until the terminal has been quiet for `quiet` seconds; returns what came."""
    seen = b""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        if not select.select([master], [], [], quiet)[0]:
            return seen
        seen += os.read(master, 65536)
    raise BenchError("qavcfg never stopped drawing")


def WaitForText(master, text, deadline):
    """Reads until `text` is shown; returns when it came, or None at the deadline."""
    seen = b""
    while True:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([master], [], [], left)[0]:
            return None
        seen += os.read(master, 65536)
        if text in CONTROL.sub(b"", seen):
            return time.perf_counter()


def EchoTimes(master, count):
    times = []
    for i in range(count):
        key = KEYS[i % len(KEYS):][:1]
        sent = time.perf_counter()
        os.write(master, key)
        echoed = WaitForText(master, key, time.monotonic() + 5)
        if echoed is None:
            raise BenchError("qavcfg did not echo %r within 5 s" % key)
        times.append(echoed - sent)
        Settle(master, quiet=0.005)
        os.write(master, BACKSPACE)  # keeps the answer short; untimed
        Settle(master, quiet=0.02)
    return times


def KeyRow(bench, qav):
    qav.Restore()
    pid, master = pty.fork()
    if pid == 0:
        try:
            fcntl.ioctl(1, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            os.chdir(qav.path)
            os.execve(bench.Program("qavcfg"), ["qavcfg"], measure.TerminalEnvironment(
                {"PATH": ""}))
        finally:
            os._exit(127)
    try:
        if WaitForText(master, FIRST_QUESTION, time.monotonic() + 30) is None:
            raise BenchError("qavcfg never asked its first question")
        Settle(master)
        times = EchoTimes(master, bench.keys)
    finally:
        os.kill(pid, signal.SIGTERM)
        measure.DrainTerminal(master, time.monotonic() + 10)
        os.waitpid(pid, 0)
        os.close(master)
    median = statistics.median(times)
    bench.report.Section("key to screen: a key typed at qavcfg's first question, to its echo")
    bench.report.Say("  %-40s %10s  [%s .. %s]  (%d keys)" % (
        "typed key to echoed character", report.Seconds(median), report.Seconds(min(times)),
        report.Seconds(max(times)), len(times)))
    bench.report.Goal("key to screen in a terminal, median", median, 0.001, report.Seconds)


def CfgRows(bench):
    empty = os.path.join(bench.work, "pristine-empty")
    os.makedirs(empty)
    qav = QavDir(os.path.join(bench.work, "cfg"), empty)
    ScriptedRow(bench, qav)
    KeyRow(bench, qav)
