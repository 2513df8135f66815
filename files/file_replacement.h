#ifndef QAV_FILES_FILE_REPLACEMENT_H_
#define QAV_FILES_FILE_REPLACEMENT_H_

// The host's side of a file replaced whole, the one way both the night's ad files (through
// TEMP.DAT) and the text files go: a new file made beside the old one, exclusively and never
// through a link, with the old one's owner and mode given through its descriptor; written and
// synced by the caller; renamed over the old one in one step and the directory synced; removed
// when anything fails. Callers of the BBS (and the door) see the old file or the new one, never
// a part. Failures are errno values; the file seam turns them into DOS codes.

#include <sys/stat.h>

#include <string>

namespace qav {

/// The directory part of a host path: "." for a bare name, "/" for a name at the root.
std::string DirectoryOf(const std::string& path);

/// `path` as the sysop is told of it, whole: absolute from `directory` (the process's current
/// directory when empty), without "." steps, and with ".." steps taken the way the system takes
/// them (the directories before them followed where they are links). The last name is kept.
std::string WholePath(const std::string& path, const std::string& directory = {});

/// A new file, open for reading and writing, made to take the place of `target`.
struct NewFile {
  int fd = -1;
  std::string path;    // its own name, in the directory of `target`
  std::string target;  // the name it takes when put in place
};

/// The step of a replacement that failed ("remove", "create", "give owner and mode to") and
/// its errno; `error` 0 when every step went through.
struct StepError {
  int error = 0;
  const char* step = "";
  explicit operator bool() const { return error != 0; }
};

/// Makes the new file that is to replace `target`. Under `work_path` when one is given (a work
/// file such as TEMP.DAT: whatever entry stands there, a dangling link too, is removed first);
/// else under a hidden name of its own, ".NAME.xxxxxx", beside `target`. Either way it is
/// created only where no entry stands, never through a link, then given the owner (when the run
/// may give it away) and the permission bits of `old`, or with no old file the mode a file made
/// now would get, all through its descriptor. On failure nothing new is left.
StepError MakeNewFile(const std::string& target, const std::string& work_path,
                      const struct stat* old, NewFile* file);

/// Gives the open file `fd` the owner (when the run may give it away) and the permission bits of
/// `old`, or with no old file the mode a file made now would get; the set-id bits only with the
/// owner. Returns 0 or the errno.
int TakeOwnerAndMode(int fd, const struct stat* old);

/// Renames the new file, written and synced, over its target in one step and puts the directory
/// on the disk, so the new name survives a power loss; when the rename fails the new file is
/// removed. The descriptor is left to the caller. Returns 0 or the errno of the rename.
int PutInPlace(const NewFile& file);

/// Puts the directory that holds `path` on the disk; a directory that cannot be synced is left.
void SyncDirectoryOf(const std::string& path);

/// How a text file that replaces what a path names is to be written.
enum class WriteWay {
  kReplace,   // a regular file or nothing yet: a new file beside `target`, renamed over it
  kStraight,  // a character device or a FIFO (standard output, a pipe): plain writes, in order
};

/// What a text file written whole under a path will replace.
struct WriteTarget {
  WriteWay way = WriteWay::kReplace;
  std::string path;  // the file to replace, at the end of the links; the path as given to write
                     // straight
  bool exists = false;
  struct stat old {};  // the file replaced, when it exists
};

/// Which file `path` names for writing whole, and how. A symlink is kept and the file it leads
/// to is the target, but only while every link on the way belongs to the running user or to
/// root (the rule the kernel keeps for links in shared directories). Returns 0; EACCES with
/// `*reason` for a link of another user; EACCES for a file without its owner-write bit (the DOS
/// read-only attribute, even for root) or one the running user may not write; EISDIR for a
/// directory; or the errno of the look-up.
int ChooseWriteWay(const std::string& path, WriteTarget* target, std::string* reason);

}  // namespace qav

#endif  // QAV_FILES_FILE_REPLACEMENT_H_
