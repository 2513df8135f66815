#include "config/questions.h"

#include <gtest/gtest.h>

#include "data/config_file.h"

namespace qav {
namespace {

// What the set-up lets a sysop type is what a look at QAV.CFG says the door takes: the two
// must never drift apart.
TEST(Questions, TheDoorsSettingsHoldWhatTheirFieldsTake) {
  for (std::size_t line = 0; line < kDoorSettingLengths.size(); ++line) {
    SCOPED_TRACE(line + 1);
    const Question& question = QuestionAt(static_cast<int>(line) + 2);
    EXPECT_FALSE(question.long_answer);
    EXPECT_EQ(static_cast<std::size_t>(AnswerLength(question)), kDoorSettingLengths[line]);
  }
}

}  // namespace
}  // namespace qav
