#ifndef QAV_CONSOLE_HEADLESS_PRESENTER_H_
#define QAV_CONSOLE_HEADLESS_PRESENTER_H_

#include <string>

#include "console/console.h"

namespace qav {

/// For runs whose output is not a terminal (cron, a pipe): draws nothing while the program runs
/// and writes the final screen once at the end as plain UTF-8 text.
class HeadlessPresenter final : public Presenter {
 public:
  explicit HeadlessPresenter(int fd) : fd_(fd) {}
  void Finish(const Screen& screen) override;
  bool Watched() const override { return false; }

 private:
  int fd_;
};

/// The screen as plain UTF-8 lines: trailing blanks of each row and trailing blank rows dropped,
/// so a blank screen is the empty text.
std::string PlainScreenText(const Screen& screen);

}  // namespace qav

#endif  // QAV_CONSOLE_HEADLESS_PRESENTER_H_
