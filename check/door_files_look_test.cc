#include "check/door_files_look.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "data/category.h"

namespace qav {
namespace {

// A QAV directory whose largest ad file is FORSALE.DAT, 1 MB, on a file system with `free`
// bytes and `inodes` inodes left.
DirectoryFacts Planted(bool writable, bool read_only, std::uint64_t free, std::uint64_t inodes) {
  DirectoryFacts facts;
  facts.directory = "/srv/bbs/qav";
  facts.user = geteuid();
  facts.writable = writable;
  facts.entry.exists = true;
  facts.entry.st.st_uid = geteuid();
  facts.entry.st.st_mode = S_IFDIR | 0555;
  facts.space = {true, read_only, free, inodes, true};
  DirectoryLook look;
  for (const Category& category : kCategoryTable) {
    FileLook file;
    file.name = std::string(category.AdFileName);
    file.facts.size = file.name == "FORSALE.DAT" ? 1 << 20 : 4320;
    look.ad_files.push_back(file);
  }
  facts.look = look;
  return facts;
}

// The room the night needs is its largest new file and a little: a full disk, a read-only
// mount, no inodes and a directory the user may not write are each said before the night
// meets them.
TEST(JudgeDirectory, RoomForTheNightsNewFiles) {
  struct Case {
    const char* name;
    DirectoryFacts facts;
    Severity severity;
    const char* line;
  };
  const Case kCases[] = {
      {"room enough", Planted(true, false, 2 << 20, 100), Severity::kOk,
       "ok: " /* user */ ""},
      {"a full disk", Planted(true, false, (1 << 20) + 1000, 100), Severity::kProblem,
       "problem: the file system of /srv/bbs/qav has 1024 KB free, and the night needs about "
       "1088 KB to write the new FORSALE.DAT: it stops with 101; make room there"},
      {"read-only", Planted(true, true, 2 << 20, 100), Severity::kProblem,
       "problem: /srv/bbs/qav lies on a file system mounted read-only: the night stops with 150"},
      {"no inodes", Planted(true, false, 2 << 20, 0), Severity::kProblem,
       "problem: the file system of /srv/bbs/qav has no free inodes left"},
      {"not writable", Planted(false, false, 2 << 20, 100), Severity::kProblem, "problem: "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Report report;
    JudgeDirectory(c.facts, report);
    ASSERT_EQ(report.findings().size(), 1u) << report.Lines(Verbosity::kVerbose);
    EXPECT_EQ(report.findings()[0].severity, c.severity);
    const std::string line = FindingLine(report.findings()[0]);
    EXPECT_EQ(line.rfind(c.line, 0), 0u) << line;
  }
  Report report;
  JudgeDirectory(Planted(false, false, 2 << 20, 100), report);
  EXPECT_NE(report.findings()[0].text.find("the night stops with 5 when it makes TEMP.DAT"),
            std::string::npos);
  EXPECT_EQ(report.findings()[0].remedy, "chmod u+w /srv/bbs/qav");
}

}  // namespace
}  // namespace qav
