#include "platform/shared_memory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/paths.h"
#include "platform/tests/ipc/test_instance.h"

namespace trelun::platform {
namespace {

bool AllZero(const SharedMemory& memory) {
  const auto* bytes = static_cast<const unsigned char*>(memory.data());
  for (size_t i = 0; i < memory.size(); ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

TEST(SharedMemory, CreatesZeroFilledOwnerOnlyAndOpensTheSameRegion) {
  testing::TestInstance instance;
  SharedMemory first;
  bool created = false;
  ASSERT_EQ(first.CreateOrOpen("Global\\StatusBlock", 0x40400, &created), 0);
  EXPECT_TRUE(created);
  ASSERT_EQ(first.size(), 0x40400u);
  EXPECT_TRUE(AllZero(first));
  std::memcpy(static_cast<char*>(first.data()) + 215, "\x02", 1);

  struct stat st;
  ASSERT_EQ(stat((InstanceObjectFolder() + "StatusBlock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  SharedMemory second;
  ASSERT_EQ(second.CreateOrOpen("StatusBlock", 0x40400, &created), 0);
  EXPECT_FALSE(created);
  SharedMemory opened;
  ASSERT_EQ(opened.Open("Global\\StatusBlock"), 0);
  EXPECT_EQ(opened.size(), 0x40400u);  // the creator's size
  EXPECT_EQ(static_cast<char*>(opened.data())[215], 2);
  EXPECT_EQ(static_cast<char*>(second.data())[215], 2);
}

TEST(SharedMemory, ReportsErrorsInsteadOfMapping) {
  testing::TestInstance instance;
  SharedMemory memory;
  EXPECT_EQ(memory.Open("Global\\Missing"), ENOENT);
  EXPECT_EQ(memory.CreateOrOpen("a/b", 4096), EINVAL);
  EXPECT_EQ(memory.CreateOrOpen("Empty", 0), EINVAL);
  EXPECT_FALSE(memory.is_open());
  EXPECT_EQ(memory.data(), nullptr);
}

TEST(SharedMemory, GrowsASmallerRegionButNeverShrinksOne) {
  testing::TestInstance instance;
  SharedMemory small;
  ASSERT_EQ(small.CreateOrOpen("Ring", 4096), 0);
  static_cast<char*>(small.data())[100] = 7;
  SharedMemory larger;
  ASSERT_EQ(larger.CreateOrOpen("Ring", 3 * 4096), 0);
  EXPECT_EQ(larger.size(), 3u * 4096);
  EXPECT_EQ(static_cast<char*>(larger.data())[100], 7);
  SharedMemory smaller_request;
  ASSERT_EQ(smaller_request.CreateOrOpen("Ring", 100), 0);
  EXPECT_EQ(smaller_request.size(), 3u * 4096);
}

TEST(SharedMemory, ClosingOneMappingLeavesTheRegionToOthers) {
  testing::TestInstance instance;
  SharedMemory keeper;
  ASSERT_EQ(keeper.CreateOrOpen("Kept", 4096), 0);
  {
    SharedMemory writer;
    ASSERT_EQ(writer.Open("Kept"), 0);
    static_cast<char*>(writer.data())[0] = 'k';
  }
  EXPECT_EQ(static_cast<char*>(keeper.data())[0], 'k');
  keeper.Close();
  SharedMemory again;
  ASSERT_EQ(again.Open("Kept"), 0);
  EXPECT_EQ(static_cast<char*>(again.data())[0], 'k');
}

TEST(SharedMemory, ANewRegionBeginsWithItsInitialImageAndAnOldOneKeepsItsBytes) {
  testing::TestInstance instance;
  const std::byte header[] = {std::byte{'Q'}, std::byte{'K'}, std::byte{1}};
  SharedMemory memory;
  bool created = false;
  EXPECT_EQ(memory.CreateOrOpen("Headed", 2, header, &created), EINVAL);
  ASSERT_EQ(memory.CreateOrOpen("Headed", 8192, header, &created), 0);
  EXPECT_TRUE(created);
  const auto* bytes = static_cast<const unsigned char*>(memory.data());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 3), "QK\x01");
  EXPECT_EQ(bytes[3], 0);
  EXPECT_EQ(bytes[8191], 0);
  static_cast<unsigned char*>(memory.data())[2] = 7;

  const std::byte other[] = {std::byte{'X'}};
  SharedMemory again;
  ASSERT_EQ(again.CreateOrOpen("Headed", 8192, other, &created), 0);
  EXPECT_FALSE(created);
  EXPECT_EQ(static_cast<const unsigned char*>(again.data())[0], 'Q');
  EXPECT_EQ(static_cast<const unsigned char*>(again.data())[2], 7);
}

}  // namespace
}  // namespace trelun::platform
