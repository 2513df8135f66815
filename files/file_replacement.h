#ifndef QAV_FILES_FILE_REPLACEMENT_H_
#define QAV_FILES_FILE_REPLACEMENT_H_

// The host's side of a file replaced whole, the one way both the night's ad files (through
// TEMP.DAT) and the text files go: a new file made beside the old one, in the directory the walk
// of its path checked (held open), exclusively and never through a link, with the old one's
// owner and mode given through its descriptor; written and synced by the caller; renamed over
// the old one in one step and the directory synced; removed when anything fails. Callers of the
// BBS (and the door) see the old file or the new one, never a part. Failures are errno values;
// the file seam turns them into DOS codes.

#include <sys/stat.h>

#include <string>

#include "files/path_walk.h"
#include "files/unique_fd.h"

namespace qav {

/// `path` as the sysop is told of it, whole: absolute from `directory` (the process's current
/// directory when empty), without "." steps, and with ".." steps taken the way the system takes
/// them (the directories before them followed where they are links). The last name is kept.
std::string WholePath(const std::string& path, const std::string& directory = {});

/// A new file, open for reading and writing, made to take the place of `target` in `directory`.
struct NewFile {
  int fd = -1;
  Directory directory;
  std::string name;    // its own name in the directory
  std::string target;  // the name it takes when put in place
};

/// The step of a replacement that failed ("remove", "create", "give owner and mode to") and
/// its errno; `error` 0 when every step went through.
struct StepError {
  int error = 0;
  const char* step = "";
  explicit operator bool() const { return error != 0; }
};

/// The hidden name ".NAME." a new file replacing `target` starts with, six letters following.
std::string HiddenPrefixOf(const std::string& target);

/// Makes the new file that is to replace `target` in `directory`. Under `work_name` when one is
/// given (a work file such as TEMP.DAT: whatever entry stands there, a dangling link too, is
/// removed first); else under a hidden name of its own, ".NAME.xxxxxx". Either way it is created
/// only where no entry stands, never through a link, then given the owner (when the run may give
/// it away) and the permission bits of `old`, or with no old file the mode a file made now would
/// get, all through its descriptor. On failure nothing new is left.
StepError MakeNewFile(const Directory& directory, const std::string& target,
                      const std::string& work_name, const struct stat* old, NewFile* file);

/// Gives the open file `fd` the owner (when the run may give it away, else the group when the
/// run belongs to it) and the permission bits of `old`, or with no old file the mode a file made
/// now would get; the set-id bits only with the owner. Returns 0 or the errno.
int TakeOwnerAndMode(int fd, const struct stat* old);

/// Renames the new file, written and synced, over its target in one step and puts the directory
/// on the disk, so the new name survives a power loss; when the rename fails the new file is
/// removed. The descriptor is left to the caller. Returns 0 or the errno of the rename.
int PutInPlace(const NewFile& file);
/// The rename of PutInPlace alone, the directory left for a SyncDirectory after it.
int RenameInPlace(const NewFile& file);

/// Puts the open directory `directory` on the disk; one that cannot be read or synced is left.
void SyncDirectory(int directory);

/// How a text file that replaces what a path names is to be written.
enum class WriteWay {
  kReplace,   // a regular file or nothing yet: a new file beside it, renamed over it
  kStraight,  // a character device or a FIFO (standard output, a pipe): plain writes, in order
};

/// How a text file written whole at `place` (the links at its end followed) is to be written:
/// 0 and `*way`; EISDIR for a directory; EACCES for a file without its owner-write bit (the DOS
/// read-only attribute, even for root) or one this run's user may not write.
int ChooseWriteWay(const Place& place, WriteWay* way);

}  // namespace qav

#endif  // QAV_FILES_FILE_REPLACEMENT_H_
