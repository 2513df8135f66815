/*
 * Checks, from a table of status texts, that EffectiveUserInStatus returns the effective user id
 * as an optional, empty when no Uid line gives one.
 */
#include "process/lock_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qav {
namespace {

TEST(EffectiveUserInStatus, TakesTheSecondNumberOfTheUidLine) {
  struct Case {
    const char* name;
    std::string status;
    std::optional<uid_t> user;
  };
  // The first row expects 0, root's id, which a plain number could not tell from the nullopt of a
  // missing line.
  const Case kCases[] = {
      {"a set-user run: effective, not real",
       "Name:\tqavmaint\nUmask:\t0022\nUid:\t1000\t0\t0\t0\nGid:\t1000\t1000\t1000\t1000\n", 0},
      {"plain run, last line unended", "Name:\tdoor\nUid:\t1001\t1002\t1001\t1001", 1002},
      {"a Uid line without numbers is skipped", "Uid:\t\nUid:\t7\t8\t7\t7\n", 8},
      {"no Uid line", "Name:\tdoor\nGid:\t5\t5\t5\t5\n", std::nullopt},
      {"nothing (the process is gone)", "", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EffectiveUserInStatus(c.status), c.user);
  }
}

}  // namespace
}  // namespace qav
