#include "platform/append_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/descriptor.h"

namespace trelun::platform {
namespace {

namespace fs = std::filesystem;

class AppendFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "trelun-append-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    path_ = (folder_ / "TrelunService.log").string();
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Read() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path folder_;
  std::string path_;
};

TEST_F(AppendFileTest, AppendsPartsAtTheEndAndCountsTheSize) {
  AppendFile file;
  EXPECT_EQ(file.Append({"x"}), EBADF);
  ASSERT_EQ(file.Open(path_), 0);
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(file.size(), 0u);
  const std::string big(100000, 'b');
  ASSERT_EQ(file.Append({"head", "", big}), 0);
  EXPECT_EQ(file.size(), 4 + big.size());

  // A second writer appends at the end as well; a reopened file starts from the real size.
  AppendFile other;
  ASSERT_EQ(other.Open(path_), 0);
  ASSERT_EQ(other.Append({"|other"}), 0);
  ASSERT_EQ(file.Append({"|tail"}), 0);
  EXPECT_EQ(Read(), "head" + big + "|other|tail");
  ASSERT_EQ(file.Open(path_), 0);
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
