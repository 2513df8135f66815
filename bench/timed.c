/* Runs one command as a child and measures the whole process: wall clock from before the fork
 * to the reaped exit, user and system time and peak memory from wait4. Started small, so the
 * child's peak is its own and not that of a large parent it was forked from. The child keeps
 * this program's standard input, output and error (a pseudo-terminal, a file, /dev/null).
 * Usage: timed RESULT_FILE COMMAND [ARG...]; RESULT_FILE gets one line
 * "wall_seconds user_seconds system_seconds peak_kilobytes exit_status", where exit_status is
 * the exit code, or 128 + the signal that ended the child. Exit 0 once the line is written. */
#define _GNU_SOURCE
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Seconds(struct timeval t) { return (double)t.tv_sec + (double)t.tv_usec / 1e6; }

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: timed RESULT_FILE COMMAND [ARG...]\n");
    return 2;
  }
  FILE* result = fopen(argv[1], "w");
  if (result == NULL) {
    fprintf(stderr, "timed: %s: %s\n", argv[1], strerror(errno));
    return 1;
  }
  double start = Now();
  pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    execvp(argv[2], argv + 2);
    fprintf(stderr, "timed: %s: %s\n", argv[2], strerror(errno));
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) return 1;
  }
  double wall = Now() - start;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  fprintf(result, "%.6f %.6f %.6f %ld %d\n", wall, Seconds(usage.ru_utime), Seconds(usage.ru_stime),
          usage.ru_maxrss, code);
  return fclose(result) == 0 ? 0 : 1;
}
