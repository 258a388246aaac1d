/*
 * Stress-tests the block allocator of a memory B-tree file under contention. Workers record each
 * block they hold in a shared owner table and fill it with their id, then check both before
 * freeing it, while a saver thread keeps reading the head and the usage. Threads only count faults
 * in an atomic; the main thread asserts after joining them, then inspects the recycle chain.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "formats/layout_field.h"
#include "formats/row_block.h"
#include "server/storage/tests/support/memory_btree_rig.h"

namespace trelun {
namespace {

using storage::testing::BTreeFakes;
using storage::testing::RecycleChain;
using storage::testing::StampContext;
using storage::testing::ZeroImage;

// Eight threads take and give back nodes and double nodes while another
// copies the head for saving: a block is held by one thread at a time
// (each marks its blocks' bytes and finds them unchanged before it frees
// them), and at the end every block made lies on the recycle chain once.
TEST(MemoryBTreeThreads, AllocatingAndFreeingThreadsNeverShareABlock) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  constexpr int kHeld = 6;
  ZeroImage image(64 << 20);
  BTreeFakes fakes;
  CMemoryBTreeFile file(fakes.services());
  ASSERT_EQ(file.SetFileAddr(image.base(), image.size()), kOk);
  // One slot per 8192-byte block number: 64 MiB gives 8192 slots, plus one. Zero means unheld,
  // which is why worker ids start at 1.
  std::vector<std::atomic<int32_t>> owner(static_cast<size_t>(image.size() / 8192 + 1));
  std::atomic<int32_t> faults{0};
  std::atomic<bool> done{false};
  auto worker = [&](int32_t id) {
    std::vector<std::pair<uint32_t, int32_t>> held;
    for (int round = 0; round < kRounds; ++round) {
      for (int i = 0; i < kHeld; ++i) {
        // Two of the six blocks are double in each round, at shifting positions: i = 0 and 3 in
        // round 0, i = 2 and 5 in round 1.
        const int32_t size = (round + i) % 3 == 0 ? 16384 : 8192;
        uint32_t block = 0;
        uint64_t entry = 0;
        if (file.AllocBlock(StampContext(round + 1), nullptr, 7, &block, &entry, size, kBTreeNodeKind) != kOk) {
          faults++;
          continue;
        }
        int32_t free_mark = 0;
        if (!owner[block].compare_exchange_strong(free_mark, id)) faults++;
        uint8_t* bytes = file.ConvertBlockNotoAddr(StampContext(round + 1), nullptr, block, kBTreeNodeKind);
        // The fill starts after the common header, leaving its bytes as the file set them.
        std::memset(bytes + kCommonBlockHeaderSize, id, static_cast<size_t>(size - kCommonBlockHeaderSize));
        held.emplace_back(block, size);
      }
      for (auto [block, size] : held) {
        const uint8_t* bytes = file.ConvertBlockNotoAddr(StampContext(round + 1), nullptr, block, kBTreeNodeKind);
        for (int32_t at = kCommonBlockHeaderSize; at < size; at += 512) {
          if (bytes[at] != static_cast<uint8_t>(id)) faults++;
        }
        // The slot is cleared before FreeBlock, since another thread may be given the block at
        // once and must find it unheld.
        int32_t mine = id;
        if (!owner[block].compare_exchange_strong(mine, 0)) faults++;
        if (file.FreeBlock(StampContext(round + 1), block, 0) != kOk) faults++;
      }
      held.clear();
    }
  };
  std::thread saver([&] {
    std::vector<uint8_t> head(262144);
    while (!done.load()) {
      if (file.CopyHeaderForSave(nullptr, head.data(), static_cast<int64_t>(head.size())) != kOk) faults++;
      FileUsage usage;
      if (file.GetFileUsage(StorageCallContext{}, &usage) != kOk) faults++;
    }
  });
  std::vector<std::thread> threads;
  for (int32_t t = 1; t <= kThreads; ++t) threads.emplace_back(worker, t);
  for (std::thread& t : threads) t.join();
  done = true;
  saver.join();
  EXPECT_EQ(faults.load(), 0);
  std::vector<int32_t> chain = RecycleChain(file);
  const int32_t made = LAYOUT_LOAD(file.GetFileHeader(), MemoryFileHeader, block_count);
  EXPECT_EQ(static_cast<int32_t>(chain.size()), made);
  // Sorting puts equal numbers side by side. The size check alone would miss one block lost and
  // another chained twice.
  std::sort(chain.begin(), chain.end());
  EXPECT_EQ(std::adjacent_find(chain.begin(), chain.end()), chain.end());
}

}  // namespace
}  // namespace trelun
