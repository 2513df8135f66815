/*
 * Checks FdinfoOpenForWriting against fixed fdinfo texts, from plain access modes to missing or
 * cut-off flags, so no real process or descriptor is needed.
 */
#include "files/file_holder.h"

#include <gtest/gtest.h>

#include <string>

namespace qav {

namespace {

TEST(FdinfoOpenForWriting, ReadsTheOctalAccessModeOfTheFlagsLine) {
  struct Case {
    const char* name;
    std::string fdinfo;
    bool writes;
  };
  // Only the lowest two bits decide: 02102001 ends in 1, write-only, whatever the higher flags
  // say.
  const Case kCases[] = {
      {"read-only", "pos:\t0\nflags:\t0100000\nmnt_id:\t29\nino:\t131090\n", false},
      {"write-only, appending", "pos:\t0\nflags:\t02102001\nmnt_id:\t29\n", true},
      {"read-write", "pos:\t512\nflags:\t0100002\n", true},
      // Octal, not decimal: 012 is O_RDWR with another bit, where decimal 12 would read-only.
      {"the number is octal", "flags:\t012\n", true},
      {"no flags line", "pos:\t0\nmnt_id:\t29\n", false},
      {"flags without a number", "pos:\t0\nflags:", false},
      {"nothing (the descriptor is gone)", "", false},
  };
  for (const Case& c : kCases) {
    // Names the case in a failure message, as all share one EXPECT_EQ.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FdinfoOpenForWriting(c.fdinfo), c.writes);
  }
}

}  // namespace
}  // namespace qav
