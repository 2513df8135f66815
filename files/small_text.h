#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qav {

/// The whole of a small file such as /proc/PID/status, read with plain reads; empty when it
/// cannot be opened or read (a process gone meanwhile reads as nothing).
std::string ReadSmallText(const std::string& path);

/// The words of `text`: the runs between blanks (space, tab, line ends, \v, \f).
std::vector<std::string_view> SplitWords(std::string_view text);

/// The lines of `text` without their '\n'; a last line without one counts, the empty tail after
/// a final '\n' does not.
std::vector<std::string_view> SplitLines(std::string_view text);

}  // namespace qav
