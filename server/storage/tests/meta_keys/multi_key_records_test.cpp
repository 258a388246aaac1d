// The key records of multi-column string keys (kinds 16 and 18) and of
// common string keys (kind 19): the text region and its head found again
// from any byte of the text, column 0 cut at 12288 bytes on a character
// start, the 223-byte budget of the later text columns, removal checked
// against the row, and the reclaim that removes every suffix entry and
// turns the record into a free piece.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "server/storage/btree/multi_key_records.h"

namespace trelun::storage::testing {
namespace {

constexpr uint8_t kText = 253;
constexpr uint8_t kBigint = 2;
constexpr uint8_t kInt = 1;
constexpr int32_t kStart = kMetaKeyRecordsStart;
constexpr int32_t kEnd = kMetaKeyBlockSize;
constexpr uint32_t kBlock = 9;

struct RecordingRing final : TraceRing {
  std::vector<MessageCode> codes;
  bool Accepts(int32_t) const override { return true; }
  void Write(const char*, uint32_t, int32_t, MessageCode code, const char*) override { codes.push_back(code); }
};

struct RecordedRemoval final : IMetaKeyTreeRemoval {
  std::vector<std::pair<std::string, int64_t>> removed;
  int32_t RemoveKey(const MetaKeyColumn* columns, int32_t, int64_t address) override {
    removed.push_back({columns[0].bytes == nullptr ? "NULL"
                                                   : std::string(reinterpret_cast<const char*>(columns[0].bytes),
                                                                 static_cast<size_t>(columns[0].length)),
                       address});
    return kOk;
  }
};

// A column over text that outlives it.
MetaKeyColumn TextColumn(const std::string& text) {
  return {kText, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size())};
}
MetaKeyColumn TextColumn(std::string&&) = delete;
MetaKeyColumn TextColumn(const char* text) {
  return {kText, reinterpret_cast<const uint8_t*>(text), static_cast<int32_t>(std::strlen(text))};
}

class MultiKeyRecords : public ::testing::Test {
 protected:
  // Writes the key at the first record position: its size.
  int32_t Store(MultiKeyForm form, std::vector<MetaKeyColumn>& columns, int64_t stamp = 100) {
    const int64_t size = PrepareMultiKey(form, columns.data(), static_cast<int32_t>(columns.size()));
    EXPECT_GT(size, 0);
    EXPECT_LE(size, kMetaKeyLargestRecord);
    EXPECT_EQ(WriteMultiKey(form, block.data(), kStart, kEnd, kStart, static_cast<int32_t>(size), columns.data(),
                            static_cast<int32_t>(columns.size()), stamp, nullptr),
              kOk);
    return static_cast<int32_t>(size);
  }
  std::vector<uint8_t> block = std::vector<uint8_t>(kMetaKeyBlockSize, 0);
  const int64_t row = 4242;
  const MetaKeyColumn row_column{kBigint, reinterpret_cast<const uint8_t*>(&row), 8};
};

TEST_F(MultiKeyRecords, TheHeadLiesAtRAndIsFoundFromEveryByteOfTheText) {
  struct Case {
    std::string text;
    int32_t region;
  } cases[] = {{"abc", 8}, {"ab", 4}, {"", 4}, {"abcdefg", 12}, {std::string(20000, 'x'), 12292}};
  for (MultiKeyForm form : {MultiKeyForm::kMultiKey, MultiKeyForm::kCommonString}) {
    for (const Case& c : cases) {
      std::vector<MetaKeyColumn> columns = {TextColumn(c.text), row_column};
      Store(form, columns);
      const int32_t kept = columns[0].length;
      EXPECT_EQ(kept, std::min<int32_t>(static_cast<int32_t>(c.text.size()), 12288));
      for (int32_t i = 0; i <= kept; i += kept > 64 ? 4099 : 1) {
        int32_t record = 0;
        int32_t head = 0;
        ASSERT_EQ(FindMultiKeyRecord(form, block.data(), kStart, kEnd, kStart + 1 + i, &record, &head), kOk)
            << c.text.size() << " " << i;
        EXPECT_EQ(record, kStart);
        EXPECT_EQ(head - record, c.region) << c.text.size();
      }
      // 20000 ASCII bytes keep 12288 and a zero.
      if (c.text.size() == 20000) {
        EXPECT_EQ(block[kStart + 1 + 12288], 0);
      }
    }
  }
}

TEST_F(MultiKeyRecords, ColumnZeroIsCutOnACharacterStart) {
  // A two-byte character across byte 12288 goes whole.
  std::string text(12287, 'a');
  text += "\xC3\xA9";
  text += std::string(100, 'b');
  EXPECT_EQ(CutKeyText(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size())), 12287);
  const std::string short_text(12287, 'a');
  EXPECT_EQ(CutKeyText(reinterpret_cast<const uint8_t*>(short_text.data()), 12287), 12287);
}

