#ifndef QAV_CONSOLE_HEADLESS_PRESENTER_H_
#define QAV_CONSOLE_HEADLESS_PRESENTER_H_

#include <functional>
#include <string>
#include <utility>

#include "console/console.h"
#include "console/cp437.h"

namespace qav {

/// For runs whose output is not a terminal (cron, a pipe): draws nothing while the program runs
/// and writes the final screen once at the end as plain text in `charset` (UTF-8, or ASCII
/// stand-ins).
class HeadlessPresenter final : public Presenter {
 public:
  explicit HeadlessPresenter(int fd, Charset charset = Charset::kUtf8)
      : fd_(fd), charset_([charset] { return charset; }) {}
  /// The charset told by `charset`, asked only when there is a screen to write: a night under
  /// cron that ends on a blank screen never loads the locale.
  HeadlessPresenter(int fd, std::function<Charset()> charset)
      : fd_(fd), charset_(std::move(charset)) {}
  void Finish(const Screen& screen) override;
  bool Watched() const override { return false; }

 private:
  int fd_;
  std::function<Charset()> charset_;
};

/// The screen as plain lines of UTF-8 (or, with Charset::kAscii, of ASCII stand-ins): trailing
/// blanks of each row and trailing blank rows dropped, so a blank screen is the empty text.
std::string PlainScreenText(const Screen& screen, Charset charset = Charset::kUtf8);

}  // namespace qav

#endif  // QAV_CONSOLE_HEADLESS_PRESENTER_H_
