"""The bench's own arithmetic and bookkeeping, checked before it measures (bench/run): a slip
here would print ok for a missed goal, or time programs on data an earlier run had changed."""

import os
import tempfile
import unittest

import measure
import night_record
import report
from measure import BenchError, Contender, Pace, Run
from qavdir import QavDir, SameFiles


class FakeRunner:
    """Records which contender ran, in order, and gives each run the wall time it is told."""

    def __init__(self, walls=None):
        self.order = []
        self.walls = walls or {}

    def Headless(self, argv, *unused):
        self.order.append(argv[0])
        return Run(self.walls.get(argv[0], 1.0), 0, 0, 0, 0)


class StillData:
    path = "."

    def Restore(self):
        pass


def Contenders(names):
    return [Contender(n, [n], StillData()) for n in names]


class Arithmetic(unittest.TestCase):
    def test_ratios_are_taken_round_by_round(self):
        def Runs(walls):
            return [Run(w, 0, 0, 0, 0) for w in walls]
        # Round by round 2, 3, 1: median 2. The ratio of the medians would be 6 / 2 = 3.
        self.assertEqual(measure.PairRatio(Runs([2, 6, 10]), Runs([1, 2, 10])), 2)

    def test_line_through_the_sizes(self):
        fixed, per_ad = measure.Line([(0, 2.0), (10, 32.0), (100, 302.0)])
        self.assertAlmostEqual(fixed, 2.0)
        self.assertAlmostEqual(per_ad, 3.0)

    def test_goal_verdicts(self):
        cases = [  # value, limit, strict, met
            (1.10, 1.10, False, True), (1.11, 1.10, False, False), (0.9, 1.10, False, True),
            (16384, 16384, True, False), (16383, 16384, True, True)]
        for value, limit, strict, met in cases:
            with self.subTest(value=value, limit=limit, strict=strict):
                goal = report.Goal("g", value, limit, str, strict)
                self.assertEqual(goal.met, met)
                self.assertEqual(goal.Verdict() == "ok", met)

    def test_a_missed_goal_says_by_how_much(self):
        self.assertEqual(report.Goal("g", 1.43, 1.10, str).Verdict(), "MISSED by 30 %")


class Rounds(unittest.TestCase):
    def test_order_rotates_each_round_after_one_warm_run_each(self):
        cases = [
            (["A", "B"], "AB" + "AB" "BA" "AB"),
            (["A", "B", "C"], "ABC" + "ABC" "BCA" "CAB"),
        ]
        for names, order in cases:
            with self.subTest(names=names):
                runner = FakeRunner()
                runs = measure.PairedRounds(runner, Contenders(names), Pace(3, 3, 0))
                self.assertEqual("".join(runner.order), order)
                self.assertEqual({n: len(r) for n, r in runs.items()}, {n: 3 for n in names})

    def test_rounds_stop_at_least_when_the_budget_is_spent_and_at_most_otherwise(self):
        for pace, count in ((Pace(2, 5, 0), 2), (Pace(2, 5, 1000), 5)):
            with self.subTest(pace=pace):
                runs = measure.PairedRounds(FakeRunner(), Contenders(["A", "B"]), pace)
                self.assertEqual(len(runs["A"]), count)

    def test_a_wrong_exit_code_stops_the_bench(self):
        class Failing(FakeRunner):
            def Headless(self, argv, *unused):
                return Run(1.0, 0, 0, 0, 2)

            def Log(self):
                return "Runtime error 002"
        with self.assertRaises(BenchError):
            measure.RunOnce(Failing(), Contenders(["A"])[0])