TEST_F(MultiKeyRecords, LaterTextColumnsShareTheBudget) {
  const std::string long_text(200, 'q');
  const int32_t number = 7;
  struct Case {
    const char* what;
    std::vector<MetaKeyColumn> columns;
    std::vector<int32_t> kept;  // per text column after column 0
  } cases[] = {
      // 223 - 8 (the DataID) - 16 = 199, two per byte.
      {"one text", {TextColumn("k"), TextColumn(long_text), row_column}, {99}},
      {"a second text keeps nothing", {TextColumn("k"), TextColumn(long_text), TextColumn("abc"), row_column},
       {99, 0}},
      {"an INT takes its width", {TextColumn("k"), MetaKeyColumn{kInt, reinterpret_cast<const uint8_t*>(&number), 4},
                                  TextColumn(long_text), row_column},
       {97}},
      {"short texts stay whole", {TextColumn("k"), TextColumn("abc"), TextColumn("de"), row_column}, {3, 2}},
  };
  for (Case& c : cases) {
    std::vector<MetaKeyColumn> columns = c.columns;
    Store(MultiKeyForm::kMultiKey, columns);
    std::vector<int32_t> kept;
    for (size_t k = 1; k < columns.size(); ++k) {
      if (columns[k].type == kText) kept.push_back(columns[k].length);
    }
    EXPECT_EQ(kept, c.kept) << c.what;
    // What was kept reads back.
    std::vector<uint8_t> types;
    for (const MetaKeyColumn& column : columns) types.push_back(column.type);
    int32_t record = 0;
    int32_t head = 0;
    ASSERT_EQ(FindMultiKeyRecord(MultiKeyForm::kMultiKey, block.data(), kStart, kEnd, kStart + 1, &record, &head), kOk);
    for (size_t k = 1; k < columns.size(); ++k) {
      MetaKeyColumn back;
      ASSERT_EQ(ReadMultiKeyColumn(MultiKeyForm::kMultiKey, block.data(), kEnd, head, types.data(),
                                   static_cast<int32_t>(types.size()), static_cast<int32_t>(k), &back),
                kOk)
          << c.what << " " << k;
      ASSERT_EQ(back.length, columns[k].length) << c.what << " " << k;
      if (back.length > 0) {
        EXPECT_EQ(std::memcmp(back.bytes, columns[k].bytes, static_cast<size_t>(back.length)), 0);
      }
    }
  }
}

TEST_F(MultiKeyRecords, RemovalOfAnotherRowsKeyChangesNothing) {
  const uint8_t types[2] = {kText, kBigint};
  for (MultiKeyForm form : {MultiKeyForm::kMultiKey, MultiKeyForm::kCommonString}) {
    std::vector<MetaKeyColumn> columns = {TextColumn("a b"), row_column};
    const int32_t size = Store(form, columns, 100);
    const std::vector<uint8_t> before = block;
    int32_t record = -1;
    EXPECT_EQ(RemoveMultiKey(form, block.data(), kStart, kEnd, kStart + 3, types, 2, row + 1, 500, &record),
              kBtreeStringKeyPosition);
    EXPECT_EQ(block, before);
    int32_t found_size = 0;
    ASSERT_EQ(LocateMultiKey(form, block.data(), kStart, kEnd, kStart + 3, types, 2, row, &record, &found_size), kOk);
    EXPECT_EQ(record, kStart);
    EXPECT_EQ(found_size, size);
    ASSERT_EQ(RemoveMultiKey(form, block.data(), kStart, kEnd, kStart + 3, types, 2, row, 500, &record), kOk);
    EXPECT_NE(block, before);  // the deleting stamp
  }
}

