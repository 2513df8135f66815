#include "console/stop_request.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "console/host_console.h"
#include "console/terminal_keyboard.h"

namespace qav {
namespace {

// A signal that comes after the console's last look at the requests but before the keyboard
// starts to wait (the handler has run, and the wait has not begun) must end that wait at once,
// not at the next key the sysop happens to type.
TEST(StopRequest, SignalJustBeforeTheKeyWaitEndsIt) {
  struct Case {
    const char* name;
    int signal_number;
    void (*handler)(int);
  };
  const Case kCases[] = {
      {"Ctrl-C", SIGINT, [](int) { RequestBreak(); }},
      {"SIGTERM from the BBS", SIGTERM, [](int) { RequestExit(128 + SIGTERM); }},
  };
  OpenStopWake();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ResetStopRequests();
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    HostClock clock;
    TerminalKeyboard keyboard(slave, true, clock);
    struct sigaction action {};
    action.sa_handler = c.handler;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    sigaction(c.signal_number, &action, &previous);
    raise(c.signal_number);  // handled here and now, before the wait below begins
    std::future<int> key = std::async(std::launch::async, [&] { return keyboard.NextKey(); });
    if (key.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << "the wait went on until the next key";
      EXPECT_EQ(write(master, "x", 1), 1);
    }
    EXPECT_EQ(key.get(), Keyboard::kEndOfInput);
    EXPECT_TRUE(StopRequested());
    sigaction(c.signal_number, &previous, nullptr);
    ResetStopRequests();
    close(master);
    close(slave);
  }
}

}  // namespace
}  // namespace qav
