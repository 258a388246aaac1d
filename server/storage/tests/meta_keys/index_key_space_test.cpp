// The room of multi-column and common string key records in the key blocks
// of an index: free areas taken from their size class or first fit from the
// large list, split when the rest is worth keeping, damaged lists logged,
// emptied and passed over, key blocks retired with their tails listed, and
// no byte ever handed out twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/log/trace.h"
#include "server/storage/btree/index_key_space.h"
#include "server/storage/btree/multi_key_records.h"
#include "server/storage/tests/support/meta_key_blocks.h"

namespace trelun::storage::testing {
namespace {

constexpr uint32_t kIndex = 81;

struct RecordingRing final : TraceRing {
  std::vector<MessageCode> codes;
  bool Accepts(int32_t) const override { return true; }
  void Write(const char*, uint32_t, int32_t, MessageCode code, const char*) override { codes.push_back(code); }
  int Count(MessageCode code) const { return static_cast<int>(std::count(codes.begin(), codes.end(), code)); }
};

class IndexKeySpaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    blocks.StartCurrentBlock();
    InstallTraceRing(&ring);
  }
  void TearDown() override { InstallTraceRing(nullptr); }

  IndexKeySpace Space() { return IndexKeySpace(blocks, kIndex, "k"); }
  // An area of `size` bytes carved from the key blocks.
  int64_t Carve(int32_t size) {
    int64_t offset = 0;
    int32_t asked = size;
    EXPECT_EQ(Space().AllocMetaKeySpace(&asked, &offset), kOk);
    EXPECT_EQ(asked, size);
    return offset;
  }
  // An area given back as a reclaimed record is: marked free with its size.
  void GiveBack(int64_t offset, int32_t size) {
    KeyBlockFreePiece area{};
    area.Mark = 1;
    area.Size = size;
    std::memcpy(blocks.At(offset), &area, sizeof area);
    ASSERT_EQ(Space().ReturnArea(offset), kOk);
  }
  int64_t FreeArea(int32_t size) {
    const int64_t offset = Carve(size);
    GiveBack(offset, size);
    return offset;
  }
  // The sizes along list `list`.
  std::vector<int32_t> ListSizes(int32_t list) {
    std::vector<int32_t> sizes;
    for (int64_t at = blocks.Map()[list]; at != 0 && sizes.size() < 100;) {
      KeyBlockFreePiece area{};
      std::memcpy(&area, blocks.At(at), sizeof area);
      sizes.push_back(area.Size);
      at = area.Link;
    }
    return sizes;
  }

  MemoryMetaKeyBlocks blocks{kIndex};
  RecordingRing ring;
};

TEST_F(IndexKeySpaceTest, AFortyByteRecordTakesItsClassOrTheNextWhole) {
  const int64_t five = FreeArea(40);
  const int64_t six = FreeArea(48);
  int32_t size = 40;
  int64_t offset = 0;
  ASSERT_EQ(Space().AllocMetaKeySpace(&size, &offset), kOk);
  EXPECT_EQ(offset, five);
  EXPECT_EQ(size, 40);
  // Class 5 is empty now: class 6's area, whole, and the size becomes 48.
  ASSERT_EQ(Space().AllocMetaKeySpace(&size, &offset), kOk);
  EXPECT_EQ(offset, six);
  EXPECT_EQ(size, 48);
  EXPECT_EQ(blocks.Map()[6], 0);
  // A handed-out area is zeroed: no free mark is left for a record to keep.
  EXPECT_EQ(blocks.At(six)[0], 0);
  // Both lists empty: carved from the current key block.
  size = 40;
  ASSERT_EQ(Space().AllocMetaKeySpace(&size, &offset), kOk);
  EXPECT_NE(offset, five);
  EXPECT_NE(offset, six);
}

