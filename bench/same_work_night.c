/* The night's work and nothing else, written from the file layouts: the yardstick the suite's
 * night is held against. For each of the sixteen ad files in table order it reads the ads in
 * 1 MiB blocks, ages each one, writes the survivors to TEMP.DAT (made exclusively, never through
 * a link, with the ad file's owner and mode), syncs it, renames it over the ad file, syncs the
 * directory and lowers LiveAdCount in STATS.DAT by the file's drops. Run in the QAV directory;
 * it leaves the same bytes the night does. Exit 0, or 1 with the failed step on stderr. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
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

/* The ad file replaced by its survivors, on the disk before the next file; returns the drops. */
static long ReplaceAdFile(const char* name, int directory) {
  int in = open(name, O_RDONLY | O_CLOEXEC);
  if (in < 0) Die("open", name);
  struct stat st;
  if (fstat(in, &st) != 0) Die("fstat", name);
  int out = CreateTemp(&st);
  long drops = AgeAds(in, out, (long)(st.st_size / kAdSize), name);
  if (fsync(out) != 0) Die("fsync", "TEMP.DAT");
  if (rename("TEMP.DAT", name) != 0) Die("rename TEMP.DAT to", name);
  if (fsync(directory) != 0) Die("fsync", "the directory");
  close(out);
  close(in);
  return drops;
}

/* LiveAdCount lowered by `drops` with 16-bit wrap, the other counters written back as read. */
static void LowerLiveAdCount(int* stats, long drops) {
  if (drops == 0) return;
  if (*stats < 0 && (*stats = open("STATS.DAT", O_RDWR | O_CLOEXEC)) < 0) Die("open", "STATS.DAT");
  unsigned char record[kStatsSize];
  if (pread(*stats, record, kStatsSize, 0) != kStatsSize) Die("read", "STATS.DAT");
  unsigned char* live = record + kLiveAdCountOffset;
  StoreInt16(live, (int16_t)(uint16_t)((uint16_t)LoadInt16(live) - (uint16_t)drops));
  if (pwrite(*stats, record, kStatsSize, 0) != kStatsSize) Die("write", "STATS.DAT");
}

int main(void) {
  int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0 || flock(directory, LOCK_EX | LOCK_NB) != 0) Die("lock", "the directory");
  int stats = -1;
  for (int i = 0; i < 16; ++i) LowerLiveAdCount(&stats, ReplaceAdFile(kAdFiles[i], directory));
  if (stats >= 0) close(stats);
  close(directory);
  return 0;
}
