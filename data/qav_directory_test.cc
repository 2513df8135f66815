#include "data/qav_directory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "data/category.h"

namespace qav {
namespace {

TEST(QavDirectory, EveryNameOnceWithItsRole) {
  std::set<std::string> seen;
  for (const QavFile& file : QavDirectoryFiles()) {
    if (file.form != NameForm::kWhole) continue;
    EXPECT_TRUE(seen.insert(std::string(file.name)).second) << file.name;
    EXPECT_EQ(FindQavFile(file.name), &file);
    // The suite's own files bear names no DOS program can make, so the door never takes one of
    // them for its data; the door's are found in any case, the suite's only as written.
    const bool own = file.role == FileRole::kSuiteState || file.role == FileRole::kWorkFile;
    if (own && file.name != kTempFileName && file.form != NameForm::kHiddenNewFiles) {
      EXPECT_EQ(file.name[0], '.') << file.name;
    }
    EXPECT_EQ(file.match == NameMatch::kExact, own) << file.name;
  }
  EXPECT_EQ(FindQavFile("NOTOURS.DAT"), nullptr);
}

TEST(QavDirectory, TheNightRewritesTheAdFilesAndStatsAlone) {
  std::vector<std::string> expected;
  for (const Category& category : kCategoryTable) expected.emplace_back(category.AdFileName);
  expected.emplace_back(kStatsFileName);
  EXPECT_EQ(NightDoorFiles(), expected);
  for (const std::string& name : QavFileNames(FileRole::kDoorData))
    EXPECT_GT(FindQavFile(name)->record_size, 0u) << name;
}

// The manual's page of the directory's files names every file of the table.
TEST(QavDirectory, TheManualNamesEveryFile) {
  std::ifstream page(std::string(QAV_SOURCE_DIR) + "/man/qav.5");
  ASSERT_TRUE(page) << "man/qav.5";
  std::stringstream text;
  text << page.rdbuf();
  for (const QavFile& file : QavDirectoryFiles()) {
    std::string shown;
    // roff spells a hyphen its own way.
    for (char c : file.name) shown += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(text.str().find(shown), std::string::npos) << file.name << " is not in qav(5)";
  }
}

}  // namespace
}  // namespace qav
