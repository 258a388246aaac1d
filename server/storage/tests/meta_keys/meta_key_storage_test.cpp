// The key records of string indexes in the key blocks of an index: pieces
// taken from the recycle map by size and first fit, split, cut from the
// current key block and given back; deleted leaf keys waiting for the
// snapshot bound before a reclaim step removes their tree entries; the
// record layouts and sizes; damaged lists and addresses refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/log/trace.h"
#include "server/storage/tests/support/meta_key_blocks.h"

namespace trelun::storage::testing {
namespace {

constexpr uint32_t kIndex = 77;
constexpr uint8_t kText = 253;    // any text type code
constexpr uint8_t kBigint = 2;

struct RecordingRing final : TraceRing {
  std::vector<MessageCode> codes;
  bool Accepts(int32_t) const override { return true; }
  void Write(const char*, uint32_t, int32_t, MessageCode code, const char*) override { codes.push_back(code); }
  int Count(MessageCode code) const { return static_cast<int>(std::count(codes.begin(), codes.end(), code)); }
};

struct RecordedRemoval final : IMetaKeyTreeRemoval {
  std::vector<std::pair<std::string, int64_t>> removed;  // column 0, address
  int64_t row = 0;
  int32_t RemoveKey(const MetaKeyColumn* columns, int32_t count, int64_t address) override {
    removed.push_back({columns[0].bytes != nullptr ? std::string(reinterpret_cast<const char*>(columns[0].bytes),
                                                                 static_cast<size_t>(columns[0].length))
                                                   : "NULL",
                       address});
    std::memcpy(&row, columns[count - 1].bytes, sizeof row);
    return kOk;
  }
};

class MetaKeyStorage : public ::testing::Test {
 protected:
  void SetUp() override {
    blocks.StartCurrentBlock();
    InstallTraceRing(&ring);
  }
  void TearDown() override { InstallTraceRing(nullptr); }

  CDiskMetaKey Storage(MetaKeyForm form = MetaKeyForm::kLeaf, int64_t stamp = 100) {
    return CDiskMetaKey(blocks, form, kIndex, types, 2, stamp);
  }
  // A piece of `size` bytes cut from the key blocks, its size written as
  // a record's.
  int64_t CarvePiece(int32_t size) {
    int64_t address = 0;
    int32_t asked = size;
    EXPECT_EQ(Storage().AllocMetaKeyBuffer(&asked, &address), kOk);
    EXPECT_EQ(asked, size);
    const auto stored = static_cast<uint16_t>(size);
    std::memcpy(blocks.At(address), &stored, sizeof stored);
    return address;
  }
  // The same, given back.
  int64_t FreePiece(int32_t size) {
    const int64_t address = CarvePiece(size);
    EXPECT_EQ(Storage().ClearRecycleLink(address), kOk);
    return address;
  }
  // The sizes along list `list`.
  std::vector<int32_t> ListSizes(int32_t list) {
    std::vector<int32_t> sizes;
    for (int64_t at = blocks.Map()[list]; at != 0 && sizes.size() < 100;) {
      uint16_t size = 0;
      std::memcpy(&size, blocks.At(at), sizeof size);
      sizes.push_back(size);
      at = LoadMetaKeyLink(blocks.At(at) + 2);
    }
    return sizes;
  }
  std::vector<MetaKeyColumn> Key(const std::string& text, const int64_t& row) {
    return {MetaKeyColumn{kText, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size())},
            MetaKeyColumn{kBigint, reinterpret_cast<const uint8_t*>(&row), 8}};
  }

