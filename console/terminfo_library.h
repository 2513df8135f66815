#ifndef QAV_CONSOLE_TERMINFO_LIBRARY_H_
#define QAV_CONSOLE_TERMINFO_LIBRARY_H_

// The shared terminfo library, loaded when a run first looks its terminal up: a night under cron
// or a headless bulletin run never maps it, and so never pays for loading it.

namespace qav {

/// The terminfo calls the terminal lookup makes, each as the library declares it.
struct TerminfoCalls {
  int (*setup)(const char* term, int fd, int* status);  // setupterm
  char* (*string_capability)(const char* name);         // tigetstr
  int (*number_capability)(const char* name);           // tigetnum
  int (*flag_capability)(const char* name);             // tigetflag
  char* (*evaluate)(const char* capability, ...);       // tiparm
  void* (*set_current)(void* terminal);                 // set_curterm
  int (*free_terminal)(void* terminal);                 // del_curterm
};

/// The library's calls, loaded once; null when it cannot be loaded (not installed), which the
/// lookup takes as a host without a terminfo database. Call before any thread starts.
const TerminfoCalls* TerminfoLibrary();

}  // namespace qav

#endif  // QAV_CONSOLE_TERMINFO_LIBRARY_H_
