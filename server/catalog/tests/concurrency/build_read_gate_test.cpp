// The gate plain reads pass while a key is built: once the build has closed
// it, no read that passed is still inside, so what the build then changes
// (the table's key list) is never read at the same time. Readers read a
// plain value while inside and the build writes it only after each close:
// ThreadSanitizer reports a race if the gate lets one through.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "server/catalog/dictionary/build_read_gate.h"

namespace trelun::testing {
namespace {

constexpr int kReaders = 4;
constexpr int kBuilds = 300;

TEST(BuildReadGate, NoReadThatPassedOutlivesTheClose) {
  TableLockFields fields;
  int key_list_version = 0;  // written by the build with the gate shut
  std::atomic<int> inside{0};
  std::atomic<bool> done{false};
  std::atomic<uint64_t> passed{0};
  std::atomic<uint64_t> refused{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&] {
      // The versions read, summed as 64-bit: an int overflowed under load.
      uint64_t seen = 0;
      uint64_t mine = 0;
      while (!done.load(std::memory_order_acquire)) {
        if (!EnterReadThrough(fields)) {
          refused.fetch_add(1, std::memory_order_relaxed);
          std::this_thread::yield();
          continue;
        }
        inside.fetch_add(1);
        seen += static_cast<uint64_t>(key_list_version);
        ++mine;
        inside.fetch_sub(1);
        LeaveReadThrough(fields);
        passed.fetch_add(1, std::memory_order_relaxed);
      }
      EXPECT_LE(seen, mine * kBuilds);
    });
  }
  for (int build = 0; build < kBuilds; ++build) {
    {
      ReadsThroughScope gate(fields);
      // Let the readers in for a moment.
      const uint64_t before = passed.load();
      for (int spin = 0; spin < 1000 && passed.load() == before; ++spin) std::this_thread::yield();
    }
    EXPECT_EQ(inside.load(), 0) << build;
    ++key_list_version;
    // Shut, nobody passes.
    EXPECT_FALSE(EnterReadThrough(fields));
  }
  done.store(true, std::memory_order_release);
  for (std::thread& reader : readers) reader.join();
  EXPECT_GT(passed.load(), 0u);
  EXPECT_GT(refused.load(), 0u);
  EXPECT_EQ(fields.m_nThroughReaders, 0);
}

}  // namespace
}  // namespace trelun::testing