  MemoryMetaKeyBlocks blocks{kIndex};
  const uint8_t types[2] = {kText, kBigint};
  RecordingRing ring;
};

TEST_F(MetaKeyStorage, AnExactListPieceIsTakenWholeWhenItsRestWouldBeBelowSixtyFourBytes) {
  const int64_t piece = FreePiece(48);
  EXPECT_EQ(ListSizes(6), std::vector<int32_t>{48});
  CDiskMetaKey storage = Storage();
  int32_t size = 40;
  int64_t address = 0;
  // List 5 is empty: list 6's piece, whole.
  ASSERT_EQ(storage.AllocMetaKeyBuffer(&size, &address), kOk);
  EXPECT_EQ(address, piece);
  EXPECT_EQ(size, 48);
  EXPECT_EQ(blocks.Map()[6], 0);
}

TEST_F(MetaKeyStorage, TheLargeListIsSearchedFirstFitAndAFitIsSplit) {
  const int64_t small = CarvePiece(7200);
  const int64_t middle = CarvePiece(7296);
  const int64_t large = CarvePiece(16000);  // in a key block of its own
  EXPECT_NE(MetaKeyBlockOf(large), MetaKeyBlockOf(small));
  // Given back largest first, so that a walk meets the smaller ones first.
  for (int64_t address : {large, small, middle}) ASSERT_EQ(Storage().ClearRecycleLink(address), kOk);
  EXPECT_EQ(ListSizes(900), (std::vector<int32_t>{7296, 7200, 16000}));
  CDiskMetaKey storage = Storage();
  int32_t size = 7304;
  int64_t taken = 0;
  ASSERT_EQ(storage.AllocMetaKeyBuffer(&size, &taken), kOk);
  EXPECT_EQ(taken, large);
  EXPECT_EQ(size, 7304);
  EXPECT_EQ(ListSizes(900), (std::vector<int32_t>{8696, 7296, 7200}));
  EXPECT_EQ(blocks.Map()[900], large + 7304);
  // A 9000-byte piece asked for 7200 bytes leaves 1800 on list 225.
  const int64_t nine = CarvePiece(9000);
  blocks.Map()[900] = 0;
  ASSERT_EQ(storage.ClearRecycleLink(nine), kOk);
  size = 7200;
  ASSERT_EQ(storage.AllocMetaKeyBuffer(&size, &taken), kOk);
  EXPECT_EQ(taken, nine);
  EXPECT_EQ(ListSizes(225), std::vector<int32_t>{1800});
  EXPECT_EQ(blocks.Map()[900], 0);
}

TEST_F(MetaKeyStorage, AnExactListHeadOfAnotherSizeFailsTheRequestAndStays) {
  const int64_t piece = FreePiece(96);
  const uint16_t wrong = 100;
  std::memcpy(blocks.At(piece), &wrong, sizeof wrong);
  CDiskMetaKey storage = Storage();
  int32_t size = 96;
  int64_t address = 0;
  EXPECT_EQ(storage.AllocMetaKeyBuffer(&size, &address), kInternalDataIncorrect);
  EXPECT_EQ(address, 0);
  EXPECT_EQ(blocks.Map()[12], piece);
  EXPECT_EQ(ring.Count(130009001), 1);
}

// List heads and links that name no key block of this index, or bytes not
// handed out yet, are never followed.
TEST_F(MetaKeyStorage, ListEntriesOutsideTheIndexsHandedOutBytesAreRefused) {
  blocks.MakeBlock(50, kIndex + 1);  // another index's block
  const uint32_t current = static_cast<uint32_t>(blocks.Map()[kMetaKeyCurrentBlock]);
  struct Case {
    const char* what;
    int64_t head;
  } cases[] = {
      {"another index's block", MetaKeyAddress(50, 64)},
      {"a block the file has not", MetaKeyAddress(60, 64)},
      {"inside the block head", MetaKeyAddress(current, 16)},
      {"past the used end", MetaKeyAddress(current, 4096)},
      {"not on an 8-byte boundary", MetaKeyAddress(current, 60)},
  };
  for (const Case& c : cases) {
    for (int32_t list : {12, 900}) {
      blocks.Map()[list] = c.head;
      CDiskMetaKey storage = Storage();
      int32_t size = list == 12 ? 96 : 8000;
      int64_t address = 0;
      EXPECT_EQ(storage.GetBufferFromRecycleMap(list, &size, &address), kInternalDataIncorrect) << c.what;
      EXPECT_EQ(address, 0) << c.what;
      blocks.Map()[list] = 0;
    }
  }
}

TEST_F(MetaKeyStorage, ARetiredTailOfSixtyFourBytesIsListedOnceAndAShorterOneIsLeft) {
  for (const int32_t left : {56, 64}) {
    MemoryMetaKeyBlocks fresh(kIndex);
    const uint32_t number = fresh.StartCurrentBlock();
    fresh.Head(number)->UsedEnd = kMetaKeyBlockSize - left;
    fresh.refuse_new_blocks = true;
    CDiskMetaKey storage(fresh, MetaKeyForm::kLeaf, kIndex, types, 2, 100);
    int32_t size = 128;
    int64_t address = 0;
    // No next block: the request fails, and the tail is handed out at
    // most once afterwards.
    EXPECT_EQ(storage.AllocMetaKeyBuffer(&size, &address), kBtreeNodeNumberInvalid);
    EXPECT_EQ(fresh.Map()[8] != 0, left == 64) << left;
    // The listed tail is handed out once (whole); the unlisted 56 bytes
    // are cut once.
    std::set<int64_t> handed;
    for (int i = 0; i < 3; ++i) {
      size = left == 64 ? 64 : 32;
      if (storage.AllocMetaKeyBuffer(&size, &address) == kOk) {
        EXPECT_TRUE(handed.insert(address).second) << left;
      }
    }
    EXPECT_EQ(handed.size(), 1u) << left;
    EXPECT_EQ(*handed.begin(), MetaKeyAddress(number, kMetaKeyBlockSize - left)) << left;
  }
}

TEST_F(MetaKeyStorage, RecordSizesFollowTheirFormsRules) {
  const int64_t row = 7;
  // A leaf record of computed size 1280 keeps it; a suffix record of
  // computed size 1280 gets 1288.
  const std::string leaf_text(1245, 'x');
  EXPECT_EQ(MetaKeySize(MetaKeyForm::kLeaf, Key(leaf_text, row).data(), 2), 1280);
  const std::string suffix_text(1240, 'x');
  EXPECT_EQ(SuffixTextRegion(1241), 1244);
  EXPECT_EQ(MetaKeySize(MetaKeyForm::kSuffix, Key(suffix_text, row).data(), 2), 1288);
  // R: L + 1 when it is a multiple of 4, else the next one above.
  EXPECT_EQ(SuffixTextRegion(4), 8);  // 3 characters and the zero
  EXPECT_EQ(SuffixTextRegion(3), 4);  // 2 characters
  // The smallest piece.
  EXPECT_EQ(MetaKeySize(MetaKeyForm::kTrunk, Key("", row).data(), 2), 32);
}

TEST_F(MetaKeyStorage, AKeyLargerThanAKeyBlocksDataAreaIsRefusedBeforeAnythingIsTaken) {
  const int64_t row = 9;
  const std::string text(kMetaKeyLargestRecord, 'a');
  const std::vector<uint8_t> map_before(blocks.header);
  const size_t blocks_before = blocks.blocks.size();
  CDiskMetaKey storage = Storage();
  int64_t address = 0;
  EXPECT_EQ(storage.StoreMetaKey(Key(text, row).data(), &address), kInvalidCacheSize);
  EXPECT_EQ(address, 0);
  EXPECT_EQ(blocks.header, map_before);
  EXPECT_EQ(blocks.blocks.size(), blocks_before);
  // The largest record that fits one block is stored.
  const std::string fits(kMetaKeyLargestRecord - 64, 'b');
  ASSERT_EQ(storage.StoreMetaKey(Key(fits, row).data(), &address), kOk);
  MetaKeyColumn back;
  ASSERT_EQ(ReadMetaKeyColumn(MetaKeyForm::kLeaf, blocks.blocks.at(MetaKeyBlockOf(address))->data(),
                              kMetaKeyBlockSize, MetaKeyOffsetOf(address), types, 2, 0, &back),
            kOk);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.bytes), static_cast<size_t>(back.length)), fits);
}

