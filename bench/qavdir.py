"""QAV directories for the bench: sample data made once with qavdata, a pristine copy of it, and
the scratch directory restored from that copy before every timed run.

A scratch directory holds two kinds of file. Copied files (the ad files, STATS.DAT, QAV.CFG)
are the ones the programs change: each restore removes whatever the last run left and copies
them afresh, then syncs, so no run pays for the write-back of the one before. Kept files
(MESSAGES.DAT of a million messages, twenty thousand unrelated files) only sit there: they are
made once in the scratch directory itself, and each restore checks that no run changed them.
"""

import hashlib
import os
import shutil
import subprocess
import time

import night_record
from measure import BenchError

AD_FILES = ["COMMLST.DAT", "EVENTS.DAT", "FREE.DAT", "FORSALE.DAT", "PERSONAL.DAT",
            "HLPWANTD.DAT", "MISC.DAT", "COMPUTER.DAT", "SERVICES.DAT", "L&F.DAT", "GARAGE.DAT",
            "FORRENT.DAT", "WANTED.DAT", "AUTO.DAT", "FLEA.DAT", "PETS.DAT"]
MESSAGE_KEYS = ["COMMERCIAL LISTING", "ANNOUNCEMENTS", "FREE ITEMS", "FOR SALE", "PERSONAL",
                "HELP WANTED", "MISCELLANEOUS", "COMPUTERS & STUFF", "SERVICES OFFERED",
                "LOST & FOUND", "GARAGE SALES", "FOR RENT", "WANTED", "AUTOMOTIVE",
                "FLEA MARKETS", "PETS & ANIMALS"]
# The suite's own lock file, which each run makes when missing: no file of the door's, so no
# yardstick makes it and no comparison of the files a night leaves counts it.
LOCK_FILE = ".qav.lock"
# Both bulletins, beside the data: qavbull reads MESSAGES.DAT once for each.
BULLETIN_CONFIG = b"PCB\r\nC:\\PCB\\\r\nTHE BBS\r\nSYSOP\r\n0\r\nBULL.ANS\r\nBULL.BBS\r\n"


def MakeNight(qavdata, path, ads_per_file):
    """A QAV directory as qavcfg provisions it: sixteen ad files of `ads_per_file` ads with
    random door bytes, about half of them expiring tonight, STATS.DAT, an empty MESSAGES.DAT
    and QAV.CFG, and the night record of last night. (A root run looks at every one of the
    door's files, and looks for a missing one in the directory's listing; the very first night,
    with no record yet, sweeps the directory for a killed run's hidden record: a directory
    without them would time those instead of a night like every other.)"""
    os.makedirs(path)
    for seed, name in enumerate(AD_FILES, start=1):
        Sample(qavdata, "ads", os.path.join(path, name), ads_per_file, "mix", "--seed", seed)
    Sample(qavdata, "stats", os.path.join(path, "STATS.DAT"), 30000)
    open(os.path.join(path, "MESSAGES.DAT"), "wb").close()
    with open(os.path.join(path, "QAV.CFG"), "wb") as f:
        f.write(BULLETIN_CONFIG)
    # Yesterday at 04:15 local time, as an instant with the zone's offset then.
    yesterday = time.localtime(time.time() - 86400)
    last_night = time.mktime(yesterday[:3] + (4, 15, 0, 0, 0, -1))
    offset = time.localtime(last_night).tm_gmtoff
    record = os.path.join(path, NIGHT_RECORD)
    with open(record, "wb") as f:
        f.write(night_record.Record((int(last_night), offset)))
    # The night's own file, which it keeps to itself.
    os.chmod(record, 0o600)


def MakeMessages(qavdata, path, count):
    """MESSAGES.DAT of `count` messages spread evenly over the sixteen categories."""
    for i, key in enumerate(MESSAGE_KEYS):
        share = count // 16 + (1 if i < count % 16 else 0)
        Sample(qavdata, "messages", path, share, key)


def Sample(qavdata, *args):
    subprocess.run([qavdata] + [str(a) for a in args], check=True, stdout=subprocess.DEVNULL)


# The night record keeps the moment each ad file was aged: two runs a few seconds apart write
# other times into the same record. It is compared by what it says (night_record.Meaning).
NIGHT_RECORD = ".qav.night"


def Digest(path, name):
    with open(path, "rb") as f:
        if name != NIGHT_RECORD:
            return hashlib.file_digest(f, "sha256").hexdigest()
        return hashlib.sha256(night_record.Meaning(f.read())).hexdigest()


def Fingerprint(path):
    st = os.lstat(path)
    return (st.st_ino, st.st_size, st.st_mtime_ns, st.st_mode)


class QavDir:
    """A scratch QAV directory at `path`, restored from the files of `pristine`."""

    def __init__(self, path, pristine):
        self.path = path
        self.pristine = pristine
        self.copied = sorted(os.listdir(pristine))
        self.kept = {}
        os.makedirs(path, exist_ok=True)

    def Keep(self, name):
        """Takes a file already made in the scratch directory as one that no run changes."""
        self.kept[name] = Fingerprint(os.path.join(self.path, name))

    def Restore(self):
        for name in os.listdir(self.path):
            if name not in self.kept:
                Remove(os.path.join(self.path, name))
        for name in self.copied:
            shutil.copy2(os.path.join(self.pristine, name), os.path.join(self.path, name))
        for name, seen in self.kept.items():
            if Fingerprint(os.path.join(self.path, name)) != seen:
                raise BenchError("%s in %s was changed by a run" % (name, self.path))
        os.sync()

    def Snapshot(self, names=None):
        """{name: (mode, owner, group, sha256)} of every file but the kept ones and the lock
        file (the night record's times aside)."""
        found = {}
        for name in sorted(os.listdir(self.path)):
            if name in self.kept or name == LOCK_FILE or (names is not None and name not in names):
                continue
            full = os.path.join(self.path, name)
            st = os.lstat(full)
            found[name] = (st.st_mode, st.st_uid, st.st_gid, Digest(full, name))
        return found


def Remove(path):
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path)
    else:
        os.unlink(path)


def SameFiles(name, expected, found):
    """Raises BenchError naming the first file that differs."""
    for file in sorted(set(expected) | set(found)):
        if expected.get(file) != found.get(file):
            what = ("is missing" if file not in found else "is not expected"
                    if file not in expected else "differs")
            raise BenchError("%s and the same-work night leave different files: %s %s" % (
                name, file, what))
