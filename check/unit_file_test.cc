/*
 * Passes one ServiceSettings object through three calls of ReadServiceUnit, so each later call is
 * checked against what the earlier ones left in it.
 */
#include "check/unit_file.h"

#include <gtest/gtest.h>

namespace qav {
namespace {

// The shipped unit, then a drop-in of systemctl edit: a later value replaces, a list grows, an
// empty assignment clears it, and nothing outside [Service] counts.
TEST(ReadServiceUnit, TheUnitThenItsDropIns) {
  ServiceSettings service;
  ReadServiceUnit(
      "[Unit]\nDescription=x\nWorkingDirectory=/not/this\n"
      "[Service]\nUser=bbs\nWorkingDirectory=/srv/bbs/qav\n"
      "Environment=QAV_DRIVE_C=/srv/dos/c\n"
      "ProtectSystem=strict\nReadWritePaths=/srv/bbs/qav\nReadWritePaths=-/srv/bbs/text\n"
      "# ReadWritePaths=/commented\n",
      &service);
  EXPECT_EQ(service.user, "bbs");
  EXPECT_EQ(service.working_directory, "/srv/bbs/qav");
  EXPECT_EQ(service.environment.at("QAV_DRIVE_C"), "/srv/dos/c");
  EXPECT_EQ(service.protect_system, "strict");
  EXPECT_EQ(service.read_write_paths, (std::vector<std::string>{"/srv/bbs/qav", "/srv/bbs/text"}));

  // The quotes keep the blank in "/srv/dos d", while the unquoted blank in the last ReadWritePaths
  // separates two paths. The empty ReadWritePaths must come first, or the two old directories
  // would stay in the list.
  ReadServiceUnit(
      "[Service]\nWorkingDirectory=-/srv/qav2\nEnvironment=\"QAV_DRIVE_D=/srv/dos d\" "
      "QAV_DRIVE_E=/e\nReadWritePaths=\nReadWritePaths=/srv/qav2 /srv/text2\nUser=\n",
      &service);
  EXPECT_EQ(service.working_directory, "/srv/qav2");
  EXPECT_EQ(service.user, "");
  // The drop-in does not name this variable, so its value from the unit has to survive.
  EXPECT_EQ(service.environment.at("QAV_DRIVE_C"), "/srv/dos/c");
  EXPECT_EQ(service.environment.at("QAV_DRIVE_D"), "/srv/dos d");
  EXPECT_EQ(service.environment.at("QAV_DRIVE_E"), "/e");
  EXPECT_EQ(service.read_write_paths, (std::vector<std::string>{"/srv/qav2", "/srv/text2"}));

  // An empty Environment drops the variables of both earlier texts at once.
  ReadServiceUnit("[Service]\nEnvironment=\n", &service);
  EXPECT_TRUE(service.environment.empty());
}

}  // namespace
}  // namespace qav
