#include "platform/append_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>

#include "platform/descriptor.h"
#include "platform/tests/files/temp_folder.h"

namespace trelun::platform {
namespace {

namespace fs = std::filesystem;

class AppendFileTest : public TempFolderTest {
 protected:
  std::string LogPath() const { return PathOf("TrelunService.log"); }
  std::string Read() const { return ReadFile(LogPath()); }
};

TEST_F(AppendFileTest, AppendsPartsAtTheEndAndCountsTheSize) {
  AppendFile file;
  EXPECT_EQ(file.Append({"x"}), EBADF);
  ASSERT_EQ(file.Open(LogPath()), 0);
  EXPECT_EQ(fs::status(LogPath()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(file.size(), 0u);
  const std::string big(100000, 'b');
  ASSERT_EQ(file.Append({"head", "", big}), 0);
  EXPECT_EQ(file.size(), 4 + big.size());

  // A second writer appends at the end as well; a reopened file starts from the real size.
  AppendFile other;
  ASSERT_EQ(other.Open(LogPath()), 0);
  ASSERT_EQ(other.Append({"|other"}), 0);
  ASSERT_EQ(file.Append({"|tail"}), 0);
  EXPECT_EQ(Read(), "head" + big + "|other|tail");
  ASSERT_EQ(file.Open(LogPath()), 0);
  EXPECT_EQ(file.size(), Read().size());

  EXPECT_EQ(file.Append({"1", "2", "3", "4", "5", "6", "7", "8", "9"}), EINVAL);
  file.Close();
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(AppendFile().Open((folder_ / "missing" / "log").string()), ENOENT);
}

TEST(Descriptor, CloseDescriptorReleasesItOnce) {
  int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(CloseDescriptor(fd));
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  EXPECT_FALSE(CloseDescriptor(fd));
  EXPECT_FALSE(CloseDescriptor(-1));
}

}  // namespace
}  // namespace trelun::platform
