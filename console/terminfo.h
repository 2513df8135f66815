#ifndef QAV_CONSOLE_TERMINFO_H_
#define QAV_CONSOLE_TERMINFO_H_

#include <memory>

#include "console/terminal_sequences.h"

namespace qav {

/// The sequences for a terminal of type `term` (the value of TERM), from its terminfo entry,
/// each evaluated once here, on the heap (some 70 KB); `fd` is the terminal. Null when the
/// screens cannot be drawn
/// there: TERM unset or empty, no entry, or an entry without cursor addressing ("dumb"). Only
/// where no terminfo database is installed at all does a terminal type the presenter knows
/// (TerminalTypeKnown) get the built-in ANSI set. Without `colour` (NO_COLOR), or on a terminal
/// of fewer than 8 colours, no colour is sent. Call before any thread of the program starts:
/// the lookup goes through the terminfo library's one current terminal.
std::unique_ptr<TerminalSequences> LookUpTerminal(const char* term, int fd, bool colour);

/// What stands for a failed lookup of `term`, as setupterm(3) reports it in `status`: -1 when
/// there is no terminfo database, 0 when the database has no usable entry. Only the first falls
/// back on the terminal types the presenter knows.
std::unique_ptr<TerminalSequences> FallbackSequences(const char* term, int status, bool colour);

/// True when `term` is one of the common ANSI terminal types the built-in set is for: named by
/// its first word ("xterm" of "xterm-256color", "screen" of "screen.xterm-256color"). Unset
/// (nullptr), empty, "dumb" and others are false.
bool TerminalTypeKnown(const char* term);

}  // namespace qav

#endif  // QAV_CONSOLE_TERMINFO_H_
