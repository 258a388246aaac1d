// The key records of multi-column and common string keys written by a real
// cached index file: the index's recycle array in its meta block, key blocks
// allocated for the index through the buffer cache, records found again from
// the key offset the file reports, over-long keys refused before any room is
// taken, and freed records' room taken again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "server/catalog/dictionary/index_info.h"
#include "server/storage/btree/index_block_head.h"
#include "server/storage/btree/index_key_space.h"
#include "server/storage/btree/multi_key_records.h"
#include "server/storage/index/cached_meta_key_blocks.h"
#include "server/storage/tests/support/string_index_rig.h"

namespace trelun::storage::testing {
namespace {

constexpr uint32_t kIndexId = 61;
constexpr uint8_t kText = 253;
constexpr uint8_t kBigint = 2;
constexpr int64_t kStamp = (int64_t{1} << 48) + 2000;

struct NoRemoval final : IMetaKeyTreeRemoval {
  int32_t RemoveKey(const MetaKeyColumn*, int32_t, int64_t) override { return kOk; }
};

class CachedIndexKeySpace : public StringIndexFixture {
 protected:
  void SetUp() override { AddStringIndex(kIndexId, 18, kStamp); }

  int32_t Insert(MultiKeyForm form, const std::string& text, const std::string& second, int64_t row,
                 int64_t* stored, int32_t* kept = nullptr) {
    MetaKeyColumn key[3] = {
        {kText, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size())},
        {kText, reinterpret_cast<const uint8_t*>(second.data()), static_cast<int32_t>(second.size())},
        {kBigint, reinterpret_cast<const uint8_t*>(&row), 8}};
    const int32_t rc = file->InsertMetaKey(Context(kStamp), info, form, key, 3, nullptr, stored);
    if (kept != nullptr) *kept = key[0].length;
    return rc;
  }
  // Column 0's text and the row of the record a stored value names.
  std::pair<std::string, int64_t> Read(MultiKeyForm form, int64_t stored) {
    const IndexFileContext context = Context(kStamp);
    CachedMetaKeyBlocks blocks(*file, context, kIndexId);
    const int64_t offset = stored - 1;
    const uint8_t* data = blocks.KeyBlock(MetaKeyBlockOf(offset));
    if (data == nullptr) return {"no block", 0};
    const auto* head = reinterpret_cast<const IndexBlockHead*>(data);
    int32_t record = 0;
    int32_t at = 0;
    if (FindMultiKeyRecord(form, data, head->DataStart, head->UsedEnd, MetaKeyOffsetOf(stored), &record, &at) !=
            kOk ||
        record != MetaKeyOffsetOf(offset)) {
      return {"no record", 0};
    }
    MetaKeyColumn row;
    if (ReadMultiKeyColumn(form, data, head->UsedEnd, at, types, 3, 2, &row) != kOk || row.length != 8) {
      return {"no row", 0};
    }
    int64_t id = 0;
    std::memcpy(&id, row.bytes, sizeof id);
    return {std::string(reinterpret_cast<const char*>(data + record + 1)), id};
  }
  // The recycle array and the current key block's used end.
  std::vector<int64_t> Snapshot() {
    const IndexFileContext context = Context(kStamp);
    CachedMetaKeyBlocks blocks(*file, context, kIndexId);
    IndexKeySpace space(blocks, static_cast<int32_t>(kIndexId), "k");
    std::vector<int64_t> words(space.Map(), space.Map() + kMetaKeyMapEntries);
    uint8_t* current = blocks.KeyBlock(static_cast<uint32_t>(words[kMetaKeyCurrentBlock]));
    words.push_back(current != nullptr ? IndexHeadOf(current)->UsedEnd : -1);
    return words;
  }

