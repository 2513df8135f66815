/* The night's work and nothing else, written from the file layouts: the yardstick the suite's
 * night is held against. For each of the sixteen ad files in table order it reads the ads in
 * 1 MiB blocks, ages each one, writes the survivors to TEMP.DAT (made exclusively, never through
 * a link, with the ad file's owner and mode) and syncs it; locks STATS.DAT's six bytes when the
 * file drops ads; writes the night record (.qav.night) anew with the file's replacement in it,
 * synced, renamed into place and the directory synced; renames TEMP.DAT over the ad file, syncs
 * the directory, and lowers LiveAdCount by the file's drops, synced, before it lets the lock go.
 * At the end the record is written once more with every file aged. Run in the QAV directory; it
 * leaves the same bytes the night does (the record's times aside). Exit 0, or 1 with the failed
 * step on stderr. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { kAdSize = 432, kDaysLeftOffset = 413, kLiveAdCountOffset = 2, kStatsSize = 6 };
/* The whole ads that fit in 1 MiB. */
enum { kBlockAds = (1 << 20) / kAdSize, kBlockBytes = kBlockAds * kAdSize };

static const char* const kAdFiles[16] = {
    "COMMLST.DAT", "EVENTS.DAT",   "FREE.DAT",     "FORSALE.DAT", "PERSONAL.DAT", "HLPWANTD.DAT",
    "MISC.DAT",    "COMPUTER.DAT", "SERVICES.DAT", "L&F.DAT",     "GARAGE.DAT",   "FORRENT.DAT",
    "WANTED.DAT",  "AUTO.DAT",     "FLEA.DAT",     "PETS.DAT"};

static unsigned char ads[kBlockBytes];
static unsigned char survivors[kBlockBytes];
/* The record's line of each ad file once aged tonight, and the night's date and time. */
static char aged_lines[16][96];
static char moment[32];

static void Die(const char* step, const char* name) {
  fprintf(stderr, "same_work_night: %s %s: %s\n", step, name, strerror(errno));
  exit(1);
}

static int16_t LoadInt16(const unsigned char* at) { return (int16_t)(at[0] | at[1] << 8); }

static void StoreInt16(unsigned char* at, int16_t value) {
  at[0] = (unsigned char)((uint16_t)value & 0xff);
  at[1] = (unsigned char)((uint16_t)value >> 8);
}

static void WriteWhole(int fd, const unsigned char* bytes, size_t size, const char* name) {
  while (size > 0) {
    ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) Die("write", name);
    bytes += written;
    size -= (size_t)written;
  }
}

static void ReadWhole(int fd, unsigned char* bytes, size_t size, const char* name) {
  while (size > 0) {
    ssize_t got = read(fd, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Die("read", name);
    if (got == 0) {
      errno = EIO;
      Die("read (cut short)", name);
    }
    bytes += got;
    size -= (size_t)got;
  }
}

/* TEMP.DAT as the ad file's twin in owner and mode; whatever a cut-short night left goes. */
static int CreateTemp(const struct stat* like) {
  if (unlink("TEMP.DAT") != 0 && errno != ENOENT) Die("remove", "TEMP.DAT");
  int fd = open("TEMP.DAT", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) Die("create", "TEMP.DAT");
  int owned = fchown(fd, like->st_uid, like->st_gid) == 0;
  if (fchmod(fd, like->st_mode & (owned ? 07777 : 0777)) != 0) Die("fchmod", "TEMP.DAT");
  return fd;
}

/* Ages `count` ads of `in` into `out`; returns how many expired. */
static long AgeAds(int in, int out, long count, const char* name) {
  long drops = 0;
  size_t kept = 0;
  while (count > 0) {
    long want = count < kBlockAds ? count : kBlockAds;
    ReadWhole(in, ads, (size_t)want * kAdSize, name);
    for (long i = 0; i < want; ++i) {
      unsigned char* ad = ads + i * kAdSize;
      int16_t days = (int16_t)(uint16_t)((uint16_t)LoadInt16(ad + kDaysLeftOffset) - 1u);
      if (days > 0) {
        StoreInt16(ad + kDaysLeftOffset, days);
        memcpy(survivors + kept, ad, kAdSize);
        kept += kAdSize;
        if (kept == kBlockBytes) {
          WriteWhole(out, survivors, kept, "TEMP.DAT");
          kept = 0;
        }
      } else {
        ++drops;
      }
    }
    count -= want;
  }
  WriteWhole(out, survivors, kept, "TEMP.DAT");
  return drops;
}

/* The record replaced whole: a hidden new file with the old one's owner and mode (or a new
 * file's), written, synced, renamed over it, the directory synced. `replacing` is the line of
 * the file under way, or NULL. */
static void WriteRecord(int directory, const char* replacing) {
  char text[16 * 96 + 256];
  size_t used = (size_t)snprintf(text, sizeof text,
                                 "# qavmaint's night record: the local date each ad file was "
                                 "last aged\n");
  for (int i = 0; i < 16; ++i) {
    const char* line = aged_lines[i][0] != '\0' ? aged_lines[i] : NULL;
    if (replacing != NULL && strncmp(replacing, kAdFiles[i], strlen(kAdFiles[i])) == 0 &&
        replacing[strlen(kAdFiles[i])] == ' ')
      line = replacing;
    if (line != NULL) used += (size_t)snprintf(text + used, sizeof text - used, "%s\n", line);
  }
  char hidden[] = "..qav.night.XXXXXX";
  int fd = mkostemp(hidden, O_CLOEXEC);
  if (fd < 0) Die("create", hidden);
  struct stat old;
  if (stat(".qav.night", &old) == 0) {
    int owned = fchown(fd, old.st_uid, old.st_gid) == 0;
    if (fchmod(fd, old.st_mode & (owned ? 07777 : 0777)) != 0) Die("fchmod", hidden);
  } else {
    mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) Die("fchmod", hidden);
  }
  WriteWhole(fd, (const unsigned char*)text, used, hidden);
  if (fsync(fd) != 0) Die("fsync", hidden);
  if (rename(hidden, ".qav.night") != 0) Die("rename", hidden);
  if (fsync(directory) != 0) Die("fsync", "the directory");
  close(fd);
}

