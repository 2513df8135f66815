/* Stands in for a door or a BBS that keeps ad files open through the night: opens every named
 * file read-only (r) or for reading and writing (w), writes "ready" on standard output and
 * holds them, writing nothing, until it is killed. Usage: holder r|w FILE...; exit 1 when a
 * file cannot be opened. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3 || (strcmp(argv[1], "r") != 0 && strcmp(argv[1], "w") != 0)) {
    fprintf(stderr, "usage: holder r|w FILE...\n");
    return 2;
  }
  int flags = argv[1][0] == 'r' ? O_RDONLY : O_RDWR;
  for (int i = 2; i < argc; ++i) {
    if (open(argv[i], flags) < 0) {
      fprintf(stderr, "holder: open %s: %s\n", argv[i], strerror(errno));
      return 1;
    }
  }
  if (write(1, "ready\n", 6) != 6) return 1;
  for (;;) pause();
}
