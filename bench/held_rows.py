"""The night while another process holds ad files open, as a door with a caller in it or a BBS
listing the ads does: one file and all sixteen, read-only and for writing, each against the
same night with nothing held."""

import os
import re
import subprocess

import measure
import report
from measure import BenchError, Contender, Pace
from night_rows import HELD_SIZE, Matching, Reference
from qavdir import AD_FILES, QavDir

# A night that waits for held files is slow by design: a few rounds say enough.
HELD_PACE = Pace(least=3, most=5, budget=60)
ONCE_TIMEOUT = 120


def Holder(bench, qav, mode, names):
    """Before and after steps that start the holder on `names` and stop it again."""
    def Start():
        holder = subprocess.Popen([bench.Peer("holder"), mode] + names, cwd=qav.path,
                                  stdout=subprocess.PIPE)
        if holder.stdout.readline() != b"ready\n":
            holder.kill()
            holder.wait()
            raise BenchError("the holder could not open %s" % " ".join(names))
        return holder

    def Stop(holder):
        holder.terminate()
        holder.wait()
        holder.stdout.close()
    return Start, Stop


def Held(bench, qav, label, mode, names, argv, **options):
    start, stop = Holder(bench, qav, mode, names)
    return Contender(label, argv, qav, before=start, after=stop, warm=False, **options)


def BusyWaitOption(bench):
    """The option that bounds the night's wait for a file held for writing, if it has one."""
    help_text = subprocess.run([bench.Program("qavmaint"), "--help"], capture_output=True,
                               text=True).stdout
    return "--busy-wait=1" if re.search(r"--busy-wait\b", help_text) else None


def ReadOnlyRow(bench, qav, reference):
    night = [bench.Program("qavmaint")]
    free = Contender("nothing held", night, qav, check=Matching(reference))
    one = Held(bench, qav, "one file held read-only", "r", AD_FILES[:1], night,
               check=Matching(reference))
    every = Held(bench, qav, "all 16 held read-only", "r", AD_FILES, night,
                 check=Matching(reference))
    runs = measure.PairedRounds(bench.runner, [free, one, every], bench.Paced(HELD_PACE))
    r = bench.report
    r.Section("the night, 16 x {:,} ads, files held open read-only".format(HELD_SIZE))
    for c in (free, one, every):
        r.Row(c.name, measure.Summarize(runs[c.name]))
    for c in (one, every):
        ratio = measure.PairRatio(runs[c.name], runs[free.name])
        r.Ratio("%s / nothing held" % c.name, ratio)
        r.Goal("night, %s / nothing held" % c.name.replace(" held", ""), ratio, 1.2,
               report.Times)


def ReadWriteRow(bench, qav):
    option = BusyWaitOption(bench)
    night = [bench.Program("qavmaint")]
    r = bench.report
    r.Section("the night, 16 x {:,} ads, files held open for writing".format(HELD_SIZE))
    if option is None:
        # Without a bound on the wait such a night may wait long: one run each, as a figure only.
        for label, names in (("one file held for writing", AD_FILES[:1]),
                             ("all 16 held for writing", AD_FILES)):
            held = Held(bench, qav, label, "w", names, night, codes=(0, 75),
                        timeout=ONCE_TIMEOUT)
            run = measure.RunOnce(bench.runner, held)
            r.Note("%s: %s once, exit %s; not yet meaningful: qavmaint has no --busy-wait" % (
                label, report.Seconds(run.wall), "timed out" if run.timed_out else run.status))
        return
    free = Contender("nothing held", night + [option], qav)
    contenders = [free] + [
        Held(bench, qav, label, "w", names, night + [option], codes=(0, 75))
        for label, names in (("one file held for writing", AD_FILES[:1]),
                             ("all 16 held for writing", AD_FILES))]
    runs = measure.PairedRounds(bench.runner, contenders, bench.Paced(HELD_PACE))
    for c in contenders:
        r.Row("%s, %s" % (c.name, option), measure.Summarize(runs[c.name]))
    for c in contenders[1:]:
        r.Ratio("%s / nothing held" % c.name, measure.PairRatio(runs[c.name], runs[free.name]))


def HeldRows(bench, data):
    qav = QavDir(os.path.join(bench.work, "held"), data.Pristine(HELD_SIZE))
    reference = Reference(bench, qav)
    ReadOnlyRow(bench, qav, reference)
    ReadWriteRow(bench, qav)
