#ifndef QAV_FILES_FILE_HOLDER_H_
#define QAV_FILES_FILE_HOLDER_H_

// Who holds a file: the processes the kernel lists under /proc, for the line that tells the
// sysop what keeps the night from a file.

#include <sys/types.h>

#include <string>
#include <string_view>

namespace qav {

/// "door (process 1234)"; "another program" for 0 or less, or a process whose name cannot be
/// read (gone meanwhile, or in another container).
std::string DescribeProcess(pid_t pid);

/// The first process but this one that has the file of `fd` open for writing, as
/// DescribeProcess tells it; "another program" when none can be seen (a process of another
/// user, or on another machine sharing the file system).
std::string WriterOfFile(int fd);

/// Whether a descriptor's fdinfo text ("pos:\t0\nflags:\t0100002\n...") gives it write access;
/// false when the text has no flags.
bool FdinfoOpenForWriting(std::string_view fdinfo);

}  // namespace qav

#endif  // QAV_FILES_FILE_HOLDER_H_
