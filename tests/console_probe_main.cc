// A small program for the console's end-to-end tests: draws every attribute and every code
// page 437 byte, then echoes the key codes it reads until 'q', and says at the end whether they
// came from a terminal that the screen could not be drawn on. A few keys make it end or block
// the ways a program can: 'e' a run-time error, 'w' a 64 KB file written (for a file-size
// limit), 's' "BEFORE" written and then an open of the FIFO "SLOW" that waits for a writer,
// 'h' an open of the FIFO "SLOW" for writing that goes on waiting for a reader after every
// signal (a call the suite cannot end, as on a hung network file system), 'f' more than the
// FIFO "SLOW" holds written to it through the suite's files.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "files/run_time_error.h"
#include "files/text_file.h"
#include "process/program.h"
#include "tests/console_probe.h"

namespace {

// What the program wrote last must reach the terminal while this open waits.
void BlockInASlowCall(qav::Console& console) {
  console.WriteText("BEFORE");
  int fd = open("SLOW", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) close(fd);
  console.WriteText("AFTER ");
}

// The probe's own keys; a scan code after a 0 is echoed only.
bool ActOnKey(qav::Console& console, qav::FileSystem& files, int key) {
  if (key == 'q') return false;
  if (key == 'e') qav::Fail(qav::kFileNotFound);
  if (key == 's') BlockInASlowCall(console);
  if (key == 'h') {
    int fd;
    do {
      fd = open("SLOW", O_WRONLY | O_CLOEXEC);  // only the hard exit ends the run here
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) close(fd);
  }
  if (key == 'f') {
    qav::TextWriter stuck(files);
    stuck.Create("SLOW");
    stuck.Write(std::string(1 << 17, 'x'));
    stuck.Close();
  }
  if (key == 'w') {
    qav::TextWriter big(files);
    big.Create("BIG.DAT");
    big.Write(std::string(1 << 16, 'x'));
    big.Close();
  }
  return true;
}

void RunConsoleProbe(qav::Console& console, qav::FileSystem& files) {
  qav::test::DrawProbeScreen(console);
  for (int previous = -1;;) {
    int key = console.ReadKey();
    console.WriteText(std::to_string(key) + " ");
    if (previous != 0 && !ActOnKey(console, files, key)) break;
    previous = previous == 0 ? -1 : key;
  }
  console.MoveCursor(qav::test::kProbeByeColumn, qav::test::kProbeByeRow);
  console.WriteText("BYE");
  if (!console.KeysScripted() && !console.presenter().Watched()) {
    console.WriteText(qav::test::kProbeKeysWithoutScreen);
  }
}

constexpr qav::ProgramInfo kProgram = {
    .name = "console_probe",
    .purpose = "Draws every attribute and glyph, then echoes the key codes it reads until q.\n",
    .reads_keys = true,
};

}  // namespace

int main(int argc, char** argv) { return qav::RunProgram(kProgram, argc, argv, RunConsoleProbe); }
