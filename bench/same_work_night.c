/* The yardstick the suite's night is held against: the cheapest night, written from the file
 * layouts alone, that keeps the night's three guarantees: no ad lost on a crash (an ad a door
 * writes late to the old file included), every ad aged once a day, LiveAdCount exact after a
 * kill. Run in the QAV directory; it leaves the bytes the night leaves (qav(5)'s record, the
 * moments aside). Exit 0, 75 when a door kept an ad file open for writing past the wait (that
 * file is left for the next night), or 1 with the failed step on stderr.
 *
 * Each due ad file, in table order: opened read-only under a read lease (a door's open for
 * writing waits for it, and the lease reads as broken), its ads read in 1 MiB blocks and aged
 * into TEMP.DAT (made exclusively, never through a link, owner and mode given only where the new
 * file lacks them), TEMP.DAT synced and held under a write lease (a door that opens the new file
 * waits until any late ads are in), the record written in its next slot with the replacement
 * and the kept old file (one pwrite, one fdatasync), the old file linked to its second name,
 * TEMP.DAT renamed over it. The old file stays under its lease until the disk has been waited
 * on again (the next file's TEMP.DAT synced, or the directory after the last rename), so a door
 * that looked the name up before the rename is caught; no door came, the second name goes. The
 * record leaves each
 * replacement pending, told by the new file's identity, until one directory sync after the last
 * rename settles them all. LiveAdCount comes off once: STATS.DAT is read under a read lease and
 * replaced by .qav.stats.new (synced, under a write lease), the record written before the
 * rename, the directory synced, the record written after. Before all that, the lock and a root
 * run's look of yardstick.h. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "yardstick.h"

enum { kAdSize = 432, kDaysLeftOffset = 413, kLiveAdCountOffset = 2, kStatsSize = 6 };
enum { kBlockAds = (1 << 20) / kAdSize, kBlockBytes = kBlockAds * kAdSize };
/* The record's slot, as qav(5) lays it out. */
enum { kSlotSize = 2048, kFilesAt = 40, kEntrySize = 64, kStatsAt = 40 + 16 * 64, kCrcAt = 2044 };
enum { kReplacing = 1, kKept = 2 };
enum { kStatsReplacing = 1, kStatsInPlace = 4 };
/* How long a door holding a file open for writing is waited for, in 10 ms steps. */
enum { kWaitSteps = 1000 };

static const char* const kAdFiles[16] = {
    "COMMLST.DAT", "EVENTS.DAT",   "FREE.DAT",     "FORSALE.DAT", "PERSONAL.DAT", "HLPWANTD.DAT",
    "MISC.DAT",    "COMPUTER.DAT", "SERVICES.DAT", "L&F.DAT",     "GARAGE.DAT",   "FORRENT.DAT",
    "WANTED.DAT",  "AUTO.DAT",     "FLEA.DAT",     "PETS.DAT"};

static unsigned char ads[kBlockBytes];
static unsigned char survivors[kBlockBytes];
/* The record as its newest slot holds it; the next write goes to the other slot. */
static unsigned char slot[kSlotSize];
static uint64_t sequence;
static int newest_slot;
static int directory, record_fd;
static int64_t now_utc;
static int32_t now_offset;
static uid_t run_uid;
static gid_t run_gid;
static mode_t run_umask;

static void Die(const char* step, const char* name) {
  fprintf(stderr, "same_work_night: %s %s: %s\n", step, name, strerror(errno));
  exit(1);
}

/* A lease wanted must not end the yardstick, as SIGIO would: it looks at its leases itself. */
static void OnLeaseBreak(int signal) { (void)signal; }