TEST_F(MultiKeyRecords, TheReclaimRemovesEverySuffixEntryAndFreesThePiece) {
  const uint8_t types[2] = {kText, kBigint};
  const int64_t address = MetaKeyAddress(kBlock, kStart);
  struct Case {
    MultiKeyForm form;
    std::string text;
    std::vector<std::pair<std::string, int64_t>> removed;
  } cases[] = {
      {MultiKeyForm::kMultiKey, "a b", {{"a b", address + 1}, {"b", address + 3}}},
      {MultiKeyForm::kMultiKey, "ab, c", {{"ab, c", address + 1}, {"b, c", address + 2}, {"c", address + 5}}},
      {MultiKeyForm::kMultiKey, "", {{"NULL", address + 1}}},
      {MultiKeyForm::kCommonString, "a b", {{"a b", address + 1}}},
  };
  for (const Case& c : cases) {
    std::vector<MetaKeyColumn> columns = {TextColumn(c.text), row_column};
    const int32_t size = Store(c.form, columns);
    RecordedRemoval tree;
    int32_t list = 0;
    ASSERT_EQ(ReclaimMultiKey(c.form, block.data(), kStart, kEnd, kStart, kBlock, types, 2, tree, &list), kOk);
    EXPECT_EQ(tree.removed, c.removed) << c.text;
    EXPECT_EQ(list, size / 8);
    KeyBlockFreePiece piece{};
    std::memcpy(&piece, block.data() + kStart, sizeof piece);
    EXPECT_EQ(piece.Mark, 1);
    EXPECT_EQ(piece.Size, size);
    EXPECT_EQ(piece.Link, 0);
    EXPECT_EQ(piece.Word16, 1);
    EXPECT_EQ(piece.Word24, 2);
  }
}

TEST_F(MultiKeyRecords, ARecordOfTwentyFourBytesIsLoggedAndKept) {
  RecordingRing ring;
  InstallTraceRing(&ring);
  const uint8_t types[2] = {kText, kBigint};
  std::vector<MetaKeyColumn> columns = {TextColumn("abc"), row_column};
  Store(MultiKeyForm::kMultiKey, columns);
  const int32_t small = 24;
  std::memcpy(block.data() + kStart + 8 + offsetof(MultiKeyHead, Size), &small, sizeof small);
  const std::vector<uint8_t> before = block;
  RecordedRemoval tree;
  int32_t list = -1;
  EXPECT_EQ(ReclaimMultiKey(MultiKeyForm::kMultiKey, block.data(), kStart, kEnd, kStart, kBlock, types, 2, tree,
                            &list),
            kOk);
  InstallTraceRing(nullptr);
  EXPECT_EQ(list, 0);
  EXPECT_EQ(block, before);
  EXPECT_TRUE(tree.removed.empty());
  EXPECT_EQ(std::count(ring.codes.begin(), ring.codes.end(), 138001003), 1);
}