  const uint8_t types[3] = {kText, kText, kBigint};
};

TEST_F(CachedIndexKeySpace, RecordsOfBothFormsFillKeyBlocksOfTheIndexAndAreFoundFromTheirStoredOffsets) {
  ASSERT_FALSE(HasFatalFailure());
  struct Stored {
    MultiKeyForm form;
    int64_t stored;
    std::string text;
  };
  std::vector<Stored> all;
  std::set<uint32_t> numbers;
  for (int64_t row = 1; row <= 400; ++row) {
    const MultiKeyForm form = row % 2 == 0 ? MultiKeyForm::kMultiKey : MultiKeyForm::kCommonString;
    const std::string text(static_cast<size_t>(3 + row * 37 % 900), static_cast<char>('a' + row % 26));
    int64_t stored = 0;
    ASSERT_EQ(Insert(form, text, "second", row, &stored), kOk) << row;
    ASSERT_EQ(stored % 8, 1) << row;  // key offset + 1
    EXPECT_EQ(file->GetBlockOwner(MetaKeyBlockOf(stored)), kIndexId);
    numbers.insert(MetaKeyBlockOf(stored));
    all.push_back({form, stored, text});
  }
  EXPECT_GT(numbers.size(), 4u);
  EXPECT_EQ(numbers.count(meta), 0u);
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(Read(all[i].form, all[i].stored), std::make_pair(all[i].text, static_cast<int64_t>(i + 1))) << i;
  }
  // A 20000-byte text keeps 12288 bytes and its zero, and says so.
  int64_t stored = 0;
  int32_t kept = 0;
  ASSERT_EQ(Insert(MultiKeyForm::kMultiKey, std::string(20000, 'q'), "", 501, &stored, &kept), kOk);
  EXPECT_EQ(kept, 12288);
  EXPECT_TRUE(Read(MultiKeyForm::kMultiKey, stored) == std::make_pair(std::string(12288, 'q'), int64_t{501}));
}

TEST_F(CachedIndexKeySpace, AnOverLongKeyIsRefusedWith1525AndNothingIsTaken) {
  ASSERT_FALSE(HasFatalFailure());
  int64_t stored = 0;
  ASSERT_EQ(Insert(MultiKeyForm::kCommonString, "first", "x", 1, &stored), kOk);
  const std::vector<int64_t> before = Snapshot();
  EXPECT_EQ(Insert(MultiKeyForm::kCommonString, "k", std::string(20000, 'z'), 2, &stored), kInvalidCacheSize);
  EXPECT_EQ(stored, 0);
  EXPECT_EQ(Snapshot(), before);
  // A text holding a zero byte cannot be found again from its bytes: the
  // writer refuses it and the room goes back to its list.
  const std::string zero("ab\0cd", 5);
  EXPECT_EQ(Insert(MultiKeyForm::kMultiKey, zero, "", 3, &stored), kBadArgument);
  const std::vector<int64_t> after = Snapshot();
  int64_t listed = 0;
  for (int32_t list = kMetaKeyFirstSizeList; list <= kMetaKeyLargeList; ++list) listed += after[list] != 0;
  EXPECT_EQ(listed, 1);
  int64_t again = 0;
  ASSERT_EQ(Insert(MultiKeyForm::kMultiKey, "abxcd", "", 3, &again), kOk);
  EXPECT_EQ(Snapshot()[kMetaKeyMapEntries], after[kMetaKeyMapEntries]);  // nothing carved
}

TEST_F(CachedIndexKeySpace, AReclaimedRecordsRoomIsTakenAgain) {
  ASSERT_FALSE(HasFatalFailure());
  int64_t first = 0;
  int64_t second = 0;
  ASSERT_EQ(Insert(MultiKeyForm::kMultiKey, std::string(300, 'm'), "", 1, &first), kOk);
  ASSERT_EQ(Insert(MultiKeyForm::kMultiKey, std::string(50, 'n'), "", 2, &second), kOk);
  {
    const IndexFileContext context = Context(kStamp);
    CachedMetaKeyBlocks blocks(*file, context, kIndexId);
    uint8_t* data = blocks.KeyBlock(MetaKeyBlockOf(first));
    ASSERT_NE(data, nullptr);
    const auto* head = reinterpret_cast<const IndexBlockHead*>(data);
    NoRemoval tree;
    int32_t list = 0;
    ASSERT_EQ(ReclaimMultiKey(MultiKeyForm::kMultiKey, data, head->DataStart, head->UsedEnd,
                              MetaKeyOffsetOf(first - 1), MetaKeyBlockOf(first), types, 3, tree, &list),
              kOk);
    IndexKeySpace space(blocks, static_cast<int32_t>(kIndexId), "k");
    ASSERT_EQ(space.ReturnArea(first - 1), kOk);
    EXPECT_EQ(space.Map()[list], first - 1);
  }
  int64_t again = 0;
  ASSERT_EQ(Insert(MultiKeyForm::kMultiKey, std::string(300, 'p'), "", 3, &again), kOk);
  EXPECT_EQ(again, first);
  EXPECT_EQ(Read(MultiKeyForm::kMultiKey, again), std::make_pair(std::string(300, 'p'), int64_t{3}));
  EXPECT_EQ(Read(MultiKeyForm::kMultiKey, second), std::make_pair(std::string(50, 'n'), int64_t{2}));
}

}  // namespace
}  // namespace trelun::storage::testing
