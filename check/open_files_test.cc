/*
 * Runs the scan and the matching together against the real /proc, with a second process holding
 * files in a temporary directory. The files stay open until the descriptors have been read, since
 * closed ones would not be listed.
 */
#include "check/open_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/holding_process.h"
#include "testing/test_support.h"

namespace qav {
namespace {

// Device and inode, the same pair the scan records, so the two compare equal for one file.
FileIdentity IdentityOf(const char* name) {
  struct stat st;
  stat(name, &st);
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// A door holding one file for writing and another for reading is seen as each, under the names
// looked for; this process's own handles are not another's.
TEST(ProcessesHolding, EachProcessAndFileOnceWithHowItIsOpen) {
  ScopedTempDir dir;
  WriteFileBytes("GARAGE.DAT", "");
  WriteFileBytes("PETS.DAT", "");
  WriteFileBytes("FREE.DAT", "");
  test::HoldingProcess door([] {
    // Two descriptors on GARAGE.DAT, one of them for writing, must merge into a single entry that
    // says writing.
    return open("GARAGE.DAT", O_RDONLY) >= 0 && open("GARAGE.DAT", O_WRONLY) >= 0 &&
           open("PETS.DAT", O_RDONLY) >= 0;
  });
  ASSERT_TRUE(door.ready());
  // Held by this process during the scan, so its absence from the result shows that own handles
  // are left out.
  const int mine = open("FREE.DAT", O_RDWR | O_CLOEXEC);
  struct stat here;
  stat(".", &here);
  const std::vector<OpenFile> held =
      ProcessesHolding(OpenDescriptors(static_cast<std::uint64_t>(here.st_dev)),
                       {{"GARAGE.DAT", IdentityOf("GARAGE.DAT")},
                        {"PETS.DAT", IdentityOf("PETS.DAT")},
                        {"FREE.DAT", IdentityOf("FREE.DAT")}});
  close(mine);
  std::vector<OpenFile> of_the_door;
  for (const OpenFile& holder : held) {
    if (holder.pid == door.pid()) of_the_door.push_back(holder);
  }
  // Entries follow the order in which /proc lists descriptors, so they are sorted by name before
  // comparing.
  std::sort(of_the_door.begin(), of_the_door.end(),
            [](const OpenFile& a, const OpenFile& b) { return a.name < b.name; });
  EXPECT_EQ(of_the_door, (std::vector<OpenFile>{{door.pid(), "GARAGE.DAT", true},
                                                {door.pid(), "PETS.DAT", false}}));
  for (const OpenFile& holder : held) EXPECT_NE(holder.name, "FREE.DAT");
}

}  // namespace
}  // namespace qav