class Data(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.pristine = os.path.join(self.temp.name, "pristine")
        os.makedirs(self.pristine)
        self.Write(self.pristine, "COMMLST.DAT", b"old ads")

    def tearDown(self):
        self.temp.cleanup()

    def Write(self, directory, name, data):
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)

    def test_restore_puts_back_the_pristine_files_and_removes_what_a_run_left(self):
        qav = QavDir(os.path.join(self.temp.name, "qav"), self.pristine)
        self.Write(qav.path, "upload.zip", b"")
        qav.Keep("upload.zip")
        qav.Restore()
        self.Write(qav.path, "COMMLST.DAT", b"aged ads")
        self.Write(qav.path, "TEMP.DAT", b"left over")
        qav.Restore()
        self.assertEqual(sorted(os.listdir(qav.path)), ["COMMLST.DAT", "upload.zip"])
        with open(os.path.join(qav.path, "COMMLST.DAT"), "rb") as f:
            self.assertEqual(f.read(), b"old ads")

    def test_a_kept_file_that_a_run_changed_stops_the_bench(self):
        qav = QavDir(os.path.join(self.temp.name, "qav"), self.pristine)
        self.Write(qav.path, "MESSAGES.DAT", b"messages")
        qav.Keep("MESSAGES.DAT")
        self.Write(qav.path, "MESSAGES.DAT", b"messages and more")
        with self.assertRaises(BenchError):
            qav.Restore()

    def test_same_files_names_the_first_difference(self):
        expected = {"A.DAT": (0o644, 0, 0, "1"), "B.DAT": (0o644, 0, 0, "2")}
        cases = [
            ("the same", dict(expected), None),
            ("a file missing", {"A.DAT": expected["A.DAT"]}, "B.DAT is missing"),
            ("a file more", dict(expected, **{"TEMP.DAT": (0o600, 0, 0, "3")}),
             "TEMP.DAT is not expected"),
            ("other bytes", dict(expected, **{"A.DAT": (0o644, 0, 0, "9")}), "A.DAT differs"),
            ("another mode", dict(expected, **{"B.DAT": (0o600, 0, 0, "2")}), "B.DAT differs"),
        ]
        for name, found, error in cases:
            with self.subTest(name):
                if error is None:
                    SameFiles("qavmaint", expected, found)
                else:
                    with self.assertRaisesRegex(BenchError, error):
                        SameFiles("qavmaint", expected, found)


    def test_the_night_records_moments_and_sequence_alone_are_left_out(self):
        qav = QavDir(os.path.join(self.temp.name, "qav"), self.pristine)
        night = (1798170902, 3600)
        self.Write(qav.path, ".qav.night", night_record.Record(night))
        first = qav.Snapshot()
        cases = [  # what the record holds instead, and whether it says the same
            ("other moments", night_record.Record((night[0] + 117, night[1])), True),
            ("a later sequence, the slots swapped",
             night_record.Slot(7, night, [night] * 16) + night_record.Slot(8, night, [night] * 16),
             True),
            ("a file never aged", night_record.Slot(3, night, [(0, 0)] + [night] * 15) * 2,
             False),
            ("a torn newer slot over an older one that never aged a file",
             night_record.Slot(9, night, [night] * 16)[:-1] + b"\0" +
             night_record.Slot(8, night, [(0, 0)] * 16), False),
            ("a record of another form", b"# text\nCOMMLST.DAT aged=2026-12-24T04:15:02\n",
             False),
        ]
        for name, record, same in cases:
            with self.subTest(name):
                self.Write(qav.path, ".qav.night", record)
                if same:
                    SameFiles("qavmaint", first, qav.Snapshot())
                else:
                    with self.assertRaisesRegex(BenchError, ".qav.night differs"):
                        SameFiles("qavmaint", first, qav.Snapshot())
        self.Write(qav.path, "COMMLST.DAT", night_record.Record(night))
        before = qav.Snapshot()
        self.Write(qav.path, "COMMLST.DAT", night_record.Record((night[0] + 117, night[1])))
        with self.assertRaisesRegex(BenchError, "COMMLST.DAT differs"):
            SameFiles("qavmaint", before, qav.Snapshot())


class Counting(unittest.TestCase):
    def test_strace_tables_are_read_by_name_and_summed(self):
        table = """% time     seconds  usecs/call     calls    errors syscall
------ ----------- ----------- --------- --------- ----------------
 26.57    0.001603          84        19           fsync
 13.00    0.000784          21        37         2 close
  4.94    0.000298          17        17           renameat
  0.00    0.000000           0         1         1 access
------ ----------- ----------- --------- --------- ----------------
100.00    0.006032          18        74         3 total
"""
        calls = measure.Calls(measure.ParseStraceCounts(table))
        self.assertEqual(calls.by_name, {"fsync": 19, "close": 37, "renameat": 17, "access": 1})
        self.assertEqual(calls.total, 74)
        self.assertEqual(calls.Text(), "74 calls: 19 fsync, 0 fdatasync, 17 rename")


if __name__ == "__main__":
    unittest.main()
