/*
 * Fills one zeroed image through a shared CMemoryFile and judges the outcome from what the threads
 * recorded. Each thread writes only its own `taken` vector and failure counter, so the file is
 * what they contend for. After the join the records are merged, sorted by offset to look for
 * overlaps and by number to look for repeats and gaps. The file is then closed and a second
 * CMemoryFile must find the same blocks in the same bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "formats/layout_field.h"
#include "formats/row_block.h"
#include "server/storage/blocks/memory_block.h"
#include "server/storage/memfile/memory_file.h"
#include "server/storage/tests/support/memory_btree_rig.h"
#include "server/storage/tests/support/memory_file_fakes.h"

namespace trelun {
namespace {

using storage::testing::FakeServices;
using storage::testing::ZeroImage;

// Eight threads take spare blocks of mixed sizes from one data file until
// it is full, across map pages: every block is handed out once, blocks do
// not overlap, and the image they leave is one the file opens again.
TEST(MemoryFileSpareThreads, ConcurrentSparesAreDistinctAndTheImageStaysSound) {
  constexpr int kThreads = 8;
  ZeroImage image(size_t{64} << 20);
  FakeServices fakes;
  CMemoryFile file(fakes.services());
  ASSERT_EQ(file.SetFileAddr(image.base(), image.size()), kOk);
  struct Taken {
    uint32_t number;
    int64_t offset;
    int32_t size;
  };
  std::vector<std::vector<Taken>> taken(kThreads);
  std::vector<int32_t> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0;; ++i) {
        // The thread number shifts the pattern: at i = 0 thread 0 asks for 1024 bytes and thread 1
        // for 4096, so both sizes are requested side by side.
        const int32_t size = (i + t) % 2 == 0 ? 1024 : 4096;
        BlockAllocation request;
        StorageCallContext context;
        context.stamp = 100 + i;
        const int32_t rc = file.AllocBlockOfSize(context, size, &request);
        // The loop has no other normal end: a full file is the expected result, not a failure.
        if (rc == kNoRoomInMemoryFile) break;
        if (rc != kOk) {
          failures[static_cast<size_t>(t)]++;
          break;
        }
        taken[static_cast<size_t>(t)].push_back({request.block_number, request.address - image.base(), size});
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(std::count(failures.begin(), failures.end(), 0), kThreads);
  std::vector<Taken> all;
  for (const auto& mine : taken) all.insert(all.end(), mine.begin(), mine.end());
  ASSERT_GT(all.size(), 13105u);  // past the first map page
  std::sort(all.begin(), all.end(), [](const Taken& a, const Taken& b) { return a.offset < b.offset; });
  for (size_t i = 1; i < all.size(); ++i) {
    // In offset order, checking neighbours rules out every overlap; gaps are allowed.
    ASSERT_LE(all[i - 1].offset + all[i - 1].size, all[i].offset) << i;
  }
  std::vector<uint32_t> numbers;
  for (const Taken& t : all) numbers.push_back(t.number);
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end());
  // Without repeats, a largest number equal to the count leaves no gap: 1, 2, 4 would fail, as 4
  // is not 3.
  EXPECT_EQ(numbers.back(), static_cast<uint32_t>(numbers.size()));
  ASSERT_EQ(file.Close(), kOk);
  CMemoryFile again(fakes.services());
  EXPECT_EQ(again.SetFileAddr(image.base(), image.size()), kOk);
  for (const Taken& t : all) {
    ASSERT_NE(again.GetBlock(t.number), nullptr) << t.number;
    EXPECT_EQ(again.GetBlock(t.number)->GetImage(), image.base() + t.offset);
  }
}

}  // namespace
}  // namespace trelun
