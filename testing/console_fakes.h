#ifndef QAV_TESTING_CONSOLE_FAKES_H_
#define QAV_TESTING_CONSOLE_FAKES_H_

// Test doubles for the console's seams: scripted keys, virtual time and a recording speaker, all
// writing to one event log so a test can assert the exact sequence of pauses and tones.

#include <cstdint>
#include <deque>
#include <string>
#include <type_traits>
#include <vector>

#include "console/console.h"
#include "console/stop_request.h"

namespace qav {

/// "pause 250", "tone 40", "silence", "beep", "key 13", in the order they happened.
using EventLog = std::vector<std::string>;

class FakeKeyboard final : public Keyboard {
 public:
  explicit FakeKeyboard(EventLog* log) : log_(log) {}
  /// Queues keys: codes 0 to 255, or Keyboard::kExtendedKey + scan code.
  void Type(std::initializer_list<int> keys) { keys_.insert(keys_.end(), keys); }
  void Type(const std::vector<int>& keys) { keys_.insert(keys_.end(), keys.begin(), keys.end()); }
  void TypeText(std::string_view text) {
    for (char c : text) keys_.push_back(static_cast<unsigned char>(c));
  }
  int NextKey() override {
    if (keys_.empty()) return kEndOfInput;
    int key = keys_.front();
    keys_.pop_front();
    log_->push_back("key " + std::to_string(key));
    return key;
  }
  void Discard() override { keys_.clear(); }
  std::size_t pending() const { return keys_.size(); }

 private:
  EventLog* log_;
  std::deque<int> keys_;
};

class FakeClock final : public Clock {
 public:
  explicit FakeClock(EventLog* log) : log_(log) {}
  void Sleep(int milliseconds) override {
    now_ += static_cast<std::uint64_t>(milliseconds);
    log_->push_back("pause " + std::to_string(milliseconds));
  }
  std::uint64_t NowMilliseconds() override { return now_; }

 private:
  EventLog* log_;
  std::uint64_t now_ = 0;
};

class FakeSpeaker final : public Speaker {
 public:
  explicit FakeSpeaker(EventLog* log) : log_(log) {}
  void Tone(int hertz) override { log_->push_back("tone " + std::to_string(hertz)); }
  void Silence() override { log_->push_back("silence"); }
  void Beep() override { log_->push_back("beep"); }

 private:
  EventLog* log_;
};

/// Keeps the screen as it stood at every frame (each key read and each pause), the way the
/// sysop saw it.
class FramePresenter final : public Presenter {
 public:
  void Frame(const Screen& screen) override { frames.push_back(screen); }
  std::vector<Screen> frames;
};

/// Records which presenter calls came, into the same log as the other fakes.
class RecordingPresenter final : public Presenter {
 public:
  explicit RecordingPresenter(EventLog* log) : log_(log) {}
  void Frame(const Screen&) override { log_->push_back("frame"); }
  void Finish(const Screen&) override { log_->push_back("finish"); }

 private:
  EventLog* log_;
};

/// A presenter of type `P`, given the log when it takes one.
template <typename P>
P PresenterFor(EventLog* log) {
  if constexpr (std::is_constructible_v<P, EventLog*>) {
    return P(log);
  } else {
    return P();
  }
}

/// A console over the fakes whose presenter is a `P`: by default one that records its calls in
/// the log; a test's own presenter watches the screens it is shown.
template <typename P = RecordingPresenter>
struct RecordedConsole {
  EventLog log;
  P presenter = PresenterFor<P>(&log);
  FakeKeyboard keyboard{&log};
  FakeClock clock{&log};
  FakeSpeaker speaker{&log};
  Console console{presenter, keyboard, clock, speaker};
  RecordedConsole() { ResetStopRequests(); }
  const Screen& screen() const { return console.screen(); }
};

/// A console over fakes: `test.console` draws on a model nobody shows.
struct TestConsole {
  EventLog log;
  Presenter presenter;
  FakeKeyboard keyboard{&log};
  FakeClock clock{&log};
  FakeSpeaker speaker{&log};
  Console console{presenter, keyboard, clock, speaker};

  TestConsole() { ResetStopRequests(); }
  const Screen& screen() const { return console.screen(); }
  /// The events of the log that start with `prefix` ("pause", "tone", ...).
  std::vector<std::string> Events(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const std::string& event : log) {
      if (event.compare(0, prefix.size(), prefix) == 0) out.push_back(event);
    }
    return out;
  }
};

}  // namespace qav

#endif  // QAV_TESTING_CONSOLE_FAKES_H_