TEST_F(IndexKeySpaceTest, LargeRecordsSearchTheLargeListFirstFitAndSplitWhatIsWorthKeeping) {
  const int64_t small = Carve(7200);
  const int64_t middle = Carve(7296);
  const int64_t large = Carve(16000);  // in a key block of its own
  EXPECT_NE(MetaKeyBlockOf(large), MetaKeyBlockOf(small));
  // Given back largest first, so that a walk meets the smaller ones first.
  GiveBack(large, 16000);
  GiveBack(small, 7200);
  GiveBack(middle, 7296);
  EXPECT_EQ(ListSizes(900), (std::vector<int32_t>{7296, 7200, 16000}));
  int32_t size = 7304;
  int64_t taken = 0;
  ASSERT_EQ(Space().AllocMetaKeySpace(&size, &taken), kOk);
  EXPECT_EQ(taken, large);
  EXPECT_EQ(size, 7304);
  EXPECT_EQ(ListSizes(900), (std::vector<int32_t>{8696, 7296, 7200}));
  EXPECT_EQ(blocks.Map()[900], large + 7304);

  // Rests of a split: a 9000-byte area asked for 7200 bytes leaves 1800 on
  // class 225; a rest below 64 bytes goes with the area.
  struct Case {
    int32_t area;
    int32_t wanted;
    int32_t handed;       // the size the caller gets
    int32_t rest_list;    // 0: no rest
  } cases[] = {
      {9000, 7200, 7200, 225},
      {7256, 7200, 7256, 0},
      {7264, 7200, 7200, 8},
      {96, 32, 32, 8},
      {88, 32, 88, 0},
  };
  for (const Case& c : cases) {
    MemoryMetaKeyBlocks fresh(kIndex);
    fresh.StartCurrentBlock();
    IndexKeySpace space(fresh, kIndex, "k");
    int32_t asked = c.area;
    int64_t area = 0;
    ASSERT_EQ(space.AllocMetaKeySpace(&asked, &area), kOk);
    KeyBlockFreePiece free_area{};
    free_area.Mark = 1;
    free_area.Size = c.area;
    std::memcpy(fresh.At(area), &free_area, sizeof free_area);
    ASSERT_EQ(space.ReturnArea(area), kOk);
    const int32_t list = std::min(c.area / 8, 900);
    asked = c.wanted;
    int64_t got = 0;
    ASSERT_EQ(space.GetBufferFromRecycleMap(list, &asked, &got), kOk) << c.area;
    EXPECT_EQ(got, area) << c.area;
    EXPECT_EQ(asked, c.handed) << c.area;
    EXPECT_EQ(fresh.Map()[list], 0) << c.area;
    if (c.rest_list != 0) {
      EXPECT_EQ(fresh.Map()[c.rest_list], area + c.wanted) << c.area;
      EXPECT_EQ(fresh.At(area + c.wanted)[0], 1) << c.area;
    }
  }
}

TEST_F(IndexKeySpaceTest, ADamagedListIsLoggedOnceEmptiedAndTheRecordGoesElsewhere) {
  blocks.MakeBlock(50, kIndex + 1);  // another index's block
  blocks.MakeBlock(51, kIndex);      // nothing handed out from it
  const auto current = static_cast<uint32_t>(blocks.Map()[kMetaKeyCurrentBlock]);
  const int64_t unmarked = Carve(40);  // handed out, never freed: no mark
  struct Case {
    const char* what;
    int64_t head;
  } cases[] = {
      {"a head without the free mark", unmarked},
      {"another index's block", MetaKeyAddress(50, 64)},
      {"a block the file has not", MetaKeyAddress(60, 64)},
      {"inside the block head", MetaKeyAddress(current, 16)},
      {"past the used end", MetaKeyAddress(51, 4096)},
      {"not on an 8-byte boundary", MetaKeyAddress(current, 60)},
  };
  for (const Case& c : cases) {
    for (const int32_t list : {5, 900}) {
      ring.codes.clear();
      blocks.Map()[list] = c.head;
      int32_t size = list == 5 ? 40 : 8000;
      int64_t offset = 0;
      ASSERT_EQ(Space().AllocMetaKeySpace(&size, &offset), kOk) << c.what;
      EXPECT_EQ(ring.Count(list == 5 ? 120001005 : 120001003), 1) << c.what;
      EXPECT_EQ(blocks.Map()[list], 0) << c.what;
      // Placed elsewhere: never at the damaged head.
      EXPECT_NE(offset, c.head) << c.what;
      EXPECT_NE(offset, 0) << c.what;
    }
  }
}

TEST_F(IndexKeySpaceTest, ALargeListRunningInACircleIsDroppedOnce) {
  const int64_t a = FreeArea(7200);
  const int64_t b = FreeArea(7208);
  // b -> a -> b: no area fits 8000 bytes, and the walk must end.
  std::memcpy(blocks.At(a) + offsetof(KeyBlockFreePiece, Link), &b, sizeof b);
  ASSERT_EQ(blocks.Map()[900], b);
  int32_t size = 8000;
  int64_t offset = 0;
  ASSERT_EQ(Space().AllocMetaKeySpace(&size, &offset), kOk);
  EXPECT_EQ(ring.Count(120001003), 1);
  EXPECT_EQ(blocks.Map()[900], 0);
  EXPECT_NE(offset, a);
  EXPECT_NE(offset, b);
}

