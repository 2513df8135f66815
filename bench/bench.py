"""make bench: the suite's programs beside yardsticks that do the same work, each goal checked.

Usage: bench.py BUILD_DIR PEERS_DIR. Measures the programs in BUILD_DIR/bin, with the peers
built from bench/*.c in PEERS_DIR, in a scratch directory BUILD_DIR/bench-work on the build's
disk. BENCH_QUICK=1 runs fewer rounds and sizes, for a fast look. Exits 1 when a goal is missed
or a run goes wrong (a program fails, or the night's files differ from the same-work night's).
"""

import os
import platform
import shutil
import subprocess
import sys
import time

import bull_rows
import cfg_rows
import held_rows
import measure
import night_rows
from measure import BenchError, Pace
from report import Report


class Bench:
    def __init__(self, build, peers, quick):
        build = os.path.abspath(build)
        self.bin = os.path.join(build, "bin")
        self.peers = os.path.abspath(peers)
        self.work = os.path.join(build, "bench-work")
        self.quick = quick
        self.runner = measure.Runner(self.Peer("timed"), os.path.join(self.work, "logs"))
        self.report = Report()
        # A busy machine moves single runs by a good part: the ratio is the median of many
        # rounds.
        self.pace = Pace(least=2, most=3, budget=5) if quick else Pace(least=11, most=31,
                                                                         budget=60)
        self.sizes = (100, 32767) if quick else (0, 100, 3000, 32767)
        self.keys = 50 if quick else 300
        self.large_peak = None
        self.large_headless_peak = None

    def Program(self, name):
        return os.path.join(self.bin, name)

    def Peer(self, name):
        return os.path.join(self.peers, name)

    def Paced(self, pace):
        """A row's own pace, cut to one round for a quick look."""
        return Pace(least=1, most=1, budget=0) if self.quick else pace


def FileSystemOf(path):
    """The type of the file system that holds `path`, from the kernel's mount table."""
    path = os.path.realpath(path)
    best, kind = "", "?"
    with open("/proc/self/mounts") as mounts:
        for line in mounts:
            fields = line.split()
            point = fields[1].replace("\\040", " ")
            if (path == point or path.startswith(point.rstrip("/") + "/")) and len(point) > len(
                    best):
                best, kind = point, fields[2]
    return kind


def Prepare(bench):
    for program in ("qavmaint", "qavbull", "qavcfg", "qavdata"):
        if not os.access(bench.Program(program), os.X_OK):
            raise BenchError("%s is not built (make first)" % bench.Program(program))
    shutil.rmtree(bench.work, ignore_errors=True)
    os.makedirs(bench.runner.logs)
    kind = FileSystemOf(bench.work)
    if kind in ("tmpfs", "ramfs"):
        raise BenchError("%s is on %s: the nights' syncs would cost nothing there" % (
            bench.work, kind))
    bench.report.Say("qav bench%s: %s on %s, %d processors, load %.2f, kernel %s" % (
        " (quick)" if bench.quick else "", bench.work, kind, os.cpu_count(),
        os.getloadavg()[0], platform.release()))


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    bench = Bench(argv[1], argv[2], os.environ.get("BENCH_QUICK", "") not in ("", "0"))
    started = time.monotonic()
    try:
        Prepare(bench)
        data = night_rows.NightData(bench)
        night_rows.Sizes(bench, data)
        night_rows.UnrelatedFilesRow(bench, data)
        held_rows.HeldRows(bench, data)
        bull_rows.BullRows(bench)
        cfg_rows.CfgRows(bench)
    except (BenchError, OSError, subprocess.CalledProcessError) as error:
        bench.report.Say("bench: %s" % error)
        return 1
    finally:
        shutil.rmtree(bench.work, ignore_errors=True)
    met = bench.report.Table()
    # Under a busy disk the syncs, paid alike by both sides, take a larger share of each run.
    bench.report.Say("(%.0f s; load %.2f at the end)" % (time.monotonic() - started,
                                                         os.getloadavg()[0]))
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
