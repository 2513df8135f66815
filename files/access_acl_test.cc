/*
 * Checks who an access ACL lets write, first from bytes put together by hand and then from real
 * files. Entry builds single entries, which the parser's cases join behind a version header, so
 * the mask, the order of entries and damaged input can be tried without a file system that has
 * ACLs. The second test sets a real ACL and reads it back through ReadAccessAcl and
 * ReadAccessAclAt, and is skipped where that cannot be done.
 */
#include "files/access_acl.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "files/unique_fd.h"
#include "testing/setfacl.h"
#include "testing/test_support.h"

namespace qav {
namespace {

namespace fs = std::filesystem;

// One entry of the attribute: tag and permissions (16 bits each), id (32 bits), little-endian.
std::string Entry(unsigned tag, unsigned perm, std::uint32_t id = 0xffffffff) {
  std::string bytes;
  // Low byte first: Entry(0x02, 6, 7) gives 02 00 06 00 07 00 00 00. The default id, all bits set,
  // is what the kernel's own bytes below carry in entries that name no one.
  for (unsigned value : {tag, perm}) {
    bytes += static_cast<char>(value & 0xff);
    bytes += static_cast<char>(value >> 8);
  }
  for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(id >> shift & 0xff);
  return bytes;
}

// The length is given because the text holds zero bytes, at the first of which a plain C string
// would end. The 52 of kListed is there for the same reason: 4 bytes of header and 6 entries of 8.
const std::string kVersion("\x02\x00\x00\x00", 4);

// The bytes the kernel gives for "u::rw, u:65534:rw, g::r, g:1:rwx, m::rwx, o::r", as getfattr
// shows them.
const std::string kListed(
    "\x02\x00\x00\x00"
    "\x01\x00\x06\x00\xff\xff\xff\xff"
    "\x02\x00\x06\x00\xfe\xff\x00\x00"
    "\x04\x00\x04\x00\xff\xff\xff\xff"
    "\x08\x00\x07\x00\x01\x00\x00\x00"
    "\x10\x00\x07\x00\xff\xff\xff\xff"
    "\x20\x00\x04\x00\xff\xff\xff\xff",
    52);

TEST(ParseAccessAcl, NamedUsersAndGroupsThatMayWriteThroughTheMask) {
  struct Case {
    const char* name;
    std::string bytes;
    bool parsed;
    bool owning_group;
    std::set<uid_t> users;
    std::set<gid_t> groups;
  };
  // The owner's and the others' entries, which never count as grants. The owner may write here, so
  // every case built on this also shows that the owner is left out.
  const std::string base = Entry(0x01, 6) + Entry(0x20, 4);
  // Tags are 0x02 for a named user, 0x04 the owning group, 0x08 a named group and 0x10 the mask;
  // in the permissions 4 reads, 2 writes and 1 executes. A mask of 5 leaves 4 of a user's 6, so
  // the write is gone; without a mask the owning group's 2 counts in full. A mask that comes first
  // must work the same as one that comes last. The cut entry has 51 bytes, and 47 after the header
  // is no multiple of 8.
  const Case kCases[] = {
      {"the kernel's own bytes", kListed, true, false, {65534}, {1}},
      {"the mask takes the write away",
       kVersion + base + Entry(0x02, 6, 7) + Entry(0x08, 7, 8) + Entry(0x04, 6) + Entry(0x10, 5),
       true,
       false,
       {},
       {}},
      {"the owning group through the mask",
       kVersion + base + Entry(0x04, 6) + Entry(0x10, 6),
       true,
       true,
       {},
       {}},
      {"the owning group without a mask", kVersion + base + Entry(0x04, 2), true, true, {}, {}},
      {"the mask before the entries it masks",
       kVersion + Entry(0x10, 4) + base + Entry(0x02, 6, 7),
       true,
       false,
       {},
       {}},
      {"entries that only read",
       kVersion + base + Entry(0x02, 4, 7) + Entry(0x08, 5, 8) + Entry(0x10, 7),
       true,
       false,
       {},
       {}},
      {"the owner's and the others' entries are no grants",
       kVersion + Entry(0x01, 7) + Entry(0x20, 7) + Entry(0x04, 4),
       true,
       false,
       {},
       {}},
      {"another version", std::string("\x01\x00\x00\x00", 4) + base, false, false, {}, {}},
      {"a cut entry", kListed.substr(0, 51), false, false, {}, {}},
      {"no header", "", false, false, {}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::optional<WriteGrants> grants = ParseAccessAcl(c.bytes);
    ASSERT_EQ(grants.has_value(), c.parsed);
    // Bytes that were rightly refused have no grants to compare.
    if (!grants) continue;
    EXPECT_TRUE(grants->has_acl);
    EXPECT_EQ(grants->owning_group, c.owning_group);
    EXPECT_EQ(grants->users, c.users);
    EXPECT_EQ(grants->groups, c.groups);
  }
}

// Read from the file itself, whatever the handle (one that neither reads nor follows too), and
// never from the file a link at the name leads to.
TEST(ReadAccessAcl, FromTheFileItselfNeverThroughALink) {
  ScopedTempDir dir;
  std::string why;
  if (!AclsWork(dir.path().string(), &why)) GTEST_SKIP() << why;
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no account 'nobody' to name in an ACL";
  // The number of this account differs between systems, so it is looked up rather than written
  // down.
  const uid_t named = nobody->pw_uid;
  WriteFileBytes("QAV.CFG", "");
  WriteFileBytes("PLAIN", "");
  ASSERT_TRUE(SetFacl({"-m", "u:nobody:rw", "QAV.CFG"}));
  fs::create_symlink("QAV.CFG", "LINK");
  UniqueFd directory(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  UniqueFd by_path(open("QAV.CFG", O_PATH | O_NOFOLLOW | O_CLOEXEC));
  UniqueFd readable(open("QAV.CFG", O_RDONLY | O_CLOEXEC));
  struct Case {
    const char* name;
    // Read while the table below is being filled, so the three handles must be open and the ACL
    // set before it.
    WriteGrants grants;
    bool has_acl;
    std::set<uid_t> users;
  };
  const Case kCases[] = {
      {"a handle that neither reads nor follows", ReadAccessAcl(by_path.get()), true, {named}},
      {"a handle that reads", ReadAccessAcl(readable.get()), true, {named}},
      {"the name in its directory", ReadAccessAclAt(directory.get(), "QAV.CFG"), true, {named}},
      {"a link to it", ReadAccessAclAt(directory.get(), "LINK"), false, {}},
      {"a file without one", ReadAccessAclAt(directory.get(), "PLAIN"), false, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Grants that could not be read look just like those of a file without an ACL, apart from the
    // error, so that is checked first. LINK leads to a file that has an ACL; has_acl being false
    // there shows that the link was not followed.
    EXPECT_EQ(c.grants.error, 0) << std::strerror(c.grants.error);
    EXPECT_EQ(c.grants.has_acl, c.has_acl);
    EXPECT_EQ(c.grants.users, c.users);
  }
  // A missing name is an error, not an entry without an ACL, which would give 0.
  EXPECT_EQ(ReadAccessAclAt(directory.get(), "GONE").error, ENOENT);
}

}  // namespace
}  // namespace qav
