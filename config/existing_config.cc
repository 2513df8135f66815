#include "config/existing_config.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/answer_file.h"
#include "console/palette.h"
#include "data/config_file.h"
#include "files/dos_path.h"
#include "process/program.h"

namespace qav {

namespace {

constexpr int kBlinkingLightGreen = kBlink + kLightGreen;

std::string PathVariable() {
  const char* value = std::getenv("PATH");
  return value == nullptr ? std::string() : std::string(value);
}

// From an answer file the question takes one whole line, Y, N, Yes or No: a first line meant
// for the QAV directory (an answer file made for a fresh set-up, run where QAV.CFG exists) must
// not be taken key by key as the answer, the rest of the file then answering the wrong questions.
int ScriptedAnswerAboutFoundConfig(Console& console, std::string_view full_name) {
  std::string line = NextAnswerLine(console, kNewConfigQuestion);
  std::optional<bool> yes = YesOrNo(line);
  if (!yes) {
    throw RunRefused{{kRefusedAnswerExit},
                     "qavcfg: " + std::string(full_name) +
                         " exists, so the first line of the answers must answer \"" +
                         std::string(kNewConfigQuestion) + "\" with Y or N, but it is \"" + line +
                         "\"; QAV.CFG is not written"};
  }
  console.ReadKey();
  console.SkipRestOfKeyLine();
  return *yes ? 'Y' : 'N';
}

// Names the QAV.CFG found and asks; returns the answer key in upper case.
int AskAboutFoundConfig(Console& console, const DriveMap& drives, std::string_view found_name) {
  console.ClearScreen();
  console.SetForeground(kBlinkingLightGreen);
  console.MoveCursor(24, 13);
  const std::string full_name = FullFormOfFoundName(drives, found_name);
  console.WriteText("      " + full_name);
  console.SetForeground(kGreen);
  console.WriteText(" Was Found!");
  console.SetForeground(kLightBlue);
  console.MoveCursor(18, 14);
  console.WriteText(std::string(kNewConfigQuestion) + " ");
  console.SetForeground(kYellow);
  if (console.KeysScripted()) return ScriptedAnswerAboutFoundConfig(console, full_name);
  int key = console.ReadKey();
  return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key;
}

}  // namespace

namespace {

// The places along a Linux PATH, or nothing when the value is not one: a Linux PATH has no ";"
// and every entry between the ":" is an absolute directory. Empty entries mean the current
// directory, which is looked in first anyway.
std::optional<std::vector<std::string>> LinuxCandidates(std::string_view path_value) {
  if (path_value.find(';') != std::string_view::npos) return std::nullopt;
  std::vector<std::string> candidates = {std::string(kConfigFileName)};
  std::size_t start = 0;
  while (start <= path_value.size()) {
    std::size_t end = std::min(path_value.find(':', start), path_value.size());
    std::string entry(path_value.substr(start, end - start));
    if (!entry.empty()) {
      if (entry.front() != '/') return std::nullopt;
      if (entry.back() != '/') entry += '/';
      candidates.push_back(entry + std::string(kConfigFileName));
    }
    start = end + 1;
  }
  if (candidates.size() == 1) return std::nullopt;  // not one directory
  return candidates;
}

// One answer file serves a fresh and an existing set-up: its first line may answer the question
// about a QAV.CFG found, and is passed over when there is none to ask about.
void SkipLoneYesOrNo(Console& console) {
  std::optional<std::string> line = console.PeekKeyLine();
  if (!line || line->size() != 1 || std::string_view("YyNn").find((*line)[0]) == std::string::npos)
    return;
  console.ReadKey();
  console.SkipRestOfKeyLine();
}

}  // namespace

std::vector<std::string> ConfigCandidates(std::string_view path_value) {
  if (auto along_linux_path = LinuxCandidates(path_value)) return *along_linux_path;
  std::vector<std::string> candidates = {std::string(kConfigFileName)};
  std::size_t start = 0;
  while (start < path_value.size()) {
    std::size_t end = path_value.find(';', start);
    if (end == std::string_view::npos) end = path_value.size();
    std::string candidate(path_value.substr(start, end - start));
    if (candidate.empty() || (candidate.back() != ':' && candidate.back() != '\\')) {
      candidate += '\\';
    }
    candidates.push_back(candidate + std::string(kConfigFileName));
    start = end + 1;
  }
  return candidates;
}

std::string FindExistingConfig(FileSystem& files, std::string_view path_value) {
  for (const std::string& candidate : ConfigCandidates(path_value)) {
    if (files.Probe(candidate) == FileKind::kFile) return candidate;
  }
  return "";
}

std::string FullNameOfExistingConfig(FileSystem& files) {
  std::string found_name = FindExistingConfig(files, PathVariable());
  return found_name.empty() ? "" : FullFormOfFoundName(files.Drives(), found_name);
}

bool WantsNewConfig(Console& console, FileSystem& files) {
  // Any key but Y or N looks again and asks again, as often as the sysop likes.
  for (bool first = true;; first = false) {
    std::string found_name = FindExistingConfig(files, PathVariable());
    if (found_name.empty()) {
      if (first) SkipLoneYesOrNo(console);
      return true;
    }
    int answer = AskAboutFoundConfig(console, files.Drives(), found_name);
    if (answer == 'Y') return true;
    if (answer == 'N') return false;
  }
}

}  // namespace qav
