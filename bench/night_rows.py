"""The night's rows: qavmaint against the cheapest night that keeps its guarantees (bench/
same_work_night.c) and against a durable copy of its output, at each size, each with the system
calls of one run; in a terminal against headless; with twenty thousand unrelated files in the
directory; with ad files held open by another process."""

import os
import shutil

import measure
import report
from measure import Contender
from qavdir import AD_FILES, MakeNight, QavDir, SameFiles

LARGEST = 32767
# The night at most this many times the same-work night, at every size.
NIGHT_LIMIT = 1.10
UNRELATED_FILES = 20000
# Ads per file where files are held open or the directory is crowded: what those rows show is
# a wait or a directory read, not the ads.
HELD_SIZE = 1000


class NightData:
    """One pristine night per size, made on first use."""

    def __init__(self, bench):
        self.bench = bench
        self.made = {}

    def Pristine(self, ads):
        if ads not in self.made:
            path = os.path.join(self.bench.work, "pristine-%d" % ads)
            MakeNight(self.bench.Program("qavdata"), path, ads)
            self.made[ads] = path
        return self.made[ads]

    def Drop(self, ads):
        shutil.rmtree(self.made.pop(ads))


def Reference(bench, qav):
    """The files the same-work night leaves, which every night run must match byte for byte."""
    peer = Contender("same-work night", [bench.Peer("same_work_night")], qav)
    measure.RunOnce(bench.runner, peer)
    return qav.Snapshot()


def Matching(reference, names=None):
    def Check(c):
        found = c.qav.Snapshot(names)
        SameFiles(c.name, {n: v for n, v in reference.items() if names is None or n in names},
                  found)
    return Check


def SizeRow(bench, data, ads):
    """qavmaint, the same-work night and the durable copy at `ads` ads per file; the goal of the
    size, with the system calls of the night and its peer beside it."""
    qav = QavDir(os.path.join(bench.work, "night"), data.Pristine(ads))
    reference = Reference(bench, qav)
    survivors = os.path.join(bench.work, "survivors")
    shutil.rmtree(survivors, ignore_errors=True)
    os.makedirs(survivors)
    for name in AD_FILES:
        shutil.copy2(os.path.join(qav.path, name), survivors)
    night = Contender("qavmaint", [bench.Program("qavmaint")], qav, check=Matching(reference))
    peer = Contender("same-work night", [bench.Peer("same_work_night")], qav,
                     check=Matching(reference))
    copy = Contender("durable copy", [bench.Peer("durable_copy"), survivors], qav,
                     check=Matching(reference, set(AD_FILES)))
    runs = measure.PairedRounds(bench.runner, [night, peer, copy], bench.pace)
    calls = {c.name: measure.CountCalls(bench.runner, c) for c in (night, peer)}
    r = bench.report
    r.Section("the night, 16 x {:,} ads, headless".format(ads))
    for c in (night, peer, copy):
        r.Row(c.name, measure.Summarize(runs[c.name]))
    for c in (night, peer):
        r.Calls("%s, one run" % c.name, calls[c.name])
    ratio = measure.PairRatio(runs["qavmaint"], runs[peer.name])
    r.Ratio("qavmaint / same-work night", ratio)
    r.Ratio("qavmaint / durable copy", measure.PairRatio(runs["qavmaint"], runs[copy.name]))
    beside = ""
    if calls[night.name] and calls[peer.name]:
        beside = "calls {:,} / {:,}".format(calls[night.name].total, calls[peer.name].total)
    r.Goal("night / same-work night at {:,} ads".format(ads), ratio, NIGHT_LIMIT, report.Times,
           beside=beside)
    return runs


def Growth(bench, by_size):
    """Fixed cost plus cost per ad of each contender, a least-squares line over the sizes."""
    r = bench.report
    r.Section("growth over %s ads per file" % ", ".join("{:,}".format(a) for a in by_size))
    for name in ("qavmaint", "same-work night", "durable copy"):
        points = [(16 * ads, measure.Summarize(runs[name]).median)
                  for ads, runs in by_size.items()]
        fixed, per_ad = measure.Line(points)
        r.Say("  %-40s %10s + %.3f us per ad" % (name, report.Seconds(fixed), per_ad * 1e6))


