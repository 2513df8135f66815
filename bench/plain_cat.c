/* What `cat FILE FILE > /dev/null` does, as the yardstick of the bulletin creator, which reads
 * MESSAGES.DAT once for each of its two bulletins: every named file read whole, front to back,
 * in 128 KiB blocks into a page-aligned buffer and written to standard output. Exit 0, or 1 with
 * the failed step on stderr. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kBlockBytes = 128 * 1024 };

static char block[kBlockBytes] __attribute__((aligned(4096)));

static void Die(const char* step, const char* name) {
  fprintf(stderr, "plain_cat: %s %s: %s\n", step, name, strerror(errno));
  exit(1);
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    int in = open(argv[i], O_RDONLY | O_CLOEXEC);
    if (in < 0) Die("open", argv[i]);
    for (;;) {
      ssize_t got = read(in, block, sizeof block);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) Die("read", argv[i]);
      if (got == 0) break;
      for (ssize_t done = 0; done < got;) {
        ssize_t written = write(1, block + done, (size_t)(got - done));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) Die("write", "standard output");
        done += written;
      }
    }
    close(in);
  }
  return 0;
}
