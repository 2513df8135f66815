/* The floor under the night: the bytes the night leaves in each ad file, copied from a directory
 * that already holds them, and put in place the durable way (TEMP.DAT made exclusively with the
 * source's mode, written in 1 MiB blocks, synced, renamed over the ad file, the directory
 * synced), with no ageing and no STATS.DAT. Run in the QAV directory: durable_copy
 * SURVIVORS_DIR. Exit 0, or 1 with the failed step on stderr. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static const char* const kAdFiles[16] = {
    "COMMLST.DAT", "EVENTS.DAT",   "FREE.DAT",     "FORSALE.DAT", "PERSONAL.DAT", "HLPWANTD.DAT",
    "MISC.DAT",    "COMPUTER.DAT", "SERVICES.DAT", "L&F.DAT",     "GARAGE.DAT",   "FORRENT.DAT",
    "WANTED.DAT",  "AUTO.DAT",     "FLEA.DAT",     "PETS.DAT"};

static char block[1 << 20];

static void Die(const char* step, const char* name) {
  fprintf(stderr, "durable_copy: %s %s: %s\n", step, name, strerror(errno));
  exit(1);
}

static void Copy(int in, int out, const char* name) {
  for (;;) {
    ssize_t got = read(in, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Die("read", name);
    if (got == 0) return;
    for (ssize_t done = 0; done < got;) {
      ssize_t written = write(out, block + done, (size_t)(got - done));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) Die("write", "TEMP.DAT");
      done += written;
    }
  }
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: durable_copy SURVIVORS_DIR\n");
    return 2;
  }
  int source = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (source < 0 || directory < 0) Die("open", "a directory");
  for (int i = 0; i < 16; ++i) {
    const char* name = kAdFiles[i];
    int in = openat(source, name, O_RDONLY | O_CLOEXEC);
    if (in < 0) Die("open", name);
    struct stat st;
    if (fstat(in, &st) != 0) Die("fstat", name);
    int out = open("TEMP.DAT", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0 || fchmod(out, st.st_mode & 0777) != 0) Die("create", "TEMP.DAT");
    Copy(in, out, name);
    if (fsync(out) != 0) Die("fsync", "TEMP.DAT");
    if (rename("TEMP.DAT", name) != 0) Die("rename TEMP.DAT to", name);
    if (fsync(directory) != 0) Die("fsync", "the directory");
    close(out);
    close(in);
  }
  return 0;
}
