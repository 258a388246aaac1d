#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/common/result_codes.h"
#include "platform/shared_memory.h"
#include "storage_service/tests/support/cache_fixture.h"
#include "storage_service/tests/support/log_capture.h"

namespace trelun::storage_service {
namespace {

using testing::CacheFixture;

template <typename T>
void Put(std::vector<std::byte>& image, size_t offset, T value) {
  std::memcpy(image.data() + offset, &value, sizeof value);
}

// The head of a new 32 MB cache at 80 %, written out by its offsets.
std::vector<std::byte> ExpectedHead32() {
  std::vector<std::byte> image(32768);
  std::memcpy(image.data(), "CCDD", 4);
  Put<uint8_t>(image, 4, 1);
  Put<uint8_t>(image, 5, 2);
  Put<int32_t>(image, 5136, 473);
  Put<int32_t>(image, 5140, 473);
  Put<int32_t>(image, 5152, 3);
  Put<uint32_t>(image, 5156, 1639);
  Put<int32_t>(image, 5160, 4096);
  Put<int32_t>(image, 5164, 393216);
  Put<int32_t>(image, 5168, 17608);
  Put<int32_t>(image, 5172, 5224);
  Put<int32_t>(image, 5176, 11368);
  Put<int32_t>(image, 5180, 17576);
  Put<int32_t>(image, 5184, 17512);
  Put<int64_t>(image, 5192, 6291456);
  Put<int64_t>(image, 5200, 33554432);
  Put<int64_t>(image, 5208, 33554432 - 393216 - 6291456);
  Put<int64_t>(image, 5216, 33554432 - 393216);
  for (int i = 0; i < 16; ++i) Put<uint8_t>(image, 17576 + 2 * i + 1, static_cast<uint8_t>(i));
  for (int i = 0; i < 32; ++i) Put<uint8_t>(image, 17512 + 2 * i + 1, static_cast<uint8_t>(i));
  return image;
}

uint32_t NextEntry(const CTrelunCacheStorage& cache, uint32_t block) {
  uint32_t value = 0;
  std::memcpy(&value, cache.region().base() + 32768 + 4 * block, sizeof value);
  return value;
}

class CacheRegionStart : public CacheFixture {};

TEST_F(CacheRegionStart, RefusesACacheBelow32Megabytes) {
  storage_service::testing::LogCapture log;
  EXPECT_EQ(cache.Initialize(Settings(31)), kCacheStartFailed);
  EXPECT_EQ(log.Count(60001001), 1);
  EXPECT_FALSE(cache.region().valid());
}

TEST_F(CacheRegionStart, ANewRegionGetsItsHeadAndFreeChain) {
  ASSERT_EQ(cache.Initialize(Settings(32)), kOk);
  EXPECT_FALSE(cache.adopted());
  ASSERT_EQ(cache.region().size(), 33554432u);
  const std::vector<std::byte> expected = ExpectedHead32();
  for (size_t offset = 0; offset < expected.size(); ++offset) {
    ASSERT_EQ(cache.region().base()[offset], expected[offset]) << "head byte " << offset;
  }
  // 3 -> 4 -> ... -> 1639, and nothing before block 3 is chained.
  for (uint32_t block = 0; block < 3; ++block) EXPECT_EQ(NextEntry(cache, block), 0u);
  for (uint32_t block = 3; block < 1639; ++block) ASSERT_EQ(NextEntry(cache, block), block + 1) << block;
  EXPECT_EQ(NextEntry(cache, 1639), 0u);
  EXPECT_NE(cache.table_queue(), nullptr);
  EXPECT_EQ(reinterpret_cast<std::byte*>(cache.index_queue()) - cache.region().base(), 11368);
}

TEST_F(CacheRegionStart, AReadyRegionOfALiveServerIsKeptUnchanged) {
  ASSERT_EQ(cache.Initialize(Settings(32)), kOk);
  HeldLockTable owner;
  int64_t offset = 0;
  ASSERT_EQ(cache.AllocFileHeaderBlock(&owner, 9, &offset), kOk);
  cache.header()->LoadState = 0;
  std::memset(cache.region().base() + offset, 0x5A, 16384);  // a cached block
  const std::vector<std::byte> before(cache.region().base(), cache.region().base() + cache.region().size());
  cache.Release();

  server_attached = true;
  CTrelunCacheStorage again;
  // A configured size that differs changes nothing in a kept region.
  ASSERT_EQ(again.Initialize(Settings(48)), kOk);
  EXPECT_TRUE(again.adopted());
  ASSERT_EQ(again.region().size(), before.size());
  EXPECT_EQ(std::memcmp(again.region().base(), before.data(), before.size()), 0);
}

TEST_F(CacheRegionStart, ALeftoverWithoutAServerIsMadeAfresh) {
  ASSERT_EQ(cache.Initialize(Settings(40)), kOk);
  cache.header()->LoadState = 0;
  cache.header()->FileHeadBlock[9] = 77;
  cache.Release();

  CTrelunCacheStorage again;
  ASSERT_EQ(again.Initialize(Settings(32)), kOk);
  EXPECT_FALSE(again.adopted());
  EXPECT_EQ(again.region().size(), 33554432u);
  EXPECT_EQ(again.header()->LoadState, 1);
  EXPECT_EQ(again.header()->FileHeadBlock[9], 0u);
}

TEST_F(CacheRegionStart, AFailedLoadIsRebuiltAtItsRecordedSizeWithACleanHead) {
  ASSERT_EQ(cache.Initialize(Settings(40)), kOk);
  HeldLockTable owner;
  int64_t offset = 0;
  for (uint8_t file : {4, 5}) ASSERT_EQ(cache.AllocFileHeaderBlock(&owner, file, &offset), kOk);
  formats::CacheBufferHeader* head = cache.header();
  head->LoadState = 255;
  head->TableRingWritePos = 17;
  head->TableRingReadPos = 3;
  cache.table_queue()[3].Ready = 1;
  cache.Release();

  server_attached = true;
  CTrelunCacheStorage again;
  ASSERT_EQ(again.Initialize(Settings(32)), kOk);
  EXPECT_FALSE(again.adopted());
  head = again.header();
  EXPECT_EQ(head->LoadState, 1);
  EXPECT_EQ(head->TotalSize, 40 * 1048576);  // the recorded size, not the configured one
  EXPECT_EQ(head->FifoSize, 6291456);
  formats::CacheRegionLayout layout;
  ASSERT_TRUE(formats::LayoutOfSizes(40 * 1048576, 6291456, &layout));
  EXPECT_EQ(head->LastBlock, layout.last_block);
  EXPECT_EQ(head->FreeBlockHead, 3);
  EXPECT_EQ(head->FileHeadBlock[4], 0u);
  EXPECT_EQ(head->FileHeadBlock[5], 0u);
  EXPECT_EQ(head->LoadGroups[4].SlotCount, 0);
  EXPECT_EQ(head->LoadSlotsFree, 473);
  EXPECT_EQ(head->LoadBlock, 0u);
  EXPECT_EQ(again.table_queue()[3].Ready, 0);
  EXPECT_EQ(head->TableRingReadPos, 17);  // the ring restarts where the server writes next
  EXPECT_EQ(NextEntry(again, 3), 4u);
}

TEST_F(CacheRegionStart, AKeptRegionThatIsNoCacheIsRefused) {
  platform::SharedMemory other;
  ASSERT_EQ(other.CreateOrOpen(formats::kCacheRegionName, 33554432), 0);
  server_attached = true;
  storage_service::testing::LogCapture log;
  EXPECT_EQ(cache.Initialize(Settings(32)), kCacheStartFailed);
  EXPECT_EQ(log.Count(60001008), 1);
}

}  // namespace
}  // namespace trelun::storage_service
