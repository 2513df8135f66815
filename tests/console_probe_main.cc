// A small program for the console's end-to-end test: draws every attribute and every code
// page 437 byte, then echoes the key codes it reads until 'q'.

#include <string>

#include "process/program.h"
#include "tests/console_probe.h"

namespace {

void RunConsoleProbe(qav::Console& console, qav::FileSystem&) {
  qav::test::DrawProbeScreen(console);
  for (;;) {
    int key = console.ReadKey();
    console.WriteText(std::to_string(key) + " ");
    if (key == 'q') break;
  }
  console.MoveCursor(qav::test::kProbeByeColumn, qav::test::kProbeByeRow);
  console.WriteText("BYE");
}

constexpr qav::ProgramInfo kProgram = {
    .name = "console_probe",
    .purpose = "Draws every attribute and glyph, then echoes the key codes it reads until q.\n",
    .reads_keys = true,
};

}  // namespace

int main(int argc, char** argv) { return qav::RunProgram(kProgram, argc, argv, RunConsoleProbe); }
