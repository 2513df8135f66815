#include "files/dos_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/test_support.h"

namespace qav {
namespace {

namespace fs = std::filesystem;

// A BBS machine with drive C at /srv/bbs/c (which holds BBS\NODE1), every other drive unmapped.
class DosPathTest : public ::testing::Test {
 protected:
  DosPathTest() { drives_.Map('C', root_); }

  DriveMap In(const std::string& cwd) const {
    DriveMap drives = drives_;
    drives.current_directory = cwd == "." ? temp_ : temp_ + "/" + cwd;
    return drives;
  }

  // "$R" stands for the host root of drive C, "$T" for the directory that holds it.
  std::string Expand(std::string text) const {
    for (auto [mark, value] : {std::pair{"$R", root_}, std::pair{"$T", temp_}}) {
      if (text.rfind(mark, 0) == 0) text = value + text.substr(2);
    }
    return text;
  }

  const std::string temp_ = "/srv/bbs";
  const std::string root_ = temp_ + "/c";
  DriveMap drives_;
};

TEST_F(DosPathTest, TranslateAndFullForm) {
  struct Case {
    const char* cwd;  // relative to the temporary directory
    const char* path;
    int code;
    const char* host;  // what TranslatePath gives
    const char* full;  // what FullFormOfFoundName gives; nullptr: not asked
  };
  const Case kCases[] = {
      // Working under drive C, in C:\BBS.
      {"c/BBS", "FORSALE.DAT", 0, "FORSALE.DAT", "C:\\BBS\\FORSALE.DAT"},
      {"c/BBS", "forsale.dat", 0, "forsale.dat", "C:\\BBS\\FORSALE.DAT"},
      {"c/BBS", "NODE1\\X.DAT", 0, "NODE1/X.DAT", "C:\\BBS\\NODE1\\X.DAT"},
      {"c/BBS", "..\\QAV.CFG", 0, "../QAV.CFG", "C:\\QAV.CFG"},
      {"c/BBS", "C:\\QAV\\QAV.CFG", 0, "$R/QAV/QAV.CFG", "C:\\QAV\\QAV.CFG"},
      {"c/BBS", "c:/qav/qav.cfg", 0, "$R/qav/qav.cfg", "C:\\QAV\\QAV.CFG"},
      {"c/BBS", "C:\\QAV/NODE1\\X", 0, "$R/QAV/NODE1/X", "C:\\QAV\\NODE1\\X"},
      {"c/BBS", "C:QAV.CFG", 0, "$R/BBS/QAV.CFG", "C:\\BBS\\QAV.CFG"},
      {"c/BBS/NODE1", "C:QAV.CFG", 0, "$R/BBS/NODE1/QAV.CFG", "C:\\BBS\\NODE1\\QAV.CFG"},
      {"c/BBS", "C:..\\QAV.CFG", 0, "$R/QAV.CFG", "C:\\QAV.CFG"},
      {"c/BBS", "C:\\..\\..\\ETC\\X", 0, "$R/ETC/X", "C:\\ETC\\X"},  // never above the root
      {"c/BBS", "C:\\BBS\\.\\NODE1\\..\\X", 0, "$R/BBS/X", "C:\\BBS\\X"},
      {"c/BBS", "C:\\", 0, "$R", "C:\\"},
      {"c/BBS", "\\QAV\\QAV.CFG", 0, "$R/QAV/QAV.CFG", "C:\\QAV\\QAV.CFG"},
      {"c/BBS", "/QAV/./QAV.CFG", 0, "$R/QAV/QAV.CFG", "C:\\QAV\\QAV.CFG"},
      {"c/BBS", "\\..\\X", 0, "$R/X", "C:\\X"},
      {"c/BBS", "D:\\X", 3, "", nullptr},
      {"c", "C:QAV.CFG", 0, "$R/QAV.CFG", "C:\\QAV.CFG"},
      // Working outside every mapped drive.
      {".", "QAV.CFG", 0, "QAV.CFG", "$T/QAV.CFG"},
      {".", "Sub/./x/../Qav.Cfg", 0, "Sub/./x/../Qav.Cfg", "$T/Sub/Qav.Cfg"},
      {".", "\\etc\\QAV.CFG", 0, "/etc/QAV.CFG", "/etc/QAV.CFG"},
      {".", "/usr/local/../bin/Qav.Cfg", 0, "/usr/local/../bin/Qav.Cfg", "/usr/bin/Qav.Cfg"},
      {".", "/../QAV.CFG", 0, "/../QAV.CFG", "/QAV.CFG"},
      {".", "C:QAV.CFG", 0, "$R/QAV.CFG", "C:\\QAV.CFG"},  // drive C's directory: its root
      {".", "C:\\QAV\\QAV.CFG", 0, "$R/QAV/QAV.CFG", "C:\\QAV\\QAV.CFG"},
      {".", "Z:QAV.CFG", 3, "", nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.cwd) + " | " + c.path);
    const DriveMap drives = In(c.cwd);
    std::string host;
    EXPECT_EQ(TranslatePath(drives, c.path, &host), c.code);
    if (c.code == kOk) {
      EXPECT_EQ(host, Expand(c.host));
    }
    if (c.full != nullptr) {
      EXPECT_EQ(FullFormOfFoundName(drives, c.path), Expand(c.full));
    }
  }
}

TEST_F(DosPathTest, CurrentDriveIsTheDeepestMappedRoot) {
  DriveMap drives = In("c/BBS/NODE1");
  EXPECT_EQ(CurrentDrive(drives), 'C');
  EXPECT_EQ(CurrentDirectoryOfDrive(drives, 'C'), "BBS\\NODE1");
  EXPECT_EQ(CurrentDirectoryOfDrive(drives, 'D'), "");

  drives.Map('d', root_ + "/BBS/");  // nested in C, with a trailing slash
  drives.Map('E', "/");
  EXPECT_EQ(CurrentDrive(drives), 'D');
  EXPECT_EQ(CurrentDirectoryOfDrive(drives, 'D'), "NODE1");
  std::string host;
  EXPECT_EQ(TranslatePath(drives, "\\X", &host), kOk);
  EXPECT_EQ(host, root_ + "/BBS/X");
  EXPECT_EQ(TranslatePath(drives, "E:\\ETC\\..\\X", &host), kOk);
  EXPECT_EQ(host, "/X");
  EXPECT_EQ(FullFormOfFoundName(drives, "QAV.CFG"), "D:\\NODE1\\QAV.CFG");

  drives.current_directory = temp_;
  EXPECT_EQ(CurrentDrive(drives), 'E');  // only the drive mapped at "/" holds /srv/bbs
  EXPECT_EQ(CurrentDirectoryOfDrive(drives, 'C'), "");
}

// A drive's root stays as written, so that the walk of every path on the drive checks the links
// in it too; resolved, it only tells which drive holds the current directory.
TEST(DriveMap, ReadFromTheEnvironmentAsWrittenAndFoundThroughItsLinks) {
  ScopedTempDir dir;
  std::vector<std::unique_ptr<ScopedEnv>> drives;
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    std::string name = std::string("QAV_DRIVE_") + drive;
    drives.push_back(std::make_unique<ScopedEnv>(name.c_str(), nullptr));
  }
  const std::string temp = fs::canonical(dir.path()).string();
  fs::create_directories("c/BBS");
  fs::create_directory_symlink(temp + "/c", "link");
  drives.push_back(std::make_unique<ScopedEnv>("QAV_DRIVE_C", (temp + "/link/").c_str()));
  drives.push_back(std::make_unique<ScopedEnv>("QAV_DRIVE_D", "/no/such/dir//"));
  drives.push_back(std::make_unique<ScopedEnv>("QAV_DRIVE_E", ""));
  fs::current_path("link/BBS");

