"""The bulletin creator's rows: qavbull against a bulletin creator written from the file layouts
alone (bench/same_work_bull.c): two passes over MESSAGES.DAT, one for each bulletin, the ad
files measured, both bulletins replaced whole and synced as qavbull writes them."""

import os
import re
import shutil

import measure
import report
from measure import BenchError, Contender
from qavdir import AD_FILES, BULLETIN_CONFIG, MakeMessages, QavDir, Sample

# The door stops at 32,768 messages; a million shows the cost per message with the run's
# fixed cost (start, screen, bulletins) a small part of it.
MESSAGE_COUNTS = (32768, 1048576)
BULL_LIMIT = 1.10


# A bulletin's row of counts: the ads, then the messages, each after its cursor move and
# rendition.
COUNTS = re.compile(rb"\x1b\[8C(?:\x1b\[[0-9;]*m)*(\d+)\x1b\[20C(?:\x1b\[[0-9;]*m)*(\d+)\r\n")


def BulletinCounts(c):
    """The sixteen rows of counts of both bulletins a contender wrote."""
    counts = []
    for name in ("BULL.ANS", "BULL.BBS"):
        path = os.path.join(c.qav.path, name)
        if not os.path.isfile(path):
            raise BenchError("%s wrote no %s" % (c.name, name))
        with open(path, "rb") as f:
            rows = COUNTS.findall(f.read())
        if len(rows) != 16:
            raise BenchError("%s wrote %d rows of counts in %s" % (c.name, len(rows), name))
        counts.append(rows)
    return counts


def SameCounts(reference):
    def Check(c):
        if BulletinCounts(c) != reference:
            raise BenchError("%s and the same-work bulletins count otherwise" % c.name)
    return Check


def MakePristine(bench):
    path = os.path.join(bench.work, "pristine-bull")
    os.makedirs(path)
    with open(os.path.join(path, "QAV.CFG"), "wb") as f:
        f.write(BULLETIN_CONFIG)
    for seed, name in enumerate(AD_FILES, start=1):
        Sample(bench.Program("qavdata"), "ads", os.path.join(path, name), 100, "mix", "--seed",
               seed)
    Sample(bench.Program("qavdata"), "stats", os.path.join(path, "STATS.DAT"), 0)
    return path


def MessagesRow(bench, pristine, count):
    qav = QavDir(os.path.join(bench.work, "bull"), pristine)
    MakeMessages(bench.Program("qavdata"), os.path.join(qav.path, "MESSAGES.DAT"), count)
    qav.Keep("MESSAGES.DAT")
    peer = Contender("same-work bulletins", [bench.Peer("same_work_bull")], qav)
    measure.RunOnce(bench.runner, peer)
    peer.check = SameCounts(BulletinCounts(peer))
    bull = Contender("qavbull", [bench.Program("qavbull")], qav, check=peer.check)
    runs = measure.PairedRounds(bench.runner, [bull, peer], bench.pace)
    calls = {c.name: measure.CountCalls(bench.runner, c) for c in (bull, peer)}
    r = bench.report
    r.Section("qavbull, {:,} messages ({:,} bytes)".format(count, count * 768))
    for c in (bull, peer):
        r.Row(c.name, measure.Summarize(runs[c.name]))
    for c in (bull, peer):
        r.Calls("%s, one run" % c.name, calls[c.name])
    ratio = measure.PairRatio(runs[bull.name], runs[peer.name])
    r.Ratio("qavbull / same-work bulletins", ratio)
    beside = ""
    if calls[bull.name] and calls[peer.name]:
        beside = "calls {:,} / {:,}".format(calls[bull.name].total, calls[peer.name].total)
    r.Goal("qavbull / same-work at {:,} messages".format(count), ratio, BULL_LIMIT,
           report.Times, beside=beside)
    shutil.rmtree(qav.path)


def BullRows(bench):
    pristine = MakePristine(bench)
    for count in MESSAGE_COUNTS:
        MessagesRow(bench, pristine, count)
    shutil.rmtree(pristine)