TEST_F(IndexKeySpaceTest, AnExactHeadOfAnotherSizeFailsTheRequestAndTheListStays) {
  const int64_t area = FreeArea(96);
  KeyBlockFreePiece wrong{};
  std::memcpy(&wrong, blocks.At(area), sizeof wrong);
  wrong.Size = 100;
  std::memcpy(blocks.At(area), &wrong, sizeof wrong);
  int32_t size = 96;
  int64_t offset = 0;
  EXPECT_EQ(Space().AllocMetaKeySpace(&size, &offset), kInternalDataIncorrect);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(blocks.Map()[12], area);
  EXPECT_EQ(ring.Count(120001001), 1);
  // Below the smallest record: logged, no area.
  size = 24;
  EXPECT_EQ(Space().GetBufferFromRecycleMap(3, &size, &offset), kOk);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(ring.Count(120001007), 1);
}

TEST_F(IndexKeySpaceTest, ARetiredKeyBlockListsATailOfSixtyFourBytesAndLeavesAShorterOne) {
  for (const int32_t left : {63, 64}) {
    MemoryMetaKeyBlocks fresh(kIndex);
    const uint32_t number = fresh.StartCurrentBlock();
    fresh.Head(number)->UsedEnd = kMetaKeyBlockSize - left;
    IndexKeySpace space(fresh, kIndex, "k");
    int32_t size = 128;
    int64_t offset = 0;
    ASSERT_EQ(space.AllocMetaKeySpace(&size, &offset), kOk) << left;
    EXPECT_NE(MetaKeyBlockOf(offset), number) << left;
    EXPECT_EQ(static_cast<uint32_t>(fresh.Map()[kMetaKeyCurrentBlock]), MetaKeyBlockOf(offset)) << left;
    EXPECT_EQ(fresh.Head(number)->UsedEnd, kMetaKeyBlockSize) << left;
    if (left == 64) {
      EXPECT_EQ(fresh.Map()[8], MetaKeyAddress(number, kMetaKeyBlockSize - 64));
    } else {
      for (int32_t list = 4; list <= 900; ++list) EXPECT_EQ(fresh.Map()[list], 0) << list;
    }
  }
  // Without a next key block the tail is still handed out at most once.
  MemoryMetaKeyBlocks fresh(kIndex);
  const uint32_t number = fresh.StartCurrentBlock();
  fresh.Head(number)->UsedEnd = kMetaKeyBlockSize - 64;
  fresh.refuse_new_blocks = true;
  IndexKeySpace space(fresh, kIndex, "k");
  int32_t size = 128;
  int64_t offset = 0;
  EXPECT_EQ(space.AllocMetaKeySpace(&size, &offset), kBtreeNodeNumberInvalid);
  int handed = 0;
  for (int i = 0; i < 3; ++i) {
    size = 64;
    if (space.AllocMetaKeySpace(&size, &offset) == kOk) ++handed;
  }
  EXPECT_EQ(handed, 1);
}

TEST_F(IndexKeySpaceTest, RequestsOutsideOneKeyBlocksDataAreaOrWithoutTheirBlocksAreRefused) {
  int32_t size = kMetaKeyLargestRecord + 8;
  int64_t offset = 0;
  EXPECT_EQ(Space().AllocMetaKeySpace(&size, &offset), kInternalDataIncorrect);
  size = 40;
  blocks.Map()[kMetaKeyCurrentBlock] = 0;
  EXPECT_EQ(Space().AllocMetaKeySpace(&size, &offset), kMetadataBlockNumberIncorrect);
  blocks.Map()[kMetaKeyCurrentBlock] = 70;  // no such block
  EXPECT_EQ(Space().AllocMetaKeySpace(&size, &offset), kBtreeNodeNumberInvalid);
  blocks.has_header = false;
  EXPECT_EQ(Space().AllocMetaKeySpace(&size, &offset), kRecycleMapNumberError);
  EXPECT_EQ(offset, 0);
}

// Random takes and give-backs of every size: live areas never overlap, and
// every one lies in a key block's data area.
TEST_F(IndexKeySpaceTest, NoByteIsEverHandedOutTwice) {
  std::mt19937 random(8311);
  std::map<int64_t, int32_t> live;  // offset -> size
  for (int step = 0; step < 4000; ++step) {
    if (!live.empty() && random() % 3 == 0) {
      auto it = live.begin();
      std::advance(it, static_cast<long>(random() % live.size()));
      GiveBack(it->first, it->second);
      live.erase(it);
      continue;
    }
    const int32_t sizes[] = {32, 40, 48, 64, 200, 1288, 7200, 9000, 16000};
    int32_t size = sizes[random() % std::size(sizes)];
    int64_t offset = 0;
    ASSERT_EQ(Space().AllocMetaKeySpace(&size, &offset), kOk) << step;
    ASSERT_LE(MetaKeyOffsetOf(offset) + size, kMetaKeyBlockSize);
    ASSERT_GE(MetaKeyOffsetOf(offset), kMetaKeyRecordsStart);
    auto next = live.lower_bound(offset);
    if (next != live.end()) {
      ASSERT_LE(offset + size, next->first) << step;
    }
    if (next != live.begin()) {
      auto before = std::prev(next);
      ASSERT_LE(before->first + before->second, offset) << step;
    }
    live[offset] = size;
  }
}

}  // namespace
}  // namespace trelun::storage::testing

