/*
 * Tries IsHiddenNewFile on names that fit the pattern and on names that each break one part of it.
 */
#include "check/suite_files_look.h"

#include <gtest/gtest.h>

namespace qav {
namespace {

TEST(IsHiddenNewFile, ADotTheNameADotAndSixLettersOrDigits) {
  EXPECT_TRUE(IsHiddenNewFile(".QAV.CFG.a1B2c3", "QAV.CFG"));
  EXPECT_TRUE(IsHiddenNewFile(".qav.cfg.a1B2c3", "QAV.CFG"));
  EXPECT_TRUE(IsHiddenNewFile(".BULL.ANS.zzzzzz", "BULL.ANS"));
  EXPECT_FALSE(IsHiddenNewFile(".QAV.CFG.a1B2c", "QAV.CFG"));
  EXPECT_FALSE(IsHiddenNewFile(".QAV.CFG.a1B2c3d", "QAV.CFG"));
  EXPECT_FALSE(IsHiddenNewFile(".QAV.CFG.a1-2c3", "QAV.CFG"));
  EXPECT_FALSE(IsHiddenNewFile("QAV.CFG.a1B2c3", "QAV.CFG"));
  // The length is right here, so only a check of the second dot itself can refuse the name.
  EXPECT_FALSE(IsHiddenNewFile(".QAV.CFGxa1B2c3", "QAV.CFG"));
  EXPECT_FALSE(IsHiddenNewFile(".BULL.ANS.a1B2c3", "QAV.CFG"));
}

}  // namespace
}  // namespace qav