TEST_F(MetaKeyStorage, ADeletedLeafKeyWaitsForTheSnapshotBoundThenLeavesTheTreeAndItsPieceGoesBack) {
  const int64_t row = 4242;
  int64_t address = 0;
  ASSERT_EQ(Storage(MetaKeyForm::kLeaf, 100).StoreMetaKey(Key("hello", row).data(), &address), kOk);
  // Another row's DataID: refused, nothing changes.
  const std::vector<uint8_t> block_before(*blocks.blocks.at(MetaKeyBlockOf(address)));
  EXPECT_EQ(Storage(MetaKeyForm::kLeaf, 500).RemoveMetaKey(address, row + 1), kBtreeStringKeyPosition);
  EXPECT_EQ(*blocks.blocks.at(MetaKeyBlockOf(address)), block_before);
  EXPECT_EQ(blocks.Map()[kMetaKeyChainHead], 0);

  ASSERT_EQ(Storage(MetaKeyForm::kLeaf, 500).RemoveMetaKey(address, row), kOk);
  EXPECT_EQ(blocks.Map()[kMetaKeyChainHead], address);
  EXPECT_EQ(blocks.Map()[kMetaKeyChainTail], address);
  RecordedRemoval tree;
  // Still visible to a snapshot at 500: nothing moves.
  for (int64_t bound : {100, 500}) {
    EXPECT_EQ(Storage().ReclaimStep(bound, tree), kMetaKeyNothingToReclaim) << bound;
    EXPECT_EQ(blocks.Map()[kMetaKeyChainHead], address);
  }
  EXPECT_TRUE(tree.removed.empty());
  ASSERT_EQ(Storage().ReclaimStep(501, tree), kOk);
  ASSERT_EQ(tree.removed.size(), 1u);
  EXPECT_EQ(tree.removed[0], (std::pair<std::string, int64_t>{"hello", address}));
  EXPECT_EQ(tree.row, row);
  EXPECT_EQ(blocks.Map()[kMetaKeyChainHead], 0);
  EXPECT_EQ(blocks.Map()[kMetaKeyChainTail], 0);
  // Its piece is on its list, taken by the next record of the size.
  const int32_t size = static_cast<int32_t>(MetaKeySize(MetaKeyForm::kLeaf, Key("hello", row).data(), 2));
  EXPECT_EQ(blocks.Map()[size / 8], address);
  int64_t again = 0;
  ASSERT_EQ(Storage().StoreMetaKey(Key("world", row).data(), &again), kOk);
  EXPECT_EQ(again, address);
}

