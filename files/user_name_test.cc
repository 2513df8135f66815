/*
 * Checks UserName against the host's own account database.
 */
#include "files/user_name.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <string>

namespace qav {
namespace {

TEST(UserName, TheAccountsNameOrTheUidWithoutOne) {
  const passwd* self = getpwuid(geteuid());
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(UserName(geteuid()), self->pw_name);
  // Only a starting point: the loop steps past uids that have an account here.
  uid_t orphan = 4242;
  while (getpwuid(orphan) != nullptr) ++orphan;
  EXPECT_EQ(UserName(orphan), "uid " + std::to_string(orphan));
}

}  // namespace
}  // namespace qav
