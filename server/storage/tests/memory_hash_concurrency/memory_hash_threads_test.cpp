// Writers and readers on one hash index across growths: the index lock
// serialises changes, lookups copy what they find, so every committed key
// is found once and no node is read after another thread freed it (the
// ThreadSanitizer build checks the second).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "server/storage/tests/support/memory_hash_rig.h"

namespace trelun {
namespace {

using storage::testing::HashRig;

constexpr uint32_t kIndex = 31;
constexpr int kWriters = 4;
constexpr int kReaders = 3;
constexpr int64_t kKeysPerWriter = 6000;

// Distinct keys spread over the buckets as random ones would (a bijective
// mix of the key's number), so chains pass four nodes and the table grows.
int64_t KeyOf(int writer, int64_t n) {
  uint64_t x = static_cast<uint64_t>(writer * kKeysPerWriter + n);
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return static_cast<int64_t>(x ^ (x >> 31));
}
DataID RowOf(int writer, int64_t n) { return static_cast<DataID>(writer * kKeysPerWriter + n + 1); }

void RunThreads(HashRig& rig) {
  // The index exists before the readers ask for it.
  ASSERT_EQ(rig.InsertInt(kIndex, -1, 1u << 30), kOk);
  std::atomic<int> writers_left{kWriters};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int64_t n = 0; n < kKeysPerWriter; ++n) {
        if (rig.InsertInt(kIndex, KeyOf(w, n), RowOf(w, n)) != kOk) failures.fetch_add(1);
        // Every third key goes again, a little later.
        if (n >= 10 && (n - 10) % 3 == 0 && rig.DeleteInt(kIndex, KeyOf(w, n - 10), RowOf(w, n - 10)) != kOk) {
          failures.fetch_add(1);
        }
      }
      writers_left.fetch_sub(1);
    });
  }
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&, r] {
      HashRig::Lookup lookup(rig);
      // A bounded number of lookups: readers that never let go of the lock
      // would keep the writers waiting.
      for (int64_t i = 0; i < 20000 && writers_left.load() > 0; ++i) {
        if (i % 8 == 0) std::this_thread::yield();
        const int w = static_cast<int>(i % kWriters);
        const int64_t n = (i * 7919 + r) % kKeysPerWriter;
        const std::vector<DataID>& rows = lookup.Int(kIndex, KeyOf(w, n));
        // A row found is the key's own, once.
        if (lookup.code != kOk || rows.size() > 1 || (rows.size() == 1 && rows[0] != RowOf(w, n))) {
          failures.fetch_add(1);
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(MemoryHashThreads, WritersAndReadersOfOneIndexAgreeAcrossGrowths) {
  for (const bool with_keys : {false, true}) {
    SCOPED_TRACE(with_keys ? "the key services' lock" : "the file's own lock");
    HashRig rig(256 << 20, with_keys);
    RunThreads(rig);
    // It grew, or is growing.
    EXPECT_TRUE(rig.NewTable(kIndex) != nullptr || LAYOUT_LOAD(rig.Table(kIndex), HashBlockCommon, block_size) >= 1048576);
    for (int w = 0; w < kWriters; ++w) {
      for (int64_t n = 0; n < kKeysPerWriter; ++n) {
        const bool deleted = n + 10 < kKeysPerWriter && n % 3 == 0;
        const std::vector<DataID> rows = rig.FindInt(kIndex, KeyOf(w, n));
        // With key services a removed key's node waits in its chain until
        // a later change of its bucket finds that nobody needs it; a
        // lookup still names the key's own row then, and no other.
        if (deleted && with_keys) {
          ASSERT_LE(rows.size(), 1u) << w << " " << n;
          if (!rows.empty()) {
            ASSERT_EQ(rows[0], RowOf(w, n)) << w << " " << n;
          }
          continue;
        }
        ASSERT_EQ(rows.size(), deleted ? 0u : 1u) << w << " " << n;
      }
    }
    EXPECT_EQ(rig.Check(kIndex, kHashBigintKind), kOk);
  }
}

// A growth's new table (four times the old one: hundreds of megabytes for a
// large index) is zeroed with the index lock free: while the growing insert
// zeroes, another thread finds the keys and inserts into the same crowded
// bucket, starting a growth of its own; the first insert then finds the
// index growing already and gives its table back.
TEST(MemoryHashThreads, AGrowthsNewTableIsMadeWithTheIndexLockFree) {
  constexpr int64_t kBuckets = 21838;  // the first table's buckets
  HashRig rig(64 << 20, true);
  std::vector<uint32_t> made;
  std::vector<int32_t> held_while_made;
  std::vector<size_t> found_meanwhile;
  int32_t other_insert = -1;
  rig.services.growth_table_made = [&](uint32_t block) {
    made.push_back(block);
    held_while_made.push_back(rig.keys.held.load());
    if (made.size() != 1 || rig.keys.held.load() != 0) return;
    std::thread other([&] {
      HashRig::Lookup lookup(rig);
      for (int64_t k = 0; k < 5; ++k) found_meanwhile.push_back(lookup.Int(kIndex, 7 + k * kBuckets).size());
      other_insert = rig.InsertInt(kIndex, 7 + 5 * kBuckets, 6);
    });
    other.join();
  };
  ASSERT_EQ(rig.Reopen(), kOk);
  // Four keys share bucket 7; the fifth asks for a growth.
  for (int64_t k = 0; k < 5; ++k) ASSERT_EQ(rig.InsertInt(kIndex, 7 + k * kBuckets, static_cast<DataID>(k + 1)), kOk);
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(held_while_made, (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(found_meanwhile, (std::vector<size_t>{1, 1, 1, 1, 1}));
  EXPECT_EQ(other_insert, kOk);
  // The other thread's table is the one growing; the first went back.
  const uint8_t* grown = rig.NewTable(kIndex);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(LAYOUT_LOAD(grown, HashBlockCommon, block_number), made[1]);
  EXPECT_EQ(LAYOUT_LOAD(grown, HashBlockCommon, block_size), 1048576);
  int32_t blocks = 0;
  int32_t second = 0;
  int64_t bytes = 0;
  ASSERT_EQ(rig.file->GetObjectBlockCounts(StorageCallContext{rig.stamp.load() + 1, nullptr, nullptr},
                                           static_cast<int32_t>(kIndex), 0, &blocks, &second, &bytes),
            kOk);
  // The old table, one node block and the new table.
  EXPECT_EQ(blocks, 3);
  EXPECT_EQ(bytes, 262144 + 262144 + 1048576);
  for (int64_t k = 0; k < 6; ++k) EXPECT_EQ(rig.FindInt(kIndex, 7 + k * kBuckets).size(), 1u) << k;
  EXPECT_EQ(rig.Check(kIndex, kHashBigintKind), kOk);
}

}  // namespace
}  // namespace trelun