TEST_F(MetaKeyStorage, TheChainKeepsItsOrderAndClearsItsTailWithTheLastRecord) {
  std::vector<int64_t> stored;
  for (int64_t row = 1; row <= 3; ++row) {
    int64_t address = 0;
    ASSERT_EQ(Storage().StoreMetaKey(Key("k" + std::to_string(row), row).data(), &address), kOk);
    ASSERT_EQ(Storage(MetaKeyForm::kLeaf, 200 + row).RemoveMetaKey(address, row), kOk);
    stored.push_back(address);
  }
  RecordedRemoval tree;
  // Only the records below the bound go, oldest first.
  ASSERT_EQ(Storage().ReclaimStep(203, tree), kOk);
  ASSERT_EQ(Storage().ReclaimStep(203, tree), kOk);
  EXPECT_EQ(Storage().ReclaimStep(203, tree), kMetaKeyNothingToReclaim);
  EXPECT_EQ(blocks.Map()[kMetaKeyChainHead], stored[2]);
  EXPECT_EQ(blocks.Map()[kMetaKeyChainTail], stored[2]);
  ASSERT_EQ(Storage().ReclaimStep(1000, tree), kOk);
  EXPECT_EQ(blocks.Map()[kMetaKeyChainTail], 0);
  ASSERT_EQ(tree.removed.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(tree.removed[i].second, stored[i]);
}

TEST_F(MetaKeyStorage, ASuffixRecordIsFoundFromAnyByteOfItsTextAndReclaimedOncePerSuffix) {
  const int64_t row = 5;
  int64_t address = 0;
  ASSERT_EQ(Storage(MetaKeyForm::kSuffix).StoreMetaKey(Key("ab, c", row).data(), &address), kOk);
  int32_t starts[8];
  ASSERT_EQ(SuffixStarts(reinterpret_cast<const uint8_t*>("ab, c"), 5, starts, 8), 3);
  EXPECT_EQ(std::vector<int32_t>(starts, starts + 3), (std::vector<int32_t>{0, 1, 4}));
  const uint8_t* data = blocks.blocks.at(MetaKeyBlockOf(address))->data();
  const int32_t start = MetaKeyOffsetOf(address);
  for (int32_t i = 0; i < 5; ++i) {
    int32_t head = 0;
    int32_t length = 0;
    ASSERT_EQ(FindSuffixHead(data, kMetaKeyRecordsStart, kMetaKeyBlockSize, start + 1 + i, &head, &length), kOk);
    EXPECT_EQ(head, start + 8) << i;  // R of 5 characters and the zero
    EXPECT_EQ(length, 5 - i) << i;
  }
  ASSERT_EQ(Storage(MetaKeyForm::kSuffix, 300).RemoveMetaKey(address, row), kOk);
  RecordedRemoval tree;
  ASSERT_EQ(Storage(MetaKeyForm::kSuffix).ReclaimStep(301, tree), kOk);
  EXPECT_EQ(tree.removed, (std::vector<std::pair<std::string, int64_t>>{
                              {"ab, c", address + 1}, {"b, c", address + 2}, {"c", address + 5}}));
  EXPECT_EQ(tree.row, row);
  // The piece went back with its size at its start.
  uint16_t size = 0;
  std::memcpy(&size, blocks.At(address), sizeof size);
  EXPECT_EQ(blocks.Map()[size / 8], address);
}

TEST_F(MetaKeyStorage, APieceBelowThirtyTwoBytesIsLoggedAndNotFreed) {
  const int64_t current = blocks.Map()[kMetaKeyCurrentBlock];
  int32_t size = 32;
  int64_t address = 0;
  ASSERT_EQ(Storage().AllocMetaKeyBuffer(&size, &address), kOk);
  const uint16_t small = 24;
  std::memcpy(blocks.At(address), &small, sizeof small);
  EXPECT_EQ(Storage().ClearRecycleLink(address), kOk);
  EXPECT_EQ(ring.Count(130010001), 1);
  // Its "list" would be the current block's word.
  EXPECT_EQ(blocks.Map()[kMetaKeyCurrentBlock], current);
  EXPECT_EQ(blocks.Map()[4], 0);
}

// Random stores, removals and reclaims over many key blocks: no piece
// handed out overlaps a record still live or still waiting on the
// deleted-key chain, none passes its block's data area, and every live
// record reads back its key.
TEST_F(MetaKeyStorage, NoByteIsHandedOutTwice) {
  std::mt19937 random(83);
  struct Held {
    int32_t size;
    std::string text;
    bool live;
  };
  std::map<int64_t, Held> held;
  RecordedRemoval tree;
  int64_t stamp = 10;
  for (int step = 0; step < 4000; ++step) {
    const int choice = static_cast<int>(random() % 10);
    int32_t live = 0;
    for (const auto& entry : held) live += entry.second.live ? 1 : 0;
    if (choice < 6 || live == 0) {
      const size_t length = 1 + random() % (random() % 8 == 0 ? 9000 : 200);
      const std::string text(length, static_cast<char>('a' + step % 26));
      int64_t address = 0;
      ASSERT_EQ(Storage(MetaKeyForm::kLeaf, ++stamp).StoreMetaKey(Key(text, step).data(), &address), kOk);
      uint16_t size = 0;
      std::memcpy(&size, blocks.At(address), sizeof size);
      const int32_t offset = MetaKeyOffsetOf(address);
      ASSERT_GE(offset, kMetaKeyRecordsStart);
      ASSERT_LE(offset + size, kMetaKeyBlockSize);
      auto next = held.lower_bound(address);
      if (next != held.end()) {
        ASSERT_LE(address + size, next->first) << step;
      }
      if (next != held.begin()) {
        auto before = std::prev(next);
        ASSERT_LE(before->first + before->second.size, address) << step;
      }
      held[address] = {size, text, true};
    } else if (choice < 9) {
      auto it = held.begin();
      for (int32_t skip = static_cast<int32_t>(random() % static_cast<uint32_t>(live)); ; ++it) {
        if (it->second.live && skip-- == 0) break;
      }
      MetaKeyColumn column;
      ASSERT_EQ(ReadMetaKeyColumn(MetaKeyForm::kLeaf, blocks.blocks.at(MetaKeyBlockOf(it->first))->data(),
                                  kMetaKeyBlockSize, MetaKeyOffsetOf(it->first), types, 2, 1, &column),
                kOk);
      int64_t row = 0;
      std::memcpy(&row, column.bytes, sizeof row);
      ASSERT_EQ(Storage(MetaKeyForm::kLeaf, ++stamp).RemoveMetaKey(it->first, row), kOk);
      it->second.live = false;
    } else {
      while (Storage().ReclaimStep(stamp - 5, tree) == kOk) {
        ASSERT_EQ(held.count(tree.removed.back().second), 1u);
        ASSERT_FALSE(held[tree.removed.back().second].live);
        held.erase(tree.removed.back().second);
      }
    }
  }
  for (const auto& [address, record] : held) {
    if (!record.live) continue;
    MetaKeyColumn column;
    ASSERT_EQ(ReadMetaKeyColumn(MetaKeyForm::kLeaf, blocks.blocks.at(MetaKeyBlockOf(address))->data(),
                                kMetaKeyBlockSize, MetaKeyOffsetOf(address), types, 2, 0, &column),
              kOk);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(column.bytes), static_cast<size_t>(column.length)),
              record.text);
  }
  EXPECT_GT(tree.removed.size(), 100u);
}

}  // namespace
}  // namespace trelun::storage::testing
