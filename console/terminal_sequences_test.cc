#include "console/terminal_sequences.h"

#include <gtest/gtest.h>

#include <string>

namespace qav {
namespace {

// A delay in a terminfo string is for tputs to wait out; sent as it stands, "$<50>" would show
// on the sysop's screen. Anything else that looks like one is the terminal's own text.
TEST(WithoutPadding, DelaysGoTheRestStays) {
  struct Case {
    const char* capability;
    const char* sent;
  };
  const Case kCases[] = {
      {"\x1b[H\x1b[J$<50>", "\x1b[H\x1b[J"},
      {"\x1b[%i%p1%d;%p2%dH$<5>", "\x1b[%i%p1%d;%p2%dH"},
      {"$<2>\x1b[m\x0f$<2>", "\x1b[m\x0f"},
      {"\x1b[L$<1.5*/>x", "\x1b[Lx"},
      {"\x1b[L$<.5/*>", "\x1b[L"},
      {"cost $5", "cost $5"},
      {"$<>", "$<>"},
      {"$<x>", "$<x>"},
      {"$<5", "$<5"},
      {"$<5*x>", "$<5*x>"},
      {"$$<3>", "$"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.capability);
    EXPECT_EQ(WithoutPadding(c.capability), c.sent);
  }
}

}  // namespace
}  // namespace qav
