"""What make bench prints: each row as it is measured, and the goals in one table at the end."""

import dataclasses
import sys


def Seconds(value):
    if value >= 1:
        return "%.3f s" % value
    return ("%.1f ms" if value >= 0.01 else "%.3f ms") % (value * 1000)


def Times(value):
    return "%.2f x" % value


def Bytes(value):
    return "{:,} bytes".format(int(value))


def Kib(value):
    return "{:,} KiB".format(int(value))


@dataclasses.dataclass
class Goal:
    what: str
    value: float
    limit: float
    shown: object  # formats value and limit
    strict: bool = False  # below the limit, not at it
    beside: str = ""  # what the table shows after the verdict: the system calls of both sides

    @property
    def met(self):
        return self.value < self.limit if self.strict else self.value <= self.limit

    def Verdict(self):
        if self.met:
            return "ok"
        if self.limit > 0:
            return "MISSED by %.0f %%" % ((self.value / self.limit - 1) * 100)
        return "MISSED"


class Report:
    def __init__(self, out=sys.stdout):
        self.out = out
        self.goals = []
        self.notes = []

    def Say(self, text=""):
        print(text, file=self.out, flush=True)

    def Section(self, title):
        self.Say()
        self.Say("== " + title)

    def Row(self, label, s, extra=""):
        """A contender's runs: median with min and max, median user+system, peak memory."""
        self.Say("  %-40s %10s  [%s .. %s]  cpu %s  peak %s  (%d runs)%s" % (
            label, Seconds(s.median), Seconds(s.low), Seconds(s.high), Seconds(s.cpu),
            Kib(s.peak_kb), s.count, "  " + extra if extra else ""))

    def Ratio(self, label, value):
        self.Say("  %-40s %10s  (median of the rounds' ratios)" % (label, Times(value)))

    def Note(self, text):
        """A finding the goals table repeats under it (a row that is not yet meaningful)."""
        self.Say("  " + text)
        self.notes.append(text)

    def Goal(self, what, value, limit, shown, strict=False, beside=""):
        self.goals.append(Goal(what, value, limit, shown, strict, beside))

    def Calls(self, label, calls):
        """A contender's system calls, or a word that they could not be counted."""
        self.Say("  %-40s %s" % (label, calls.Text() if calls else "(strace not there: not counted)"))

    def Table(self):
        """Prints the goals; True when every one is met."""
        self.Section("goals")
        width = max(len(g.what) for g in self.goals) if self.goals else 10
        for g in self.goals:
            self.Say(("  %-*s  %14s  %s %-14s  %-16s %s" % (
                width, g.what, g.shown(g.value), "<" if g.strict else "<=", g.shown(g.limit),
                g.Verdict(), g.beside)).rstrip())
        for note in self.notes:
            self.Say("  note: " + note)
        missed = [g for g in self.goals if not g.met]
        self.Say()
        self.Say("%d of %d goals met" % (len(self.goals) - len(missed), len(self.goals)))
        return not missed
