#include "files/access_acl.h"

#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace qav {

namespace {

constexpr char kAccessAcl[] = "system.posix_acl_access";
constexpr std::size_t kHeaderSize = 4;
constexpr std::size_t kEntrySize = 8;
static_assert(sizeof(posix_acl_xattr_header) == kHeaderSize);
static_assert(sizeof(posix_acl_xattr_entry) == kEntrySize);

std::uint32_t LittleEndian(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = size; i-- > 0;)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

WriteGrants Unread(int error) {
  WriteGrants grants;
  grants.error = error;
  return grants;
}

// Reads the attribute with `get` (getxattr or lgetxattr on `path`), growing the buffer while
// the ACL grows under it.
template <typename Get>
WriteGrants ReadWith(Get get, const std::string& path) {
  std::vector<char> bytes(256);
  for (int tries = 0; tries < 8; ++tries) {
    ssize_t size = get(path.c_str(), kAccessAcl, bytes.data(), bytes.size());
    if (size >= 0) {
      std::optional<WriteGrants> grants =
          ParseAccessAcl(std::string_view(bytes.data(), static_cast<std::size_t>(size)));
      return grants ? *grants : Unread(EINVAL);
    }
    if (errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP) return {};
    if (errno != ERANGE) return Unread(errno);
    bytes.resize(bytes.size() * 4);
  }
  return Unread(ERANGE);
}

// A handle's own path through /proc: the kernel leads it to the very file the handle holds,
// as no path of the file's own can; an O_PATH handle takes no fgetxattr.
std::string HandlePath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

std::optional<WriteGrants> ParseAccessAcl(std::string_view bytes) {
  if (bytes.size() < kHeaderSize || (bytes.size() - kHeaderSize) % kEntrySize != 0) return {};
  if (LittleEndian(bytes, 0, 4) != POSIX_ACL_XATTR_VERSION) return {};
  WriteGrants grants;
  grants.has_acl = true;
  // Without a mask entry (an ACL of the three mode entries alone) nothing is masked.
  unsigned mask = ACL_READ | ACL_WRITE | ACL_EXECUTE;
  for (std::size_t at = kHeaderSize; at < bytes.size(); at += kEntrySize) {
    if (LittleEndian(bytes, at, 2) == ACL_MASK) mask = LittleEndian(bytes, at + 2, 2);
  }
  for (std::size_t at = kHeaderSize; at < bytes.size(); at += kEntrySize) {
    const std::uint32_t tag = LittleEndian(bytes, at, 2);
    const bool writes = (LittleEndian(bytes, at + 2, 2) & mask & ACL_WRITE) != 0;
    const std::uint32_t id = LittleEndian(bytes, at + 4, 4);
    if (!writes) continue;
    if (tag == ACL_GROUP_OBJ) grants.owning_group = true;
    if (tag == ACL_USER) grants.users.insert(static_cast<uid_t>(id));
    if (tag == ACL_GROUP) grants.groups.insert(static_cast<gid_t>(id));
  }
  return grants;
}

WriteGrants ReadAccessAcl(int fd) { return ReadWith(getxattr, HandlePath(fd)); }

WriteGrants ReadAccessAclAt(int directory, const std::string& name) {
  return ReadWith(lgetxattr, HandlePath(directory) + "/" + name);
}

}  // namespace qav
