// The record helpers of a cached table file: the record's block comes into
// the buffer cache through its Map entry (the helper process reads it from
// the block file), the block answers, and the pin is let go.
#include <fstream>
#include <set>
#include <string>

#include "server/storage/cache/file_record_helpers.h"
#include "server/storage/tests/support/buffer_cache_fixture.h"
#include "server/storage/tests/support/row_block_fixture.h"

namespace trelun::storage::testing {
namespace {

using trelun::testing::kRowFileNumber;

// The file's descriptors and Map entries: blocks 1 to 8, of which block 7
// has no Map entry.
struct TableBlocks final : ICachedTableBlocks {
  FakeFiles& files;
  explicit TableBlocks(FakeFiles& f) : files(f) {}
  CTableBlock* FindTableBlock(uint32_t number) override {
    return number >= 1 && number <= 8 ? files.Descriptor(kRowFileNumber, number) : nullptr;
  }
  bool FindBlockMapEntry(uint32_t number, formats::MapEntry* entry) override {
    if (number == 7 || FindTableBlock(number) == nullptr) return false;
    *entry = MapOf(number);
    return true;
  }
};

// Remembers the block it was asked about and whether its copy was there.
struct KeyCheck final : IRecordKeyCheck {
  CMemoryBlock* block = nullptr;
  uint32_t image_block = 0;
  int32_t CheckRecordValid(BlockContext&, CMemoryBlock& checked, DataID, const void*, const void*, int32_t mode,
                           int32_t* valid) override {
    block = &checked;
    const uint8_t* image = checked.GetImage();
    image_block = image == nullptr ? 0 : reinterpret_cast<const BlockHeader*>(image)->BlockNumber;
    *valid = mode;
    return kOk;
  }
};

class RecordHelpers : public trelun::testing::RowBlockFixture, public BufferCacheRig {
 protected:
  void SetUp() override {
    RowBlockFixture::SetUp();
    writer_ = &BeginTxn();
    held_ = Insert(*writer_, 2, "a row being written");
    ASSERT_TRUE(StartRegion(32, 80, 0, {kRowFileNumber}, 8));
    // The block file holds the row block where the Map puts block 2.
    std::fstream out(instance.home() + "/file" + std::to_string(kRowFileNumber) + ".dat",
                     std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(MapOf(2).FilePosition);
    out.write(reinterpret_cast<const char*>(file_.image(2)), kBlock);
    out.close();
    // The Map names the row block's own table its owner.
    files.Descriptor(kRowFileNumber, 2)->set_object_id(trelun::testing::kRowObjectId);
    cache_ = StartCache({kRowFileNumber});
    sessions.Add(reader_session_);
  }
  CachedRecordFile File() { return {cache_.get(), &blocks_, kRowFileNumber}; }
  uint16_t PinsOf(uint32_t number) {
    void* entry = nullptr;
    uint8_t hold = 0;
    files.Descriptor(kRowFileNumber, number)->GetHolder(&entry, &hold);
    return entry == nullptr ? 0 : static_cast<CacheBlockEntry*>(entry)->pins.load();
  }

  trelun::testing::Txn* writer_ = nullptr;
  DataID held_ = 0;
  TestSession reader_session_{9};
  TableBlocks blocks_{files};
  std::unique_ptr<CBufferCacheManage> cache_;
};

TEST_F(RecordHelpers, RecordStateIsTheLoadedBlocksAnswerForTheReader) {
  trelun::testing::Txn& reader = BeginTxn();
  BlockContext context = For(reader);
  uint8_t state = 0xFF;
  int64_t stamp = -1;
  ASSERT_EQ(GetRecordState(File(), context, reader_session_.get(), held_, &state, &stamp), kOk);
  EXPECT_EQ(state, 2);
  EXPECT_EQ(stamp, writer_->context.stamp);
  EXPECT_EQ(PinsOf(2), 0);

  Stop(*writer_);
  ASSERT_EQ(GetRecordState(File(), context, reader_session_.get(), held_, &state, &stamp), kOk);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(stamp, 0);
  EXPECT_EQ(PinsOf(2), 0);
}

TEST_F(RecordHelpers, TheCheckRunsOnTheLoadedBlock) {
  trelun::testing::Txn& reader = BeginTxn();
  BlockContext context = For(reader);
  KeyCheck check;
  int32_t valid = -1;
  ASSERT_EQ(CheckRecordValid(File(), check, context, reader_session_.get(), held_, nullptr, nullptr, 1, &valid), kOk);
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(check.block, files.Descriptor(kRowFileNumber, 2));
  EXPECT_EQ(check.image_block, 2u);
  EXPECT_EQ(PinsOf(2), 0);
}

TEST_F(RecordHelpers, RecordsTheFileCannotPlaceAreRefused) {
  trelun::testing::Txn& reader = BeginTxn();
  BlockContext context = For(reader);
  struct Case {
    const char* what;
    DataID id;
    int32_t state_code;
    int32_t check_code;
  };
  const Case cases[] = {
      {"no such block", RowDataID(9, kRowFileNumber, 1), kDataIdToPointerFailed, kNullArgument},
      {"no Map entry", RowDataID(7, kRowFileNumber, 1), kNullArgument, kNullArgument},
      {"another file's record", RowDataID(2, kRowFileNumber + 1, 1), kDataIdToPointerFailed, kNullArgument},
  };
  for (const Case& c : cases) {
    uint8_t state = 0;
    int64_t stamp = 0;
    EXPECT_EQ(GetRecordState(File(), context, reader_session_.get(), c.id, &state, &stamp), c.state_code) << c.what;
    KeyCheck check;
    int32_t valid = 0;
    EXPECT_EQ(CheckRecordValid(File(), check, context, reader_session_.get(), c.id, nullptr, nullptr, 0, &valid),
              c.check_code)
        << c.what;
    EXPECT_EQ(check.block, nullptr) << c.what;
  }
}

}  // namespace
}  // namespace trelun::storage::testing
