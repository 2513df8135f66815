#ifndef QAV_CONFIG_LINE_SETUP_H_
#define QAV_CONFIG_LINE_SETUP_H_

// The set-up for a sysop at a terminal that the screens cannot be drawn on (TERM unset, "dumb"
// or without a terminfo entry, as over a bare ssh session): asked line by line, so nobody types
// blind.

#include <string>

#include "config/line_terminal.h"
#include "console/console.h"
#include "files/file_system.h"

namespace qav {

/// Whether the keys are typed at a terminal that the screens cannot be drawn on: a person
/// types, and only plain text reaches them. The one place qavcfg decides it.
bool TypedBlind(Console& console);

/// qavcfg line by line on `terminal`: the provisioning lines; the question about a QAV.CFG
/// found (Y, N, Yes or No; any other line asks again); each question's help lines and prompt as
/// plain text, the answer read as a typed line and held to an answer file's rules, a refused
/// one asked again with a line saying why; QAV.CFG written as the dialog writes it; the closing
/// words. Returns the closing note (WhereFilesWent), empty for none. The run-time errors are the
/// dialog's; input that ends ends the run with 255 and a line naming the question; Ctrl-C or a
/// signal ends it as the console does.
std::string RunLineByLine(FileSystem& files, LineTerminal& terminal);

}  // namespace qav

#endif  // QAV_CONFIG_LINE_SETUP_H_