  const DriveMap map = DriveMap::FromEnvironment();
  EXPECT_EQ(map.Root('C'), temp + "/link");
  EXPECT_EQ(map.ResolvedRoot('C'), temp + "/c");
  EXPECT_EQ(map.Root('d'), "/no/such/dir");  // a drive not there yet stays as written
  EXPECT_EQ(map.ResolvedRoot('d'), "/no/such/dir");
  EXPECT_EQ(map.Root('E'), std::nullopt);
  EXPECT_EQ(map.Root('F'), std::nullopt);
  EXPECT_EQ(map.current_directory, temp + "/c/BBS");
  // The drive letter of a DOS path as a sysop types it, in either case.
  std::string host;
  EXPECT_EQ(TranslatePath(map, "c:\\qav\\QAV.CFG", &host), kOk);
  EXPECT_EQ(host, temp + "/link/qav/QAV.CFG");
  EXPECT_EQ(TranslatePath(map, "C:\\QAV\\QAV.CFG", &host), kOk);
  EXPECT_EQ(host, temp + "/link/QAV/QAV.CFG");
  EXPECT_EQ(TranslatePath(map, "C:QAV.CFG", &host), kOk);
  EXPECT_EQ(host, temp + "/link/BBS/QAV.CFG");
  EXPECT_EQ(CurrentDrive(map), 'C');
  EXPECT_EQ(CurrentDirectoryOfDrive(map, 'C'), "BBS");
  EXPECT_EQ(FullFormOfFoundName(map, "QAV.CFG"), "C:\\BBS\\QAV.CFG");
}

TEST(NormalizeSteps, DotStepsGoAndNeverClimbAboveTheRoot) {
  struct Case {
    const char* path;
    char separator;
    const char* normal;
  };
  const Case kCases[] = {
      {"C:\\A\\.\\B\\..\\C", '\\', "C:\\A\\C"},
      {"C:\\..", '\\', "C:\\"},
      {"C:\\", '\\', "C:\\"},
      {"C:", '\\', "C:"},
      {"C:\\A\\B\\", '\\', "C:\\A\\B"},
      {"/a//b/", '/', "/a/b"},
      {"/", '/', "/"},
      {"/../../x/./y/..", '/', "/x"},
      {"C:\\A/B", '\\', "C:\\A/B"},  // only the given separator separates
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(NormalizeSteps(c.path, c.separator), c.normal);
  }
}

}  // namespace
}  // namespace qav
