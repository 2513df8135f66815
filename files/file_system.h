#ifndef QAV_FILES_FILE_SYSTEM_H_
#define QAV_FILES_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qav {

enum class Access { kReadOnly, kReadWrite };
enum class FileKind { kNone, kFile, kDirectory, kOther };

/// The seam between the programs and the host's files. Every operation returns 0 or the DOS
/// error code of its failure; names are DOS-style or Linux-style paths (see dos_path.h), a bare
/// name lying in the current directory. Tests put in their own implementation here.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  /// Opens an existing file; a file without its owner-write bit is read-only (5 for kReadWrite).
  virtual int Open(std::string_view name, Access access, int* handle) = 0;
  /// Creates a file, or cuts an existing one to 0 bytes, open for reading and writing.
  virtual int Create(std::string_view name, int* handle) = 0;
  /// Creates a file only when none of that name exists: 5 when one does, and it stays untouched.
  virtual int CreateNew(std::string_view name, int* handle) = 0;
  /// Standard output as a write-only handle: a text file opened under an empty name.
  virtual int OpenStandardOutput(int* handle) = 0;

  virtual int Size(int handle, std::uint64_t* size) = 0;
  /// Reads up to `size` bytes at `offset`; `*got` is what was read (less only at the end).
  virtual int Read(int handle, std::uint64_t offset, void* buffer, std::size_t size,
                   std::size_t* got) = 0;
  /// Writes all `size` bytes at `offset` (ignored for standard output); a short write is 101.
  virtual int Write(int handle, std::uint64_t offset, const void* data, std::size_t size) = 0;
  /// Puts everything written so far on the disk.
  virtual int Sync(int handle) = 0;
  virtual int Close(int handle) = 0;

  /// Deletes a closed file: 2 when missing, 5 when read-only.
  virtual int Erase(std::string_view name) = 0;
  /// Gives a closed file a new name; fails with 5 when the new name is taken.
  virtual int Rename(std::string_view from, std::string_view to) = 0;
  /// Puts the closed file `from` in the place of `to` in one atomic step that survives a crash:
  /// `from` takes `to`'s permission bits when `to` exists, and the directory is synced.
  virtual int Replace(std::string_view from, std::string_view to) = 0;
  /// What `name` is: no entry, a file, a directory or something else. Never fails.
  virtual FileKind Probe(std::string_view name) = 0;

  /// Maps the first `size` bytes of an open file (at least that long) into memory, shared with
  /// the file: a store there is in the file for every reader at once, with no call per store.
  /// Nonzero when the host cannot map it; the caller then reads and writes as usual.
  virtual int MapShared(int /*handle*/, std::size_t /*size*/, std::uint8_t** /*data*/) { return 5; }
  /// Ends a mapping made by MapShared; what was stored stays in the file.
  virtual void Unmap(std::uint8_t* /*data*/, std::size_t /*size*/) {}
};

/// The host's real files.
FileSystem& HostFiles();

}  // namespace qav

#endif  // QAV_FILES_FILE_SYSTEM_H_
