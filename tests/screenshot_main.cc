// screenshot: runs a built program in a pseudo-terminal, waits until its screen shows a text (or
// several at once), writes the screen as it is at that moment as a code page 437 ANSI file, for
// the README's pictures (rendered to PNG by scripts/screenshots), and lets the program end.
// Usage: screenshot [-e NAME=VALUE]... [-a ARG]... [-s TEXT KEYS]... OUT.ans DIRECTORY
//                   WAIT_TEXTS PROGRAM [KEYS]
// -e adds to the program's environment, -a gives it an argument, -s sends KEYS once TEXT shows
// (in the order given, after KEYS); WAIT_TEXTS are texts separated by "|", all on the screen
// together at the moment taken. SCREENSHOT_WAIT: seconds to wait for each text (default 30).

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The command line: the options, then the positional words.
struct Request {
  std::vector<std::string> env;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> steps;
  std::vector<std::string> words;
};

bool Parse(int argc, char** argv, Request* request) {
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
    const std::string_view option = argv[i];
    if ((option == "-e" || option == "-a") && i + 1 < argc) {
      (option == "-e" ? request->env : request->args).push_back(argv[++i]);
    } else if (option == "-s" && i + 2 < argc) {
      request->steps.emplace_back(argv[i + 1], argv[i + 2]);
      i += 2;
    } else {
      return false;
    }
  }
  request->words.assign(argv + i, argv + argc);
  return request->words.size() == 4 || request->words.size() == 5;
}

// Every one of the "|"-separated texts on the screen at the same moment.
bool ShowsAll(const qav::test::Emulator& screen, std::string_view texts) {
  for (std::size_t at = 0;;) {
    const std::size_t bar = texts.find('|', at);
    if (!screen.Contains(texts.substr(at, bar - at))) return false;
    if (bar == std::string_view::npos) return true;
    at = bar + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  Request request;
  if (!Parse(argc, argv, &request)) {
    std::cerr << "usage: screenshot [-e NAME=VALUE]... [-a ARG]... [-s TEXT KEYS]... OUT.ans "
                 "DIRECTORY WAIT_TEXTS PROGRAM [KEYS]\n";
    return 2;
  }
  const std::vector<std::string>& words = request.words;
  // SCREENSHOT_WAIT: seconds to wait for a text, for a program slower than most (the demo).
  const char* wait = std::getenv("SCREENSHOT_WAIT");
  const int wait_ms = wait != nullptr && std::atoi(wait) > 0 ? std::atoi(wait) * 1000 : 30000;
  qav::test::PtyProgram program(words[3], words[1], request.env, 80, 25, request.args);
  if (words.size() == 5) program.Send(words[4]);
  for (const auto& [text, keys] : request.steps) {
    if (!program.WaitForText(text, wait_ms)) {
      std::cerr << "screenshot: " << words[3] << " never showed \"" << text << "\"\n";
      return 1;
    }
    program.Send(keys);
  }
  const qav::test::Emulator& screen = program.emulator();
  if (!program.WaitUntil([&] { return ShowsAll(screen, words[2]); }, wait_ms)) {
    std::cerr << "screenshot: " << words[3] << " never showed \"" << words[2] << "\" at once\n";
    return 1;
  }
  std::ofstream out(words[0], std::ios::binary);
  out << ScreenAsAnsi(screen);
  out.close();
  if (!out) {
    std::cerr << "screenshot: cannot write " << words[0] << "\n";
    return 1;
  }
  // A program that ends by itself finishes its files; one waiting for keys is ended.
  program.WaitForExit(3000);
  return 0;
}