namespace trelun::storage::testing {
namespace {

// Deleted multi-key records queue on the link of words 0 and 1.
class DeletedRecordLink : public IndexKeySpaceTest {
 protected:
  // A multi-key record of `text` for `row`, deleted under `stamp`: its
  // tagged offset.
  int64_t Deleted(const std::string& text, int64_t row, int64_t stamp) {
    MetaKeyColumn key[2] = {{253, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size())},
                            {2, reinterpret_cast<const uint8_t*>(&row), 8}};
    const auto size = static_cast<int32_t>(PrepareMultiKey(MultiKeyForm::kMultiKey, key, 2));
    const int64_t offset = Carve(size);
    uint8_t* data = blocks.blocks.at(MetaKeyBlockOf(offset))->data();
    EXPECT_EQ(WriteMultiKey(MultiKeyForm::kMultiKey, data, kMetaKeyRecordsStart, kMetaKeyBlockSize,
                            MetaKeyOffsetOf(offset), size, key, 2, 10, nullptr),
              kOk);
    int32_t record = 0;
    const uint8_t types[2] = {253, 2};
    EXPECT_EQ(RemoveMultiKey(MultiKeyForm::kMultiKey, data, kMetaKeyRecordsStart, kMetaKeyBlockSize,
                             MetaKeyOffsetOf(offset) + 1, types, 2, row, stamp, &record),
              kOk);
    EXPECT_EQ(Space().LinkDeleted(MultiKeyForm::kMultiKey, offset + 1), kOk);
    return offset + 1;
  }
  std::vector<int64_t> PopAll(int64_t bound) {
    std::vector<int64_t> popped;
    for (int i = 0; i < 10; ++i) {
      int64_t tagged = 0;
      EXPECT_EQ(Space().PopReclaimable(MultiKeyForm::kMultiKey, bound, &tagged), kOk);
      if (tagged == 0) break;
      popped.push_back(tagged);
    }
    return popped;
  }
};

TEST_F(DeletedRecordLink, ARecordStaysQueuedUntilItsStampIsBelowTheBoundAndTheLastClearsTheTail) {
  const int64_t first = Deleted("first", 1, 500);
  const int64_t second = Deleted("second", 2, 600);
  const int64_t third = Deleted("third", 3, 700);
  EXPECT_EQ(blocks.Map()[0], first);
  EXPECT_EQ(blocks.Map()[1], third);
  EXPECT_TRUE(PopAll(500).empty());
  EXPECT_EQ(PopAll(601), (std::vector<int64_t>{first, second}));
  EXPECT_EQ(blocks.Map()[0], third);
  EXPECT_EQ(PopAll(10'000), std::vector<int64_t>{third});
  EXPECT_EQ(blocks.Map()[0], 0);
  EXPECT_EQ(blocks.Map()[1], 0);
  // A record linked twice is queued once.
  const int64_t again = Deleted("again", 4, 800);
  ASSERT_EQ(Space().LinkDeleted(MultiKeyForm::kMultiKey, again), kOk);
  EXPECT_EQ(PopAll(10'000), std::vector<int64_t>{again});
}

TEST_F(DeletedRecordLink, ALinkLeadingOutOfTheIndexIsDroppedAndNothingIsHandedOutTwice) {
  const int64_t first = Deleted("first", 1, 500);
  // Not a record's text start, or no record at all.
  EXPECT_EQ(Space().LinkDeleted(MultiKeyForm::kMultiKey, first + 8), kInternalDataIncorrect);
  EXPECT_EQ(Space().LinkDeleted(MultiKeyForm::kMultiKey, MetaKeyAddress(90, 57)), kInternalDataIncorrect);
  blocks.Map()[0] = MetaKeyAddress(90, 57);
  ring.codes.clear();
  EXPECT_TRUE(PopAll(10'000).empty());
  EXPECT_EQ(ring.Count(120001005), 1);
  EXPECT_EQ(blocks.Map()[0], 0);
  EXPECT_EQ(blocks.Map()[1], 0);
  // A damaged tail: the link starts over at the next record.
  blocks.Map()[1] = MetaKeyAddress(90, 57);
  const int64_t second = Deleted("second", 2, 600);
  EXPECT_EQ(blocks.Map()[0], second);
  EXPECT_EQ(PopAll(10'000), std::vector<int64_t>{second});
}

}  // namespace
}  // namespace trelun::storage::testing