/* STATS.DAT's six bytes locked as a door that locks would lock them. */
static void LockStats(int stats, short type) {
  struct flock range = {.l_type = type, .l_whence = SEEK_SET, .l_start = 0, .l_len = kStatsSize};
  if (fcntl(stats, F_OFD_SETLKW, &range) != 0) Die("lock", "STATS.DAT");
}

/* LiveAdCount lowered by `drops` with 16-bit wrap, the other counters written back as read, on
 * the disk, its change time moved on from the one the record keeps. */
static void LowerLiveAdCount(int stats, long drops, const struct stat* mark) {
  unsigned char record[kStatsSize];
  if (pread(stats, record, kStatsSize, 0) != kStatsSize) Die("read", "STATS.DAT");
  unsigned char* live = record + kLiveAdCountOffset;
  StoreInt16(live, (int16_t)(uint16_t)((uint16_t)LoadInt16(live) - (uint16_t)drops));
  if (pwrite(stats, record, kStatsSize, 0) != kStatsSize) Die("write", "STATS.DAT");
  struct stat now;
  for (;;) {
    if (fstat(stats, &now) != 0) Die("fstat", "STATS.DAT");
    if (now.st_ctim.tv_sec != mark->st_ctim.tv_sec || now.st_ctim.tv_nsec != mark->st_ctim.tv_nsec)
      break;
    usleep(1000);
    if (futimens(stats, NULL) != 0) Die("futimens", "STATS.DAT");
  }
  if (fsync(stats) != 0) Die("fsync", "STATS.DAT");
}

/* The ad file replaced by its survivors, on the disk before the next file, its drops off
 * LiveAdCount. */
static void ReplaceAdFile(int index, int directory, int stats) {
  const char* name = kAdFiles[index];
  int in = open(name, O_RDONLY | O_CLOEXEC);
  if (in < 0) Die("open", name);
  struct stat st, temp, mark;
  if (fstat(in, &st) != 0) Die("fstat", name);
  int out = CreateTemp(&st);
  long drops = AgeAds(in, out, (long)(st.st_size / kAdSize), name);
  if (fsync(out) != 0) Die("fsync", "TEMP.DAT");
  if (fstat(out, &temp) != 0) Die("fstat", "TEMP.DAT");
  char replacing[256];
  int length = snprintf(replacing, sizeof replacing, "%s replacing=%s owes=%ld new=%lu:%lu", name,
                        moment, drops, (unsigned long)temp.st_dev, (unsigned long)temp.st_ino);
  if (drops > 0) {
    LockStats(stats, F_WRLCK);
    if (fstat(stats, &mark) != 0) Die("fstat", "STATS.DAT");
    snprintf(replacing + length, sizeof replacing - (size_t)length, " stats=%lu:%lu:%ld.%09ld",
             (unsigned long)mark.st_dev, (unsigned long)mark.st_ino, (long)mark.st_ctim.tv_sec,
             (long)mark.st_ctim.tv_nsec);
  }
  WriteRecord(directory, replacing);
  if (rename("TEMP.DAT", name) != 0) Die("rename TEMP.DAT to", name);
  if (fsync(directory) != 0) Die("fsync", "the directory");
  if (drops > 0) {
    LowerLiveAdCount(stats, drops, &mark);
    LockStats(stats, F_UNLCK);
  }
  snprintf(aged_lines[index], sizeof aged_lines[index], "%s aged=%s", name, moment);
  close(out);
  close(in);
}

int main(void) {
  int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0 || flock(directory, LOCK_EX | LOCK_NB) != 0) Die("lock", "the directory");
  time_t now = time(NULL);
  struct tm local;
  localtime_r(&now, &local);
  strftime(moment, sizeof moment, "%Y-%m-%dT%H:%M:%S", &local);
  int stats = open("STATS.DAT", O_RDWR | O_CLOEXEC);
  if (stats < 0) Die("open", "STATS.DAT");
  for (int i = 0; i < 16; ++i) ReplaceAdFile(i, directory, stats);
  WriteRecord(directory, NULL);
  close(stats);
  close(directory);
  return 0;
}
