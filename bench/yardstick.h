/* What each yardstick does before it touches a file, because a run of the suite must do it and
 * a yardstick that left it out would time less than the work: it holds the suite's lock file
 * for the run (a second run stops at once), and run as root it looks at who controls the QAV
 * directory and each of the suite's names (each looked at once, never followed, its ACL read),
 * since a root run must act as the one user who does. Both in their cheapest sound form: a
 * yardstick stops (75, 77) where the suite would stop or take on another user. */
#ifndef QAV_BENCH_YARDSTICK_H_
#define QAV_BENCH_YARDSTICK_H_

#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

static const char* const kYardstickAdFiles[16] = {
    "COMMLST.DAT", "EVENTS.DAT",   "FREE.DAT",     "FORSALE.DAT", "PERSONAL.DAT", "HLPWANTD.DAT",
    "MISC.DAT",    "COMPUTER.DAT", "SERVICES.DAT", "L&F.DAT",     "GARAGE.DAT",   "FORRENT.DAT",
    "WANTED.DAT",  "AUTO.DAT",     "FLEA.DAT",     "PETS.DAT"};
/* The suite's names besides the ad files and those made of an ad file's name. */
static const char* const kYardstickNames[] = {"MESSAGES.DAT", "STATS.DAT",      "QAV.CFG",
                                              "TEMP.DAT",     ".qav.night",     ".qav.night.new",
                                              ".qav.lock",    ".qav.stats.new", ".qav.lock.new"};

/* Whether anyone but root could change the entry `st` (at `proc`, a path that reaches it
 * without following it): its owner, a group or others with write, or an ACL. */
static int OthersControl(const struct stat* st, const char* proc) {
  if (st->st_uid != 0 || (st->st_mode & 022) != 0) return 1;
  char acl[256];
  if (lgetxattr(proc, "system.posix_acl_access", acl, sizeof acl) >= 0) return 1;
  return errno != ENODATA && errno != ENOTSUP;
}

static void LookAt(int directory, const char* name) {
  struct stat st;
  if (fstatat(directory, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  char proc[300];
  snprintf(proc, sizeof proc, "/proc/self/fd/%d/%s", directory, name);
  if (OthersControl(&st, proc)) {
    fprintf(stderr, "yardstick: %s is not root's alone: the suite would act as another user\n",
            name);
    exit(77);
  }
}

/* A root run's look at the directory it works in (`directory`, open) and at each of the
 * suite's names there; nothing for another user's run. */
static void LookAtWhoControls(int directory) {
  if (geteuid() != 0) return;
  struct stat st;
  char proc[32];
  snprintf(proc, sizeof proc, "/proc/self/fd/%d", directory);
  if (fstat(directory, &st) != 0 || OthersControl(&st, proc)) {
    fprintf(stderr, "yardstick: the directory is not root's alone\n");
    exit(77);
  }
  for (size_t i = 0; i < sizeof kYardstickNames / sizeof *kYardstickNames; ++i)
    LookAt(directory, kYardstickNames[i]);
  for (int i = 0; i < 16; ++i) {
    char name[64];
    LookAt(directory, kYardstickAdFiles[i]);
    snprintf(name, sizeof name, ".qav.old.%s", kYardstickAdFiles[i]);
    LookAt(directory, name);
    snprintf(name, sizeof name, ".qav.torn.%s", kYardstickAdFiles[i]);
    LookAt(directory, name);
  }
}

/* The suite's lock file, made where missing, its user's alone, held for the run. */
static void LockTheDirectory(int directory) {
  int lock = openat(directory, ".qav.lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock < 0) {
    fprintf(stderr, "yardstick: open .qav.lock: %s\n", strerror(errno));
    exit(1);
  }
  if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
    fprintf(stderr, "yardstick: the directory is in use\n");
    exit(75);
  }
}

#endif /* QAV_BENCH_YARDSTICK_H_ */