/* Little-endian fields of any width, as the door keeps its numbers. */
static uint64_t Get(const unsigned char* at, int width) {
  uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

static void Put(unsigned char* at, int width, uint64_t value) {
  for (int i = 0; i < width; ++i) at[i] = (unsigned char)(value >> (8 * i));
}

static uint32_t Crc32(const unsigned char* bytes, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

static unsigned char* Entry(int index) { return slot + kFilesAt + index * kEntrySize; }
static unsigned char* Stats(void) { return slot + kStatsAt; }

static int GoodSlot(const unsigned char* s) {
  return memcmp(s, "QAVNIGHT", 8) == 0 && Get(s + 8, 4) == 2 && Get(s + 12, 4) == kSlotSize &&
         Get(s + kCrcAt, 4) == Crc32(s, kCrcAt);
}

/* The newer good slot of .qav.night, which the night holds open for its writes. */
static void ReadRecord(void) {
  static unsigned char both[2 * kSlotSize + 1];
  record_fd = openat(directory, ".qav.night", O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (record_fd < 0) Die("open", ".qav.night");
  if (pread(record_fd, both, sizeof both, 0) != 2 * kSlotSize)
    Die("read (not 4096 bytes)", ".qav.night");
  newest_slot = -1;
  for (int i = 0; i < 2; ++i) {
    const unsigned char* s = both + i * kSlotSize;
    if (GoodSlot(s) && (newest_slot < 0 || Get(s + 16, 8) > sequence)) {
      newest_slot = i;
      sequence = Get(s + 16, 8);
    }
  }
  if (newest_slot < 0) {
    errno = EINVAL;
    Die("read (no good slot)", ".qav.night");
  }
  memcpy(slot, both + newest_slot * kSlotSize, kSlotSize);
}

/* The record in place: the slot after the newest, on the disk before the night goes on. */
static void WriteRecord(void) {
  const int next = 1 - newest_slot;
  Put(slot + 16, 8, ++sequence);
  Put(slot + kCrcAt, 4, Crc32(slot, kCrcAt));
  if (pwrite(record_fd, slot, kSlotSize, (off_t)next * kSlotSize) != kSlotSize)
    Die("write", ".qav.night");
  if (fdatasync(record_fd) != 0) Die("fdatasync", ".qav.night");
  newest_slot = next;
}

static int SameFile(const struct stat* st, const unsigned char* identity) {
  return Get(identity, 8) == (uint64_t)st->st_dev && Get(identity + 8, 8) == (uint64_t)st->st_ino;
}

static int LocalDay(int64_t utc) {
  time_t t = (time_t)utc;
  struct tm local;
  localtime_r(&t, &local);
  return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

/* Never aged, or last aged on an earlier local day. */
static int Due(int index) {
  const int64_t aged = (int64_t)Get(Entry(index), 8);
  return aged == 0 || LocalDay(aged) < LocalDay(now_utc);
}

/* An earlier night's replacements, told by the files under the names: a new file that has the
 * name was aged then and owes its drops; one that has not never happened. A kept old file is
 * moved in by the night that kept it or the next; this yardstick stops at one. */
static void SettleEarlierNight(void) {
  const int64_t night = (int64_t)Get(slot + 24, 8);
  for (int i = 0; i < 16; ++i) {
    unsigned char* e = Entry(i);
    uint32_t flags = (uint32_t)Get(e + 12, 4);
    if (flags & kKept) {
      errno = EEXIST;
      Die("an earlier night kept the old file of", kAdFiles[i]);
    }
    if (!(flags & kReplacing)) continue;
    struct stat st;
    if (fstatat(directory, kAdFiles[i], &st, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(&st, e + 16)) {
      Put(e, 8, (uint64_t)night);
      memcpy(e + 8, slot + 32, 4);
      Put(Stats(), 8, Get(Stats(), 8) + Get(e + 32, 4));
    }
    memset(e + 12, 0, kEntrySize - 12);
  }
  uint32_t flags = (uint32_t)Get(Stats() + 8, 4);
  if (flags & kStatsInPlace) {
    errno = EEXIST;
    Die("an earlier night wrote in place", "STATS.DAT");
  }
  if (flags & kStatsReplacing) {
    struct stat st;
    if (fstatat(directory, "STATS.DAT", &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(&st, Stats() + 16))
      Put(Stats(), 8, Get(Stats(), 8) - Get(Stats() + 32, 8));
    memset(Stats() + 8, 0, 64 - 8);
  }
}

static void WriteWhole(int fd, const unsigned char* bytes, size_t size, off_t at,
                       const char* name) {
  while (size > 0) {
    ssize_t written = pwrite(fd, bytes, size, at);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) Die("write", name);
    bytes += written;
    at += written;
    size -= (size_t)written;
  }
}

static void ReadWhole(int fd, unsigned char* bytes, size_t size, off_t at, const char* name) {
  while (size > 0) {
    ssize_t got = pread(fd, bytes, size, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Die("read", name);
    if (got == 0) {
      errno = EIO;
      Die("read (cut short)", name);
    }
    bytes += got;
    at += got;
    size -= (size_t)got;
  }
}

/* A new file under `name` where no entry stands (whatever an interrupted night left goes), the
 * twin of `like` in owner and mode; the calls that give them are made only where needed. */
static int CreateLike(const char* name, const struct stat* like) {
  const mode_t mode = like->st_mode & 07777;
  const int own = like->st_uid == run_uid && like->st_gid == run_gid;
  const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = openat(directory, name, flags, own ? mode & 0777 : 0600);
  if (fd < 0 && errno == EEXIST) {
    if (unlinkat(directory, name, 0) != 0) Die("remove", name);
    fd = openat(directory, name, flags, own ? mode & 0777 : 0600);
  }
  if (fd < 0) Die("create", name);
  if (!own && fchown(fd, like->st_uid, like->st_gid) != 0) Die("fchown", name);
  if ((!own || (mode & ~(0777 & ~run_umask))) && fchmod(fd, mode) != 0) Die("fchmod", name);
  return fd;
}

/* Ages `count` ads of `in` into `out`; returns how many expired. */
static long AgeAds(int in, int out, long count, const char* name) {
  long drops = 0;
  size_t kept = 0;
  off_t read_at = 0, written_at = 0;
  while (count > 0) {
    long want = count < kBlockAds ? count : kBlockAds;
    ReadWhole(in, ads, (size_t)want * kAdSize, read_at, name);
    read_at += (off_t)want * kAdSize;
    for (long i = 0; i < want; ++i) {
      unsigned char* ad = ads + i * kAdSize;
      uint16_t days = (uint16_t)((uint16_t)Get(ad + kDaysLeftOffset, 2) - 1u);
      if ((int16_t)days > 0) {
        Put(ad + kDaysLeftOffset, 2, days);
        memcpy(survivors + kept, ad, kAdSize);
        kept += kAdSize;
        if (kept == kBlockBytes) {
          WriteWhole(out, survivors, kept, written_at, "TEMP.DAT");
          written_at += (off_t)kept;
          kept = 0;
        }
      } else {
        ++drops;
      }
    }
    count -= want;
  }
  WriteWhole(out, survivors, kept, written_at, "TEMP.DAT");
  return drops;
}

/* Takes a lease on `fd`; 0, or -1 when another process holds the file open for writing. */
static int Lease(int fd, int type, const char* name) {
  if (fcntl(fd, F_SETLEASE, type) == 0) return 0;
  if (errno != EAGAIN) Die("lease (the night runs as the files' owner)", name);
  return -1;
}

/* Waits until no process holds `fd`'s file open for writing, under a read lease again. */
static int WaitForWriters(int fd, const char* name) {
  for (int step = 0; step < kWaitSteps; ++step) {
    if (Lease(fd, F_RDLCK, name) == 0) return 0;
    struct timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, NULL);
  }
  return -1;
}

/* A door wrote to the old file late, through an open it began before the rename: once it has
 * let go, its whole ads after `copied` go to the end of the new file, which no door may write
 * until then, each move in the record before and after it (as qav(5) says), and the old file's
 * second name is free to go. */
static void MoveLateAds(int index, int in, int out, off_t copied, off_t at, const char* kept) {
  fcntl(in, F_SETLEASE, F_UNLCK);
  if (WaitForWriters(in, kept) != 0) {
    fprintf(stderr, "same_work_night: a door still writes to %s; it is kept\n", kept);
    exit(75);
  }
  struct stat st;
  if (fstat(in, &st) != 0) Die("fstat", kept);
  const off_t whole = (st.st_size - copied) / kAdSize * kAdSize;
  if (whole == 0) return;
  unsigned char* e = Entry(index);
  Put(e + 48, 8, (uint64_t)at);
  Put(e + 56, 8, (uint64_t)whole);
  WriteRecord();
  for (off_t done = 0; done < whole;) {
    size_t want = whole - done < kBlockBytes ? (size_t)(whole - done) : kBlockBytes;
    ReadWhole(in, ads, want, copied + done, kept);
    WriteWhole(out, ads, want, at + done, kept);
    done += (off_t)want;
  }
  if (fdatasync(out) != 0) Die("fdatasync", kept);
  Put(e + 40, 8, (uint64_t)(copied + whole));
  memset(e + 48, 0, 16);
  WriteRecord();
}

/* Whether a door waits in its open for the lease on `fd`: the kernel tells it as the kind the
 * lease is to become. */
static int DoorCame(int fd) { return fcntl(fd, F_GETLEASE) != F_RDLCK; }

/* The ad file renamed last, its old file still under its lease and its second name: a door
 * that looked the name up just before the rename may yet open the old file. */
static struct {
  int pending, index, in, out;
  off_t copied, at;
  char kept[64];
} renamed;

/* Finishes the ad file renamed last, once the disk has been waited on since its rename: the
 * late ads of a door moved in, then its second name taken away; both leases go with the
 * handles. */
static void FinishRenamed(void) {
  if (!renamed.pending) return;
  renamed.pending = 0;
  if (DoorCame(renamed.in)) {
    /* Late ads go into a file whose name is on the disk. */
    if (fsync(directory) != 0) Die("fsync", "the directory");
    MoveLateAds(renamed.index, renamed.in, renamed.out, renamed.copied, renamed.at, renamed.kept);
  }
  if (unlinkat(directory, renamed.kept, 0) != 0) Die("remove", renamed.kept);
  close(renamed.out);
  close(renamed.in);
}

/* One ad file aged and put in place, pending in the record; its drops in `*drops`. Returns 0,
 * or -1 (nothing changed) when a door holds it open for writing. */
static int AgeAdFile(int index, long* drops) {
  const char* name = kAdFiles[index];
  char proc[32];
  int in = openat(directory, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) Die("open", name);
  if (Lease(in, F_RDLCK, name) != 0) return close(in), -1;
  struct stat st, temp;
  if (fstat(in, &st) != 0) Die("fstat", name);
  if (st.st_size % kAdSize != 0) {
    errno = EINVAL;
    Die("ends inside an ad (a door stopped inside its write):", name);
  }
  int out = CreateLike("TEMP.DAT", &st);
  const off_t copied = st.st_size;
  *drops = AgeAds(in, out, (long)(copied / kAdSize), name);
  if (fsync(out) != 0) Die("fsync", "TEMP.DAT");
  if (fstat(out, &temp) != 0) Die("fstat", "TEMP.DAT");
  if (DoorCame(in) || Lease(out, F_WRLCK, "TEMP.DAT") != 0) {
    /* A door came while the ads were aged: let it in, and age the file again later. */
    close(out);
    unlinkat(directory, "TEMP.DAT", 0);
    return close(in), -1;
  }
  /* TEMP.DAT has just been put on the disk: the file renamed before is finished now. */
  FinishRenamed();
  unsigned char* e = Entry(index);
  Put(slot + 24, 8, (uint64_t)now_utc);
  Put(slot + 32, 4, (uint32_t)now_offset);
  Put(e + 12, 4, kReplacing | kKept);
  Put(e + 16, 8, (uint64_t)temp.st_dev);
  Put(e + 24, 8, (uint64_t)temp.st_ino);
  Put(e + 32, 4, (uint64_t)*drops);
  Put(e + 40, 8, (uint64_t)copied);
  WriteRecord();
  snprintf(renamed.kept, sizeof renamed.kept, ".qav.old.%s", name);
  snprintf(proc, sizeof proc, "/proc/self/fd/%d", in);
  if (linkat(AT_FDCWD, proc, directory, renamed.kept, AT_SYMLINK_FOLLOW) != 0)
    Die("link", renamed.kept);
  if (renameat(directory, "TEMP.DAT", directory, name) != 0) Die("rename TEMP.DAT to", name);
  renamed.pending = 1;
  renamed.index = index;
  renamed.in = in;
  renamed.out = out;
  renamed.copied = copied;
  renamed.at = temp.st_size;
  return 0;
}

/* The record's pending replacements, on the disk with their renames, settled as tonight's. */
static void SettleTonight(const long* drops, const int* aged) {
  for (int i = 0; i < 16; ++i) {
    if (!aged[i]) continue;
    unsigned char* e = Entry(i);
    Put(e, 8, (uint64_t)now_utc);
    Put(e + 8, 4, (uint32_t)now_offset);
    memset(e + 12, 0, kEntrySize - 12);
    Put(Stats(), 8, Get(Stats(), 8) + (uint64_t)drops[i]);
  }
}

/* A door holds STATS.DAT open for writing: LiveAdCount is written where it stands, under the
 * record lock a door that locks takes too, what is read and written in the record first. */
static void LowerInPlace(uint64_t owed) {
  int stats = openat(directory, "STATS.DAT", O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  struct flock range = {.l_type = F_WRLCK, .l_whence = SEEK_SET, .l_len = kStatsSize};
  if (stats < 0 || fcntl(stats, F_OFD_SETLKW, &range) != 0) Die("lock", "STATS.DAT");
  unsigned char* s = Stats();
  ReadWhole(stats, s + 40, kStatsSize, 0, "STATS.DAT");
  memcpy(s + 46, s + 40, kStatsSize);
  Put(s + 48, 2, Get(s + 46 + kLiveAdCountOffset, 2) - owed);
  Put(s + 8, 4, kStatsInPlace);
  Put(s + 32, 8, owed);
  WriteRecord();
  WriteWhole(stats, s + 46, kStatsSize, 0, "STATS.DAT");
  if (fdatasync(stats) != 0) Die("fdatasync", "STATS.DAT");
  memset(s, 0, 64);
  WriteRecord();
  close(stats);
}

/* `owed` off LiveAdCount: STATS.DAT replaced whole, a door's change meanwhile carried over. */
static void LowerLiveAdCount(uint64_t owed) {
  int old = openat(directory, "STATS.DAT", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (old < 0) Die("open", "STATS.DAT");
  if (Lease(old, F_RDLCK, "STATS.DAT") != 0) {
    close(old);
    return LowerInPlace(owed);
  }
  struct stat st, made_st;
  unsigned char read[kStatsSize], lowered[kStatsSize];
  if (fstat(old, &st) != 0) Die("fstat", "STATS.DAT");
  ReadWhole(old, read, kStatsSize, 0, "STATS.DAT");
  memcpy(lowered, read, kStatsSize);
  Put(lowered + kLiveAdCountOffset, 2, Get(read + kLiveAdCountOffset, 2) - owed);
  int made = CreateLike(".qav.stats.new", &st);
  WriteWhole(made, lowered, kStatsSize, 0, ".qav.stats.new");
  if (fsync(made) != 0) Die("fsync", ".qav.stats.new");
  if (fstat(made, &made_st) != 0) Die("fstat", ".qav.stats.new");
  if (Lease(made, F_WRLCK, ".qav.stats.new") != 0) Die("lease", ".qav.stats.new");
  unsigned char* s = Stats();
  Put(s + 8, 4, kStatsReplacing);
  Put(s + 16, 8, (uint64_t)made_st.st_dev);
  Put(s + 24, 8, (uint64_t)made_st.st_ino);
  Put(s + 32, 8, owed);
  memcpy(s + 40, read, kStatsSize);
  WriteRecord();
  if (renameat(directory, ".qav.stats.new", directory, "STATS.DAT") != 0)
    Die("rename .qav.stats.new to", "STATS.DAT");
  if (fsync(directory) != 0) Die("fsync", "the directory");
  if (DoorCame(old)) {
    /* A door raised a counter in the old file: the change is carried into the new one. */
    unsigned char now[kStatsSize];
    fcntl(old, F_SETLEASE, F_UNLCK);
    if (WaitForWriters(old, "STATS.DAT") != 0) Die("wait for the door at", "STATS.DAT");
    ReadWhole(old, now, kStatsSize, 0, "STATS.DAT");
    for (int at = 0; at < kStatsSize; at += 2)
      Put(lowered + at, 2, Get(lowered + at, 2) + Get(now + at, 2) - Get(read + at, 2));
    WriteWhole(made, lowered, kStatsSize, 0, "STATS.DAT");
    if (fdatasync(made) != 0) Die("fdatasync", "STATS.DAT");
  }
  memset(s, 0, 64);
  WriteRecord();
  close(made);
  close(old);
}

int main(void) {
  directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) Die("open", "the directory");
  LookAtWhoControls(directory);
  LockTheDirectory(directory);
  struct sigaction on_break = {.sa_handler = OnLeaseBreak};
  sigaction(SIGIO, &on_break, NULL);
  run_uid = geteuid();
  run_gid = getegid();
  run_umask = umask(0);
  umask(run_umask);
  now_utc = (int64_t)time(NULL);
  struct tm local;
  time_t t = (time_t)now_utc;
  localtime_r(&t, &local);
  now_offset = (int32_t)local.tm_gmtoff;
  ReadRecord();
  SettleEarlierNight();
  long drops[16] = {0};
  int aged[16] = {0}, any = 0, held = 0;
  for (int round = 0; round < kWaitSteps; ++round) {
    held = 0;
    for (int i = 0; i < 16; ++i) {
      if (aged[i] || !Due(i)) continue;
      if (AgeAdFile(i, &drops[i]) == 0) {
        aged[i] = any = 1;
      } else {
        ++held;
      }
    }
    if (held == 0) break;
    struct timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, NULL);
  }
  if (any && fsync(directory) != 0) Die("fsync", "the directory");
  FinishRenamed();
  SettleTonight(drops, aged);
  const uint64_t owed = Get(Stats(), 8);
  if (owed > 0) {
    LowerLiveAdCount(owed);
  } else if (any) {
    WriteRecord();
  }
  if (held > 0) {
    fprintf(stderr, "same_work_night: %d ad files held open for writing were not aged\n", held);
    return 75;
  }
  return 0;
}
