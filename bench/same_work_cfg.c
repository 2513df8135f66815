/* The yardstick of the scripted set-up, written from the file layouts alone: the eight answers
 * read from standard input (the QAV directory, then QAV.CFG's seven lines), QAV.CFG looked for
 * in the current directory, the door's eighteen data files made where missing (STATS.DAT with
 * its zero record), QAV.CFG written whole to a new file beside it, synced, renamed into place
 * and the directory synced, as the suite writes it, and a closing screen of the suite's size on
 * standard output. Run in an empty QAV directory; answers whose first names the current
 * directory; first the lock and a root run's look of yardstick.h. Exit 0, or 1 with the failed
 * step on stderr. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "yardstick.h"

static const char* const kDataFiles[18] = {
    "FORSALE.DAT",  "WANTED.DAT",   "MISC.DAT", "PERSONAL.DAT", "AUTO.DAT",     "EVENTS.DAT",
    "HLPWANTD.DAT", "COMPUTER.DAT", "FREE.DAT", "L&F.DAT",      "COMMLST.DAT",  "FORRENT.DAT",
    "PETS.DAT",     "GARAGE.DAT",   "FLEA.DAT", "SERVICES.DAT", "MESSAGES.DAT", "STATS.DAT"};

static const char kClosing[] =
    "\n\n\n\n\n\n\n\n\n"
    "                        \u2554\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550"
    "\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550"
    "\u2550\u2550\u2550\u2550\u2550\u2557\n"
    "                      \u2554\u2550\u2551 I Hope You Enjoy The Program! \u2551\u2550\u2557\n"
    "                     \u2588\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584"
    "\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584"
    "\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2588\n"
    "                     \u2588\u258c \u2551 I Hope You Enjoy The Program!\u2551 \u2590\u2588\n"
    "                     \u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584"
    "\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584"
    "\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\n"
    "                      \u255a\u2550\u2551\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550"
    "\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550"
    "\u2550\u2550\u2550\u2550\u2551\u2550\u255d\n"
    "                        \u255a\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550"
    "\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550"
    "\u2550\u2550\u2550\u2550\u2550\u255d\n";

static void Die(const char* step, const char* name) {
  fprintf(stderr, "same_work_cfg: %s %s: %s\n", step, name, strerror(errno));
  exit(1);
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

/* A data file made where none stands, or the one there opened: it must be writable. */
static void Provision(int directory, const char* name) {
  int fd = openat(directory, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0 && strcmp(name, "STATS.DAT") == 0) WriteWhole(fd, "\0\0\0\0\0\0", 6, name);
  if (fd < 0 && errno == EEXIST) fd = openat(directory, name, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) Die("open", name);
  close(fd);
}

int main(void) {
  char answers[4096];
  size_t used = 0;
  for (ssize_t got; (got = read(0, answers + used, sizeof answers - 1 - used)) > 0;)
    used += (size_t)got;
  answers[used] = '\0';
  /* QAV.CFG holds the last seven answers, each ended by CR LF. */
  char config[4096];
  size_t size = 0;
  char* line = strchr(answers, '\n');
  for (int i = 0; i < 7 && line != NULL; ++i) {
    char* start = line + 1;
    line = strchr(start, '\n');
    if (line == NULL) Die("read (fewer than eight answers)", "standard input");
    size += (size_t)snprintf(config + size, sizeof config - size, "%.*s\r\n", (int)(line - start),
                             start);
  }
  int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) Die("open", "the directory");
  LookAtWhoControls(directory);
  LockTheDirectory(directory);
  struct stat st;
  if (fstatat(directory, "QAV.CFG", &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    Die("find", "QAV.CFG");
  }
  for (int i = 0; i < 18; ++i) Provision(directory, kDataFiles[i]);
  char hidden[64];
  snprintf(hidden, sizeof hidden, ".QAV.CFG.%d", (int)getpid());
  int out = openat(directory, hidden, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (out < 0) Die("create", hidden);
  WriteWhole(out, config, size, hidden);
  if (fsync(out) != 0) Die("fsync", hidden);
  if (renameat(directory, hidden, directory, "QAV.CFG") != 0) Die("rename", hidden);
  if (fsync(directory) != 0) Die("fsync", "the directory");
  close(out);
  WriteWhole(1, kClosing, sizeof kClosing - 1, "standard output");
  return 0;
}
