// The structure check and the damage checks of the key operations: a
// stored image is outside input, so an offset that leaves the index's node
// blocks, a count that disagrees with its chain or a node in no chain gives
// 1103 and names the block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <unordered_map>
#include <vector>

#include "formats/layout_field.h"
#include "server/storage/tests/support/memory_hash_rig.h"

namespace trelun {
namespace {

using storage::testing::HashRig;

constexpr uint32_t kIndex = 21;
constexpr int64_t kBuckets = 21838;

uint32_t BlockNumber(const uint8_t* block) { return LAYOUT_LOAD(block, HashBlockCommon, block_number); }

// A damage done to bucket 7 (three keys), its first node and that node's block.
struct Damage {
  const char* name;
  // Damages the image; returns the block the check must name.
  std::function<uint32_t(HashRig&, uint8_t* table, uint8_t* bucket, uint8_t* node, uint8_t* node_block)> apply;
};

TEST(MemoryHashCheck, EveryKindOfDamageIsFoundByTheCheckAndTheOperations) {
  const Damage cases[] = {
      {"a node in no chain",
       [](HashRig&, uint8_t* table, uint8_t* bucket, uint8_t* node, uint8_t*) {
         LAYOUT_STORE(bucket, HashBucket, first, LAYOUT_LOAD(node, HashNodeHead, next));
         LAYOUT_STORE(bucket, HashBucket, count, 2);
         return BlockNumber(table);
       }},
      {"a count above its chain",
       [](HashRig&, uint8_t* table, uint8_t* bucket, uint8_t*, uint8_t*) {
         LAYOUT_STORE(bucket, HashBucket, count, 5);
         return BlockNumber(table);
       }},
      {"a count below its chain",
       [](HashRig&, uint8_t* table, uint8_t* bucket, uint8_t*, uint8_t*) {
         LAYOUT_STORE(bucket, HashBucket, count, 1);
         return BlockNumber(table);
       }},
      {"a next link into the table block",
       [](HashRig& rig, uint8_t* table, uint8_t*, uint8_t* node, uint8_t*) {
         LAYOUT_STORE(node, HashNodeHead, next, table - rig.image.base() + 88);
         return BlockNumber(table);
       }},
      {"a next link between two nodes",
       [](HashRig&, uint8_t*, uint8_t*, uint8_t* node, uint8_t* node_block) {
         LAYOUT_STORE(node, HashNodeHead, next, LAYOUT_LOAD(node, HashNodeHead, next) + 5);
         return BlockNumber(node_block);
       }},
      {"a chain that loops",
       [](HashRig& rig, uint8_t* table, uint8_t* bucket, uint8_t* node, uint8_t*) {
         uint8_t* second = rig.image.base() + LAYOUT_LOAD(node, HashNodeHead, next);
         LAYOUT_STORE(second, HashNodeHead, next, LAYOUT_LOAD(bucket, HashBucket, first));
         return BlockNumber(table);
       }},
      {"a node block of another kind",
       [](HashRig&, uint8_t*, uint8_t*, uint8_t*, uint8_t* node_block) {
         LAYOUT_STORE(node_block, HashBlockCommon, kind, uint8_t{1});
         return BlockNumber(node_block);
       }},
      {"a new table that is none",
       [](HashRig&, uint8_t* table, uint8_t*, uint8_t*, uint8_t*) {
         LAYOUT_STORE(table, HashTableHead, new_table, int64_t{262144 * 3 + 12});
         return BlockNumber(table);
       }},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    HashRig rig;
    for (int64_t k = 0; k < 3; ++k) ASSERT_EQ(rig.InsertInt(kIndex, 7 + k * kBuckets, static_cast<DataID>(k + 1)), kOk);
    ASSERT_EQ(rig.Check(kIndex, kHashBigintKind), kOk);
    uint8_t* table = rig.Table(kIndex);
    uint8_t* bucket = table + HashBucketOffset(0, 7);
    uint8_t* node = rig.image.base() + LAYOUT_LOAD(bucket, HashBucket, first);
    uint8_t* node_block = rig.image.base() + ((node - rig.image.base()) & ~int64_t{262143});
    const uint32_t expected = c.apply(rig, table, bucket, node, node_block);
    uint32_t bad = 0;
    EXPECT_EQ(rig.Check(kIndex, kHashBigintKind, &bad), kIndexOffsetInvalid);
    EXPECT_EQ(bad, expected);
  }
}

TEST(MemoryHashCheck, OperationsOverADamagedChainGive1103AndReadNothingOutside) {
  HashRig rig;
  for (int64_t k = 0; k < 3; ++k) ASSERT_EQ(rig.InsertInt(kIndex, 7 + k * kBuckets, static_cast<DataID>(k + 1)), kOk);
  uint8_t* bucket = rig.Table(kIndex) + HashBucketOffset(0, 7);
  uint8_t* node = rig.image.base() + LAYOUT_LOAD(bucket, HashBucket, first);
  LAYOUT_STORE(node, HashNodeHead, next, int64_t{1} << 40);
  EXPECT_TRUE(rig.FindInt(kIndex, 7).empty());
  EXPECT_EQ(rig.last, kIndexOffsetInvalid);
  EXPECT_EQ(rig.DeleteInt(kIndex, 7, 1), kIndexOffsetInvalid);
  EXPECT_EQ(rig.InsertInt(kIndex, 7 + 5 * kBuckets, 9, true), kIndexOffsetInvalid);
  // Keys of other buckets are still served.
  EXPECT_EQ(rig.InsertInt(kIndex, 8, 10), kOk);
  EXPECT_EQ(rig.FindInt(kIndex, 8), std::vector<DataID>{10});
  // A table block that is none.
  LAYOUT_STORE(rig.Table(kIndex), HashTableHead, bucket_count, 5);
  EXPECT_EQ(rig.InsertInt(kIndex, 8, 11), kIndexOffsetInvalid);
}

// What a save that wrote an index file's blocks, but not yet its head and
// map, leaves on disk when it is killed there: the head and map pages of
// `saved` (the image when the save before it ended) over the blocks as
// they are now.
void PutBackHeadAndMap(HashRig& rig, const std::vector<uint8_t>& saved) {
  uint8_t* base = rig.image.base();
  std::memcpy(base, saved.data(), static_cast<size_t>(LAYOUT_LOAD(saved.data(), MemoryFileHeader, data_start)));
  for (int64_t page = LAYOUT_LOAD(saved.data(), MemoryFileHeader, first_map_page); page != 0;
       page = LAYOUT_LOAD(saved.data() + page, BlockMapPageHead, next_page)) {
    std::memcpy(base + page, saved.data() + page, kMapPageReserve);
  }
}

// An index that took a node block after the last finished save names a
// block that the saved map holds free: past its allocation mark, or on its
// recycle chain. Every bucket and count agrees, but the next allocation
// would hand the block out again and wipe the nodes in it; so the start's
// check finds the index damaged, naming that block, and the rebuild it
// asks for leaves a sound index.
TEST(MemoryHashCheck, AnIndexNamingABlockTheSavedMapHoldsFreeIsDamaged) {
  constexpr uint32_t kDropped = 22;
  const struct {
    const char* name;
    bool recycled;  // the new node block comes from the recycle chain
  } cases[] = {{"a node block past the saved allocation mark", false},
               {"a node block on the saved recycle chain", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HashRig rig;
    for (int64_t k = 0; k < 3; ++k) ASSERT_EQ(rig.InsertInt(kIndex, k, static_cast<DataID>(k + 1)), kOk);
    if (c.recycled) {
      ASSERT_EQ(rig.InsertInt(kDropped, 1, 1), kOk);
      ASSERT_EQ(rig.file->DropObject(StorageCallContext{rig.stamp.load() + 1, nullptr, nullptr}, kDropped), kOk);
    }
    const std::vector<uint8_t> saved(rig.image.base(), rig.image.base() + rig.image.size());
    const int64_t mark = LAYOUT_LOAD(rig.file->GetFileHeader(), MemoryFileHeader, allocation_mark);
    // More keys than one node block holds: a second one is taken.
    constexpr int64_t kKeys = 11003;
    for (int64_t k = 3; k < kKeys; ++k) ASSERT_EQ(rig.InsertInt(kIndex, k, static_cast<DataID>(k + 1)), kOk);
    EXPECT_EQ(LAYOUT_LOAD(rig.file->GetFileHeader(), MemoryFileHeader, allocation_mark) == mark, c.recycled);
    const int64_t taken = LAYOUT_LOAD(rig.Table(kIndex), HashTableHead, partial_head);
    ASSERT_NE(taken, 0);
    const uint32_t taken_number = LAYOUT_LOAD(rig.image.base() + taken, HashBlockCommon, block_number);
    ASSERT_EQ(rig.Check(kIndex, kHashBigintKind), kOk);

    PutBackHeadAndMap(rig, saved);
    ASSERT_EQ(rig.Reopen(), kOk);
    uint32_t bad = 0;
    EXPECT_EQ(rig.Check(kIndex, kHashBigintKind, &bad), kIndexOffsetInvalid);
    EXPECT_EQ(bad, taken_number);

    // The start's rebuild: the index emptied and filled again.
    ASSERT_EQ(rig.file->TruncateObject(StorageCallContext{rig.stamp.load() + 1, nullptr, nullptr}, kIndex), kOk);
    for (int64_t k = 0; k < kKeys; ++k) ASSERT_EQ(rig.InsertInt(kIndex, k, static_cast<DataID>(k + 1)), kOk);
    EXPECT_EQ(rig.Check(kIndex, kHashBigintKind), kOk);
    for (const int64_t k : {int64_t{0}, int64_t{5000}, kKeys - 1}) {
      EXPECT_EQ(rig.FindInt(kIndex, k), std::vector<DataID>{static_cast<DataID>(k + 1)}) << k;
    }
  }
}

// Random inserts and deletes through several growths, against a multimap
// of the same keys: every lookup agrees and the structure stays sound.
TEST(MemoryHashCheck, RandomChangesAgreeWithAMultimapThroughGrowths) {
  HashRig rig(256 << 20);
  std::unordered_multimap<int64_t, DataID> model;
  std::vector<std::pair<int64_t, DataID>> live;
  std::mt19937_64 random(20261219);
  DataID next_row = 1;
  int32_t growths = 0;
  bool was_growing = false;
  auto lookups_agree = [&](int64_t key) {
    std::vector<DataID> found = rig.FindInt(kIndex, key);
    std::vector<DataID> expected;
    auto [from, to] = model.equal_range(key);
    for (auto it = from; it != to; ++it) expected.push_back(it->second);
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    return found == expected;
  };
  for (int32_t step = 0; step < 120000; ++step) {
    const bool insert = live.empty() || random() % 100 < 70;
    if (insert) {
      // Keys that share buckets now and after a growth, and plain ones.
      const int64_t key = random() % 4 == 0 ? static_cast<int64_t>(random() % 64) * kBuckets * 4
                                            : static_cast<int64_t>(random() % 200000) - 1000;
      const DataID row = next_row++;
      ASSERT_EQ(rig.InsertInt(kIndex, key, row), kOk) << step;
      model.emplace(key, row);
      live.emplace_back(key, row);
    } else {
      const size_t pick = random() % live.size();
      const auto [key, row] = live[pick];
      live[pick] = live.back();
      live.pop_back();
      ASSERT_EQ(rig.DeleteInt(kIndex, key, row), kOk) << step;
      auto [from, to] = model.equal_range(key);
      for (auto it = from; it != to; ++it) {
        if (it->second == row) {
          model.erase(it);
          break;
        }
      }
    }
    const bool growing = rig.NewTable(kIndex) != nullptr;
    if (growing && !was_growing) ++growths;
    was_growing = growing;
    if (step % 9973 == 0 || (growing && step % 997 == 0)) {
      ASSERT_EQ(rig.Check(kIndex, kHashBigintKind), kOk) << step;
      for (int i = 0; i < 50; ++i) {
        const auto& probe = live.empty() ? std::pair<int64_t, DataID>{0, 0} : live[random() % live.size()];
        ASSERT_TRUE(lookups_agree(probe.first)) << step << " key " << probe.first;
      }
    }
  }
  EXPECT_GE(growths, 2);
  ASSERT_EQ(rig.Check(kIndex, kHashBigintKind), kOk);
  for (const auto& [key, row] : live) ASSERT_TRUE(lookups_agree(key)) << key;
}

}  // namespace
}  // namespace trelun
