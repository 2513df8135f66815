// Arbitrary bytes as QAV.CFG: the bulletin paths come out as the line rules say (CR ends a line,
// an LF right after it belongs to it, byte 26 ends the data, 255 characters at most).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/config_file.h"
#include "files/run_time_error.h"
#include "fuzz/fuzz_check.h"

namespace {

// The lines of the file as a plain reading of the rules gives them.
std::vector<std::string> ExpectedLines(const std::string& bytes, std::size_t count) {
  std::vector<std::string> lines;
  std::size_t i = 0;
  bool ended = false;
  while (lines.size() < count) {
    std::string line;
    while (!ended && i < bytes.size() && bytes[i] != '\r') {
      if (bytes[i] == 26) {
        ended = true;
        break;
      }
      if (line.size() < 255) line += bytes[i];
      ++i;
    }
    if (!ended && i < bytes.size()) {
      ++i;  // the CR
      if (i < bytes.size() && bytes[i] == '\n') ++i;
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  EnterScratchDirectory();
  std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out("QAV.CFG", std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  qav::BulletinPaths paths;
  try {
    paths = qav::ReadBulletinPaths(qav::HostFiles());
  } catch (const qav::RunTimeError&) {
    FUZZ_CHECK(false);  // a file that is there never fails to read
  }
  std::vector<std::string> expected = ExpectedLines(bytes, 7);
  FUZZ_CHECK(paths.ColorBulletinPath == expected[5]);
  FUZZ_CHECK(paths.MonoBulletinPath == expected[6]);
  return 0;
}