TEST_F(MultiKeyRecords, AnOverLongKeyIsRefusedAndARecordNeverLeavesItsPiece) {
  // A common-string record whose later text passes a block is sized past
  // the data area: the caller refuses it with 1525 before taking room.
  const std::string huge(20000, 'z');
  std::vector<MetaKeyColumn> columns = {TextColumn("k"), TextColumn(huge), row_column};
  EXPECT_GT(PrepareMultiKey(MultiKeyForm::kCommonString, columns.data(), 3), kMetaKeyLargestRecord);
  // A piece too small for the prepared record, or an area that ends
  // inside it, is not written past.
  const std::string forty(40, 'v');
  std::vector<MetaKeyColumn> fits = {TextColumn("k"), TextColumn(forty), row_column};
  const int64_t size = PrepareMultiKey(MultiKeyForm::kMultiKey, fits.data(), 3);
  for (auto [piece, end] : {std::pair<int32_t, int32_t>{static_cast<int32_t>(size) - 48, kEnd},
                            std::pair<int32_t, int32_t>{static_cast<int32_t>(size), kStart + 64}}) {
    std::fill(block.begin(), block.end(), 0xEE);
    const std::vector<uint8_t> before = block;
    EXPECT_EQ(WriteMultiKey(MultiKeyForm::kMultiKey, block.data(), kStart, end, kStart, piece, fits.data(), 3, 1,
                            nullptr),
              kInternalDataIncorrect)
        << piece << " " << end;
    EXPECT_TRUE(std::equal(block.begin() + kStart + std::min(piece, end - kStart), block.end(),
                           before.begin() + kStart + std::min(piece, end - kStart)));
    EXPECT_TRUE(std::equal(block.begin(), block.begin() + kStart, before.begin()));
  }
}

}  // namespace
}  // namespace trelun::storage::testing

namespace trelun::storage::testing {
namespace {

// The suffix positions of a later text column are listed in the server's
// text order, not byte order: letter case ignored, ideographs by reading.
TEST(SuffixPositions, FollowTheCollationAndKeepEqualSuffixesInPositionOrder) {
  struct Case {
    const char* text;
    std::vector<uint8_t> positions;
  } cases[] = {
      {"ab", {0, 1}},
      {"Ba", {1, 0}},                              // byte order: B (0x42) before a (0x61)
      {"\xE9\x98\xBF\xE5\x90\xA7", {0, 3}},        // a (阿) before ba (吧); byte order puts 吧 first
      {"a a", {1, 2, 0}},                          // " a", then "a" before the longer "a a"
      {"a  ", {1, 2, 0}},                          // "  " and " " are equal: position order
      {"aa", {1, 0}},                              // the shorter suffix first
      {"\xC3\xA9", {0}},                           // one character: one start
      {"", {}},
  };
  for (const Case& c : cases) {
    const auto* text = reinterpret_cast<const uint8_t*>(c.text);
    const auto length = static_cast<int32_t>(std::strlen(c.text));
    std::vector<uint8_t> positions(static_cast<size_t>(length) + 1, 0xEE);
    const int32_t count = SortSuffixPositions(text, length, positions.data(), nullptr);
    positions.resize(static_cast<size_t>(count));
    EXPECT_EQ(positions, c.positions) << c.text;
  }
}

// A record written without an order of its own lists them the same way.
TEST(SuffixPositions, AMultiKeyRecordsLaterTextColumnKeepsThem) {
  std::vector<uint8_t> block(kMetaKeyBlockSize, 0);
  const int64_t row = 5;
  std::vector<MetaKeyColumn> columns = {TextColumn("k"), TextColumn("Ba"),
                                        MetaKeyColumn{kBigint, reinterpret_cast<const uint8_t*>(&row), 8}};
  const int64_t size = PrepareMultiKey(MultiKeyForm::kMultiKey, columns.data(), 3);
  ASSERT_EQ(WriteMultiKey(MultiKeyForm::kMultiKey, block.data(), kStart, kEnd, kStart, static_cast<int32_t>(size),
                          columns.data(), 3, 1, nullptr),
            kOk);
  int32_t record = 0;
  int32_t head = 0;
  ASSERT_EQ(FindMultiKeyRecord(MultiKeyForm::kMultiKey, block.data(), kStart, kEnd, kStart + 1, &record, &head), kOk);
  const uint8_t* value = block.data() + head + block[static_cast<size_t>(head)];  // column 1's offset
  ASSERT_EQ(value[0], 3);                      // length + 1
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(value + 1), 2), "Ba");
  ASSERT_EQ(value[4], 2);                      // two starts
  EXPECT_EQ(value[5], 1);
  EXPECT_EQ(value[6], 0);
}

}  // namespace
}  // namespace trelun::storage::testing
