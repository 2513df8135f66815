/* The yardstick of the bulletin creator, written from the file layouts alone: QAV.CFG's lines
 * 6 and 7 name the two bulletins; for each, every whole message of MESSAGES.DAT (as long as it
 * was when the pass began) is read in blocks of 256 and sorted by its category key, the ads of
 * each ad file counted from its size (each file opened for reading and writing, as the door's
 * program opens it, so a read-only one refuses), and the bulletin (a table of the sixteen
 * categories, the size of the suite's) written whole to a new file beside it, synced, renamed over
 * it and the directory synced, as durably as the suite writes its bulletins. Run in the QAV
 * directory with bulletin paths relative to it; first the lock and a root run's look of
 * yardstick.h. Exit 0, or 1 with the failed step on stderr. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "yardstick.h"

enum { kMessageSize = 768, kKeyOffset = 63, kAdSize = 432 };
/* 256 messages a read: 192 KiB, whole pages, that stay in the processor's cache while they are
 * sorted (a 1 MiB block does not, and is slower here). */
enum { kBlockMessages = 256, kBlockBytes = kBlockMessages * kMessageSize };

static const char* const kAdFiles[16] = {
    "COMMLST.DAT", "EVENTS.DAT",   "FREE.DAT",     "FORSALE.DAT", "PERSONAL.DAT", "HLPWANTD.DAT",
    "MISC.DAT",    "COMPUTER.DAT", "SERVICES.DAT", "L&F.DAT",     "GARAGE.DAT",   "FORRENT.DAT",
    "WANTED.DAT",  "AUTO.DAT",     "FLEA.DAT",     "PETS.DAT"};
static const char* const kKeys[16] = {"COMMERCIAL LISTING",
                                      "ANNOUNCEMENTS",
                                      "FREE ITEMS",
                                      "FOR SALE",
                                      "PERSONAL",
                                      "HELP WANTED",
                                      "MISCELLANEOUS",
                                      "COMPUTERS & STUFF",
                                      "SERVICES OFFERED",
                                      "LOST & FOUND",
                                      "GARAGE SALES",
                                      "FOR RENT",
                                      "WANTED",
                                      "AUTOMOTIVE",
                                      "FLEA MARKETS",
                                      "PETS & ANIMALS"};

static unsigned char block[kBlockBytes] __attribute__((aligned(4096)));
/* For each key length, the categories with keys of that length, ended by -1. */
static signed char by_length[256][17];

static void Die(const char* step, const char* name) {
  fprintf(stderr, "same_work_bull: %s %s: %s\n", step, name, strerror(errno));
  exit(1);
}

static void SortKeysByLength(void) {
  memset(by_length, -1, sizeof by_length);
  int used[256] = {0};
  for (int i = 0; i < 16; ++i) {
    size_t length = strlen(kKeys[i]);
    by_length[length][used[length]++] = (signed char)i;
  }
}

/* The category a message's key names, 0 to 15, or -1 for none (a length past the record's end
 * names none: no key is that long). */
static int Category(const unsigned char* message) {
  const unsigned char* key = message + kKeyOffset + 1;
  const size_t length = message[kKeyOffset];
  for (const signed char* i = by_length[length]; *i >= 0; ++i) {
    if (memcmp(kKeys[*i], key, length) == 0) return *i;
  }
  return -1;
}

static void CountMessages(int directory, unsigned long long counts[16]) {
  /* Opened for reading and writing, as the door's program did: a read-only file refuses (5). */
  int in = openat(directory, "MESSAGES.DAT", O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  if (in < 0 || fstat(in, &st) != 0) Die("open", "MESSAGES.DAT");
  off_t left = st.st_size / kMessageSize * kMessageSize, at = 0;
  while (left > 0) {
    size_t want = left < kBlockBytes ? (size_t)left : kBlockBytes;
    ssize_t got = pread(in, block, want, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || got % kMessageSize != 0) Die("read", "MESSAGES.DAT");
    for (ssize_t i = 0; i < got; i += kMessageSize) {
      int category = Category(block + i);
      if (category >= 0) ++counts[category];
    }
    at += got;
    left -= got;
  }
  close(in);
}

/* The bulletin's text: a picture of the suite's size around the sixteen rows. */
static size_t Bulletin(char* text, size_t room, int directory, const unsigned long long* messages) {
  size_t used = (size_t)snprintf(text, room, "\x1b[40m\x1b[2J%.*s\r\n%-77s\r\n%.*s\r\n", 77,
                                 "==========================================================="
                                 "===================",
                                 "ACTIVITY BULLETIN", 77,
                                 "==========================================================="
                                 "===================");
  for (int i = 0; i < 16; ++i) {
    struct stat st;
    int ads = openat(directory, kAdFiles[i], O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (ads < 0 || fstat(ads, &st) != 0) Die("open", kAdFiles[i]);
    close(ads);
    used += (size_t)snprintf(text + used, room - used,
                             "\x1b[9C\x1b[0;1;35m%-19s\x1b[8C\x1b[0;34;40m%lld\x1b[20C"
                             "\x1b[0;32;40m%llu\r\n",
                             kKeys[i], (long long)(st.st_size / kAdSize), messages[i]);
  }
  return used;
}

static void WriteWhole(int fd, const char* bytes, size_t size, const char* name) {
  while (size > 0) {
    ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) Die("write", name);
    bytes += written;
    size -= (size_t)written;
  }
}

/* One bulletin, replaced whole: its new file made beside it where nothing stands. */
static void WriteBulletin(int directory, const char* name) {
  unsigned long long messages[16] = {0};
  CountMessages(directory, messages);
  char text[8192], hidden[256];
  size_t size = Bulletin(text, sizeof text, directory, messages);
  snprintf(hidden, sizeof hidden, ".%s.%d", name, (int)getpid());
  int out = openat(directory, hidden, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (out < 0) Die("create", hidden);
  WriteWhole(out, text, size, hidden);
  if (fsync(out) != 0) Die("fsync", hidden);
  if (renameat(directory, hidden, directory, name) != 0) Die("rename", hidden);
  if (fsync(directory) != 0) Die("fsync", "the directory");
  close(out);
}

int main(void) {
  SortKeysByLength();
  int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) Die("open", "the directory");
  LookAtWhoControls(directory);
  LockTheDirectory(directory);
  char config[1024];
  int in = openat(directory, "QAV.CFG", O_RDONLY | O_CLOEXEC);
  ssize_t got = in < 0 ? -1 : read(in, config, sizeof config - 1);
  if (got < 0) Die("read", "QAV.CFG");
  close(in);
  config[got] = '\0';
  /* Seven lines, each ended by CR LF: the bulletins are the last two. */
  char* lines[7] = {0};
  char* at = config;
  for (int i = 0; i < 7 && at != NULL; ++i) {
    lines[i] = at;
    at = strstr(at, "\r\n");
    if (at != NULL) *at = '\0', at += 2;
  }
  if (lines[6] == NULL) {
    errno = EINVAL;
    Die("read (fewer than seven lines)", "QAV.CFG");
  }
  /* A root run looks at the bulletins too, which it writes. */
  if (geteuid() == 0) LookAt(directory, lines[5]), LookAt(directory, lines[6]);
  WriteBulletin(directory, lines[5]);
  WriteBulletin(directory, lines[6]);
  return 0;
}
