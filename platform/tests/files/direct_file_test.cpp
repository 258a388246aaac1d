/*
 * Sends block-aligned and unaligned positional transfers to one file after asking for direct
 * transfers, and checks that each kind sees the bytes of the other. The result of EnableDirect is
 * kept in rc, and the later checks of the direct state compare against it, so the run is the same
 * on either answer. The file object is then moved and closed to show where the direct state goes.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/file.h"
#include "platform/tests/files/temp_folder.h"

namespace trelun::platform {
namespace {

class DirectFile : public TempFolderTest {};

struct AlignedFree {
  // Memory from aligned_alloc must go back through free; the default deleter would call delete on
  // it.
  void operator()(std::byte* p) const { std::free(p); }
};

// Aligned and unaligned transfers both reach the same file, whichever
// descriptor carries them; a file system without O_DIRECT leaves the switch
// off and the file usable.
TEST_F(DirectFile, AlignedAndUnalignedTransfersMeetInOneFile) {
  File file;
  ASSERT_EQ(file.Open(PathOf("direct"), FileAccess::kReadWrite, FileCreation::kCreateNew), 0);
  ASSERT_EQ(file.SetSize(3 * kDirectTransferAlignment), 0);
  const int rc = file.EnableDirect();
  EXPECT_TRUE(rc == 0 || rc == EINVAL) << rc;
  EXPECT_EQ(file.direct(), rc == 0);

  std::unique_ptr<std::byte, AlignedFree> aligned(
      static_cast<std::byte*>(std::aligned_alloc(kDirectTransferAlignment, kDirectTransferAlignment)));
  std::memset(aligned.get(), 0x41, kDirectTransferAlignment);
  ASSERT_EQ(file.WriteAt(kDirectTransferAlignment, aligned.get(), kDirectTransferAlignment), 0);
  const char small[5] = "tail";
  ASSERT_EQ(file.WriteAt(kDirectTransferAlignment + 10, small, 4), 0);

  // Clearing the buffer first proves that the bytes checked next come from the file and not from
  // the earlier fill.
  std::memset(aligned.get(), 0, kDirectTransferAlignment);
  ASSERT_EQ(file.ReadAt(kDirectTransferAlignment, aligned.get(), kDirectTransferAlignment), 0);
  EXPECT_EQ(aligned.get()[0], std::byte{0x41});
  EXPECT_EQ(std::memcmp(aligned.get() + 10, "tail", 4), 0);
  char back[4];
  ASSERT_EQ(file.ReadAt(kDirectTransferAlignment + 10, back, 4), 0);
  EXPECT_EQ(std::memcmp(back, "tail", 4), 0);

  File moved = std::move(file);
  EXPECT_EQ(moved.direct(), rc == 0);
  EXPECT_EQ(moved.ReadAt(kDirectTransferAlignment, aligned.get(), kDirectTransferAlignment), 0);
  moved.Close();
  EXPECT_FALSE(moved.direct());
  File closed;
  EXPECT_EQ(closed.EnableDirect(), EBADF);
}

}  // namespace
}  // namespace trelun::platform
