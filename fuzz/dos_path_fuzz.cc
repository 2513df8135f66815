// Arbitrary paths from QAV.CFG, PATH or the sysop: translation never fails but for an unmapped
// drive, and the full form of a found name is always a clean absolute name.
#include <cstdint>
#include <string>
#include <string_view>

#include "files/dos_path.h"
#include "fuzz/fuzz_check.h"

namespace {

bool HasDotSteps(std::string_view path, char separator) {
  std::string dot = std::string(1, separator) + ".";
  for (std::size_t at = path.find(dot); at != std::string_view::npos; at = path.find(dot, at + 1)) {
    std::string_view rest = path.substr(at + 2);
    if (rest.empty() || rest[0] == separator) return true;
    if (rest[0] == '.' && (rest.size() == 1 || rest[1] == separator)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const qav::DriveMap drives = [] {
    qav::DriveMap map;
    map.Map('C', "/tmp");
    map.current_directory = "/srv/bbs";  // outside drive C: names without one stay Linux paths
    return map;
  }();
  std::string path(reinterpret_cast<const char*>(data), size);
  if (path.find('\0') != std::string::npos) return 0;

  std::string host;
  qav::DosError code = qav::TranslatePath(drives, path, &host);
  FUZZ_CHECK(code == qav::kOk || code == qav::kPathNotFound);
  if (code == qav::kOk) FUZZ_CHECK(host.find('\\') == std::string::npos);

  for (char separator : {'\\', '/'}) {
    std::string normal = qav::NormalizeSteps(path, separator);
    FUZZ_CHECK(!HasDotSteps(normal, separator));
    FUZZ_CHECK(qav::NormalizeSteps(normal, separator) == normal);
  }

  std::string full = qav::FullFormOfFoundName(drives, path);
  bool dos = full.size() >= 3 && full[1] == ':' && full[2] == '\\';
  FUZZ_CHECK(dos || (!full.empty() && full[0] == '/'));
  FUZZ_CHECK(!HasDotSteps(full, dos ? '\\' : '/'));
  if (dos) {
    for (char c : full) FUZZ_CHECK(!(c >= 'a' && c <= 'z'));
  }
  return 0;
}
