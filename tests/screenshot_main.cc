// screenshot: runs a built program in a pseudo-terminal, waits until its screen shows a text,
// writes the screen as it is at that moment as a code page 437 ANSI file, for the README's
// pictures (rendered to PNG by scripts/screenshots), and lets the program end.
// Usage: screenshot OUT.ans DIRECTORY WAIT_TEXT PROGRAM [KEYS]

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "console/cp437.h"
#include "tests/pty_harness.h"

namespace {

// DOS colours 0..7 in the order of the ANSI colour numbers' parameters.
constexpr int kAnsiOfDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string Attribute(int foreground, int background, bool blink) {
  std::string sgr = "\x1b[0";
  if (foreground >= 8) sgr += ";1";
  if (blink) sgr += ";5";
  sgr += ";" + std::to_string(30 + kAnsiOfDos[foreground & 7]);
  sgr += ";" + std::to_string(40 + kAnsiOfDos[background & 7]) + "m";
  return sgr;
}

// The code page 437 byte of the one UTF-8 character of a cell.
char Cp437OfCell(const std::string& utf8) {
  std::string byte = qav::Utf8ToCp437(utf8.empty() ? " " : utf8);
  return byte.empty() ? ' ' : byte[0];
}

// Every row placed with a cursor move, so that no line end can wrap or scroll the picture.
std::string ScreenAsAnsi(const qav::test::Emulator& screen) {
  std::string ansi = "\x1b[0m\x1b[2J";
  for (int row = 1; row <= screen.rows(); ++row) {
    ansi += "\x1b[" + std::to_string(row) + ";1H";
    std::string current;
    for (int column = 1; column <= screen.columns(); ++column) {
      int foreground = screen.Foreground(column, row);
      int background = screen.Background(column, row);
      std::string sgr = Attribute(foreground < 0 ? 7 : foreground, background < 0 ? 0 : background,
                                  screen.Blink(column, row));
      if (sgr != current) ansi += current = sgr;
      ansi += Cp437OfCell(screen.Text(column, row, 1));
    }
  }
  return ansi + "\x1b[0m";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::cerr << "usage: screenshot OUT.ans DIRECTORY WAIT_TEXT PROGRAM [KEYS]\n";
    return 2;
  }
  qav::test::PtyProgram program(argv[4], argv[2]);
  if (argc == 6) program.Send(argv[5]);
  // SCREENSHOT_WAIT: seconds to wait for the text, for a program slower than most (the demo).
  const char* wait = std::getenv("SCREENSHOT_WAIT");
  const int wait_ms = wait != nullptr && std::atoi(wait) > 0 ? std::atoi(wait) * 1000 : 30000;
  if (!program.WaitForText(argv[3], wait_ms)) {
    std::cerr << "screenshot: " << argv[4] << " never showed \"" << argv[3] << "\"\n";
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << ScreenAsAnsi(program.emulator());
  out.close();
  if (!out) {
    std::cerr << "screenshot: cannot write " << argv[1] << "\n";
    return 1;
  }
  // A program that ends by itself finishes its files; one waiting for keys is ended.
  program.WaitForExit(3000);
  return 0;
}
