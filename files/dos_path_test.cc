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

// A temporary directory holding drive C at "c" (with c/BBS/NODE1), every other drive unmapped.
class DosPathTest : public ::testing::Test {
 protected:
  DosPathTest() {
    for (char drive = 'A'; drive <= 'Z'; ++drive) {
      std::string name = std::string("QAV_DRIVE_") + drive;
      drives_.push_back(std::make_unique<ScopedEnv>(name.c_str(), nullptr));
    }
    fs::create_directories("c/BBS/NODE1");
    temp_ = fs::canonical(dir_.path()).string();
    root_ = temp_ + "/c";
    drives_.push_back(std::make_unique<ScopedEnv>("QAV_DRIVE_C", root_.c_str()));
  }

  // "$R" stands for the host root of drive C, "$T" for the temporary directory.
  std::string Expand(std::string text) const {
    for (auto [mark, value] : {std::pair{"$R", root_}, std::pair{"$T", temp_}}) {
      if (text.rfind(mark, 0) == 0) text = value + text.substr(2);
    }
    return text;
  }

  ScopedTempDir dir_;
  std::vector<std::unique_ptr<ScopedEnv>> drives_;
  std::string temp_;
  std::string root_;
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
    fs::current_path(dir_.path() / c.cwd);
    std::string host;
    EXPECT_EQ(TranslatePath(c.path, &host), c.code);
    if (c.code == 0) {
      EXPECT_EQ(host, Expand(c.host));
    }
    if (c.full != nullptr) {
      EXPECT_EQ(FullFormOfFoundName(c.path), Expand(c.full));
    }
  }
}

TEST_F(DosPathTest, CurrentDriveIsTheDeepestMappedRoot) {
  fs::current_path("c/BBS/NODE1");
  EXPECT_EQ(CurrentDrive(), 'C');
  EXPECT_EQ(CurrentDirectoryOfDrive('C'), "BBS\\NODE1");
  EXPECT_EQ(CurrentDirectoryOfDrive('D'), "");

  ScopedEnv d("QAV_DRIVE_D", (root_ + "/BBS/").c_str());  // nested in C, with a trailing slash
  ScopedEnv e("QAV_DRIVE_E", "/");
  EXPECT_EQ(CurrentDrive(), 'D');
  EXPECT_EQ(CurrentDirectoryOfDrive('D'), "NODE1");
  std::string host;
  EXPECT_EQ(TranslatePath("\\X", &host), 0);
  EXPECT_EQ(host, root_ + "/BBS/X");
  EXPECT_EQ(TranslatePath("E:\\ETC\\..\\X", &host), 0);
  EXPECT_EQ(host, "/X");
  EXPECT_EQ(FullFormOfFoundName("QAV.CFG"), "D:\\NODE1\\QAV.CFG");

  fs::current_path(dir_.path());
  EXPECT_EQ(CurrentDrive(), 'E');  // only the drive mapped at "/" holds the temporary directory
  EXPECT_EQ(CurrentDirectoryOfDrive('C'), "");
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
