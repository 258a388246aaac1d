#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "formats/layout_field.h"
#include "formats/tests/support/memory_image_builder.h"
#include "server/storage/memfile/memory_file.h"
#include "server/storage/tests/support/memory_file_fakes.h"

namespace trelun {
namespace {

TEST(SharedStamps, ThreadsRaisingTheFileStampTogetherLeaveTheHighest) {
  formats::testing::TestMemoryImage image(1 << 20);
  storage::testing::FakeServices fakes;
  CMemoryFile file(fakes.services());
  ASSERT_EQ(file.SetFileAddr(image.base(), image.size()), kOk);
  constexpr int kThreads = 8;
  constexpr int64_t kPerThread = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&file, t] {
      // Interleaved stamps: every thread's values rise, and the highest of
      // all belongs to one thread only.
      for (int64_t i = 0; i < kPerThread; ++i) file.SetFileModified(StorageCallContext{i * kThreads + t + 10000});
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(LAYOUT_LOAD(file.GetFileHeader(), MemoryFileHeader, newest_change),
            (kPerThread - 1) * kThreads + kThreads - 1 + 10000);
  EXPECT_EQ(LAYOUT_LOAD(file.GetFileHeader(), MemoryFileHeader, changed), 1);
  file.SetFileModified(StorageCallContext{5});  // a lower stamp never lowers it
  EXPECT_EQ(LAYOUT_LOAD(file.GetFileHeader(), MemoryFileHeader, newest_change),
            (kPerThread - 1) * kThreads + kThreads - 1 + 10000);
  (void)file.Close();
}

}  // namespace
}  // namespace trelun