def Sizes(bench, data):
    by_size = {}
    for ads in bench.sizes:
        by_size[ads] = SizeRow(bench, data, ads)
        if ads not in (LARGEST, HELD_SIZE):
            data.Drop(ads)
    if len(by_size) > 1:
        Growth(bench, by_size)
    if LARGEST in by_size:
        TerminalRow(bench, data, by_size[LARGEST])
        PeakFlat(bench, by_size)
        data.Drop(LARGEST)


def TerminalRow(bench, data, size_runs):
    """The night in a pseudo-terminal whose output is read, against the same night headless;
    the bytes it sends, and its peak memory beside the headless one at small and large data."""
    qav = QavDir(os.path.join(bench.work, "night"), data.Pristine(LARGEST))
    reference = Reference(bench, qav)
    shown = Contender("qavmaint in a terminal", [bench.Program("qavmaint")], qav, terminal=True,
                      check=Matching(reference))
    headless = Contender("qavmaint headless", [bench.Program("qavmaint")], qav,
                         check=Matching(reference))
    runs = measure.PairedRounds(bench.runner, [shown, headless], bench.pace)
    r = bench.report
    r.Section("the night, 16 x {:,} ads, in a terminal".format(LARGEST))
    terminal = measure.Summarize(runs[shown.name])
    r.Row(shown.name, terminal, "sent %s" % report.Bytes(terminal.tty_bytes))
    r.Row(headless.name, measure.Summarize(runs[headless.name]))
    ratio = measure.PairRatio(runs[shown.name], runs[headless.name])
    r.Ratio("terminal / headless", ratio)
    r.Goal("night in a terminal / headless", ratio, 1.1, report.Times)
    r.Goal("bytes sent to the terminal", terminal.tty_bytes, 16 * 1024, report.Bytes, strict=True)
    large = max(measure.Summarize(runs[shown.name]).peak_kb,
                measure.Summarize(size_runs["qavmaint"]).peak_kb)
    r.Goal("peak memory at {:,} ads".format(LARGEST), large, 4096, report.Kib, strict=True)
    bench.large_peak = large
    # Growth compares like with like: the terminal's own memory (its thread, its terminfo entry)
    # is there at any size.
    bench.large_headless_peak = measure.Summarize(size_runs["qavmaint"]).peak_kb


def PeakFlat(bench, by_size):
    """Peak memory must not grow with the data: the largest headless night beside one of 100."""
    if 100 not in by_size or bench.large_headless_peak is None:
        return
    small = measure.Summarize(by_size[100]["qavmaint"]).peak_kb
    bench.report.Say("  peak memory headless at 100 ads %s, at {:,} ads %s".format(LARGEST) % (
        report.Kib(small), report.Kib(bench.large_headless_peak)))
    bench.report.Goal("peak memory growth, 100 to {:,} ads".format(LARGEST),
                      max(0, bench.large_headless_peak - small), 256, report.Kib, strict=True)


def UnrelatedFilesRow(bench, data):
    """The night with twenty thousand other files in the QAV directory (a BBS's uploads, say)
    against the same night in a directory of its own files only."""
    pristine = data.Pristine(HELD_SIZE)
    crowded = QavDir(os.path.join(bench.work, "crowded"), pristine)
    for i in range(UNRELATED_FILES):
        name = "upload%05d.zip" % i
        open(os.path.join(crowded.path, name), "wb").close()
        crowded.Keep(name)
    plain = QavDir(os.path.join(bench.work, "plain"), pristine)
    reference = Reference(bench, plain)
    runs = measure.PairedRounds(bench.runner, [
        Contender("with 20,000 other files", [bench.Program("qavmaint")], crowded,
                  check=Matching(reference)),
        Contender("its own files only", [bench.Program("qavmaint")], plain,
                  check=Matching(reference)),
    ], bench.pace)
    r = bench.report
    r.Section("the night, 16 x {:,} ads, among {:,} unrelated files".format(HELD_SIZE,
                                                                           UNRELATED_FILES))
    for name, rows in runs.items():
        r.Row(name, measure.Summarize(rows))
    ratio = measure.PairRatio(runs["with 20,000 other files"], runs["its own files only"])
    r.Ratio("with them / without", ratio)
    r.Goal("night among 20,000 files / without", ratio, 1.2, report.Times)
    shutil.rmtree(crowded.path)
