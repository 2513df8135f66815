"""The bulletin creator's rows: qavbull against reading MESSAGES.DAT twice with a plain cat.

qavbull reads MESSAGES.DAT whole once for each of its two bulletins and only measures the
sixteen ad files and reads QAV.CFG, so `cat MESSAGES.DAT MESSAGES.DAT > /dev/null` is the same
reading with nothing else: the bulletins themselves are a few kilobytes."""

import os
import shutil

import measure
import report
from measure import BenchError, Contender
from qavdir import AD_FILES, BULLETIN_CONFIG, MakeMessages, QavDir, Sample

# The door stops at 32,768 messages; a million shows the cost per message with the run's
# fixed cost (start, screen, bulletins) a small part of it.
MESSAGE_COUNTS = (32768, 1000000)


def BulletinsWritten(c):
    for name in ("BULL.ANS", "BULL.BBS"):
        path = os.path.join(c.qav.path, name)
        if not os.path.isfile(path) or os.path.getsize(path) == 0:
            raise BenchError("%s wrote no %s" % (c.name, name))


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
    bull = Contender("qavbull", [bench.Program("qavbull")], qav, check=BulletinsWritten)
    cat = Contender("cat MESSAGES.DAT twice", [bench.Peer("plain_cat"), "MESSAGES.DAT",
                                               "MESSAGES.DAT"], qav, stdout=os.devnull)
    runs = measure.PairedRounds(bench.runner, [bull, cat], bench.pace)
    r = bench.report
    r.Section("qavbull, {:,} messages ({:,} bytes)".format(count, count * 768))
    for c in (bull, cat):
        r.Row(c.name, measure.Summarize(runs[c.name]))
    ratio = measure.PairRatio(runs[bull.name], runs[cat.name])
    r.Ratio("qavbull / cat twice", ratio)
    shutil.rmtree(qav.path)
    return ratio


def BullRows(bench):
    pristine = MakePristine(bench)
    ratios = {count: MessagesRow(bench, pristine, count) for count in MESSAGE_COUNTS}
    bench.report.Goal("qavbull / cat twice at 1,000,000 messages", ratios[1000000], 1.3,
                      report.Times)
    shutil.rmtree(pristine)
