/*
 * Checks how a run-time error is thrown, located, printed and derived from errno. Caught runs a
 * function that ends in Fail and hands back the error, whose text is then compared between call
 * sites.
 */
#include "files/run_time_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <regex>

namespace qav {
namespace {

// Returns a copy, so the error outlives the handler. If `fail` returns normally, the test is
// marked failed and the caller gets code 0.
RunTimeError Caught(void (*fail)()) {
  try {
    fail();
  } catch (const RunTimeError& error) {
    return error;
  }
  ADD_FAILURE() << "no run-time error";
  return {};
}

void FailHere() { Fail(kFileNotFound); }
// Must stay on another line than FailHere: the offset is the line number, and on one line both
// sites would print the same location.
void FailThere() { Fail(kFileNotFound); }

TEST(RunTimeError, MessageHasThreeDigitsAndUpperCaseHexLocation) {
  struct Case {
    RunTimeError error;
    const char* message;
  };
  // The first value initialises `code` in the RunEnd base, followed by segment and offset.
  const Case kCases[] = {
      {{2, 0x1A2B, 0x0033}, "Runtime error 002 at 1A2B:0033.\r\n"},
      {{101, 0x0000, 0xBEEF}, "Runtime error 101 at 0000:BEEF.\r\n"},
      {{162, 0xFFFF, 0x0001}, "Runtime error 162 at FFFF:0001.\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(RunTimeErrorMessage(c.error), c.message);
  }
}

TEST(RunTimeError, FailCarriesTheCodeAndAStableLocationPerSite) {
  RunTimeError first = Caught(FailHere);
  RunTimeError again = Caught(FailHere);
  RunTimeError other = Caught(FailThere);
  EXPECT_EQ(first.code, 2);
  EXPECT_EQ(first.segment, again.segment);
  EXPECT_EQ(first.offset, again.offset);
  EXPECT_NE(RunTimeErrorMessage(first), RunTimeErrorMessage(other));
  EXPECT_TRUE(std::regex_match(RunTimeErrorMessage(first),
                               std::regex("Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")));
}

TEST(RunTimeError, ErrnoMapsToTheDosCodes) {
  struct Case {
    int error_number;
    int code;
  };
  const Case kCases[] = {
      {ENOENT, 2},  {ENOTDIR, 3}, {EMFILE, 4},   {ENFILE, 4},   {EACCES, 5},  {EPERM, 5},
      {EISDIR, 5},  {EEXIST, 5},  {ENOSPC, 101}, {EDQUOT, 101}, {EFBIG, 101}, {EPIPE, 101},
      {EBADF, 103}, {EROFS, 150}, {ENXIO, 152},  {EIO, 162},    {ELOOP, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.error_number);
    EXPECT_EQ(DosErrorFromErrno(c.error_number), c.code);
  }
}

}  // namespace
}  // namespace qav
