#ifndef QAV_FILES_FILE_REPLACEMENT_H_
#define QAV_FILES_FILE_REPLACEMENT_H_

// The host's side of a file replaced whole: the new content goes to a new file beside the old
// one, and only a complete, synced file takes the old one's name, in one rename. Callers of the
// BBS (and the door) see the old file or the new one, never a part. Failures are errno values;
// the file seam turns them into DOS codes.

#include <sys/stat.h>

#include <string>

namespace qav {

/// The directory part of a host path: "." for a bare name, "/" for a name at the root.
std::string DirectoryOf(const std::string& path);

/// A new file open for writing, made to take the place of `target`.
struct NewFile {
  int fd = -1;
  std::string path;    // its own name, in the directory of `target`
  std::string target;  // the name it takes when put in place
};

/// Creates `path` only when no entry of that name is there, never through a link (EEXIST for
/// any entry, a dangling link too), readable and writable by its owner alone until
/// ReadyToReplace gives it its mode. Returns 0 or the errno.
int CreateExclusive(const std::string& path, int* fd);

/// Creates a new file under a hidden name of its own in the directory of `target`, as
/// CreateExclusive does. Returns 0 or the errno.
int CreateBeside(const std::string& target, NewFile* file);

/// Gives the open file `fd` the owner (when the run may give it away) and the permission bits of
/// `old`, or with no old file the mode a file made now would get. Returns 0 or the errno.
int TakeOwnerAndMode(int fd, const struct stat* old);

/// The new file takes the owner and mode of its target when that is a regular file
/// (TakeOwnerAndMode), and its content goes on the disk. The file stays open. Returns 0 or the
/// errno.
int ReadyToReplace(const NewFile& file);

/// Renames the closed new file over its target in one step and puts the directory on the disk
/// (SyncDirectoryOf), so the new name survives a power loss. Returns 0 or the errno.
int PutInPlace(const NewFile& file);

/// Puts the directory that holds `path` on the disk; a directory that cannot be synced is left.
void SyncDirectoryOf(const std::string& path);

/// How a text file that replaces what a path names is to be written.
enum class WriteWay {
  kReplace,   // a regular file or nothing yet: a new file beside `target`, renamed over it
  kStraight,  // a character device or a FIFO (standard output, a pipe): plain writes, in order
};

/// Which file `path` names for writing whole, and how. A symlink is kept and the file it leads
/// to is the target, but only while every link on the way belongs to the running user or to
/// root (the rule the kernel keeps for links in shared directories). Returns 0; EACCES with
/// `*reason` for a link of another user; EACCES for a file without its owner-write bit (the DOS
/// read-only attribute, even for root) or one the running user may not write; EISDIR for a
/// directory; or the errno of the look-up.
int ChooseWriteWay(const std::string& path, WriteWay* way, std::string* target,
                   std::string* reason);

}  // namespace qav

#endif  // QAV_FILES_FILE_REPLACEMENT_H_
