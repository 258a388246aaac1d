// Full scans of a cached table as the driver reads them: every row once,
// an empty table's end at the first call, a killed session stopped at the
// next block change, and LIMIT that stops reading the table.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "server/sql/exec/cached_table_rows.h"
#include "server/sql/records/column_reference.h"
#include "server/sql/tests/query_driver/driver_fixture.h"
#include "server/storage/tests/support/cached_table_fixture.h"

namespace trelun {
namespace {

// The storage tests' cached table, kept beside the driver's fixture.
class CachedFile final : public storage::testing::CachedOneTableFixture {
 public:
  void TestBody() override {}
  using CachedOneTableFixture::SetUp;
  using CachedOneTableFixture::TearDown;

  std::vector<DataID> Fill(int rows) {
    std::vector<DataID> ids;
    for (int i = 0; i < rows; ++i) {
      std::string bytes = "cached row " + std::to_string(i) + " ";
      bytes.resize(120, 'r');
      ids.push_back(PlaceRow(*writer_, table_manager_, bytes));
    }
    return ids;
  }
  BlockContext Context() { return ContextFor(*writer_, table_manager_); }
  CCacheTableFile& File() { return *file_; }
  CBufferCacheManage* Cache() { return cache_.get(); }
  CTableManage& Table() { return *table_manager_; }
  void Kill(int32_t code) { hooks_.SetState(&writer_->info->transaction, code); }
};

class CachedScans : public testing::DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    file_.SetUp();
  }
  void TearDown() override {
    file_.TearDown();
    DriverFixture::TearDown();
  }

  CachedFile file_;
};

uint32_t BlockOf(DataID id) { return static_cast<uint32_t>(id >> 32); }

TEST_F(CachedScans, AnEmptyTableEndsAtTheFirstNext) {
  CachedTableScan scan(file_.File(), file_.Cache(), file_.Table(), file_.Context());
  EXPECT_TRUE(scan.IsEnd());  // not opened yet
  ASSERT_EQ(scan.Open(), kOk);
  EXPECT_FALSE(scan.IsEnd());
  SourceRow row;
  ASSERT_EQ(scan.Next(row), kOk);
  EXPECT_EQ(row.id, 0u);
  EXPECT_TRUE(scan.IsEnd());
}

TEST_F(CachedScans, EveryRowOnceOnEveryOpen) {
  const std::vector<DataID> ids = file_.Fill(400);
  ASSERT_GT(file_.Table().GetBlockCount(), 3);
  CachedTableScan scan(file_.File(), file_.Cache(), file_.Table(), file_.Context());
  CachedTableRecords records(file_.File(), file_.Context());
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(scan.Open(), kOk);
    std::multiset<DataID> seen;
    while (!scan.IsEnd()) {
      SourceRow row;
      ASSERT_EQ(scan.Next(row), kOk);
      if (row.id == 0) continue;
      seen.insert(row.id);
      RecordFetch fetch;
      fetch.asked = row.id;
      ASSERT_EQ(records.ReadRecord(fetch), kOk);
      ASSERT_NE(fetch.image, nullptr);
      EXPECT_EQ(fetch.length, 120);
    }
    EXPECT_EQ(seen, std::multiset<DataID>(ids.begin(), ids.end())) << round;
  }
}

// The pins on a block's cache copy.
uint16_t PinsOf(CCacheTableFile& file, uint32_t block) {
  CTableBlock* descriptor = file.FindTableBlock(block);
  if (descriptor == nullptr) return 0;
  void* bound = nullptr;
  uint8_t hold = 0;
  descriptor->GetHolder(&bound, &hold);
  return hold == kHoldLruSlot && bound != nullptr ? static_cast<CacheBlockEntry*>(bound)->pins.load() : 0;
}

// Rows read by data id in an order that goes back and forth between blocks
// each come from their own block, only the last row's block stays pinned
// while the source lives, and none when it is gone.
TEST_F(CachedScans, ReadsByDataIdKeepOnlyTheLastBlockPinnedAndLetItGoAtTheEnd) {
  const std::vector<DataID> ids = file_.Fill(400);
  ASSERT_GT(file_.Table().GetBlockCount(), 3);
  std::vector<size_t> order;
  for (size_t i = 0; i < ids.size() / 2; ++i) {
    order.push_back(i);
    order.push_back(ids.size() - 1 - i);
    order.push_back(i);  // the same row again, from a block just pinned anew
  }
  std::set<uint32_t> blocks;
  uint32_t last_block = 0;
  {
    CachedTableRecords records(file_.File(), file_.Context());
    for (size_t at : order) {
      RecordFetch fetch;
      fetch.asked = ids[at];
      ASSERT_EQ(records.ReadRecord(fetch), kOk);
      ASSERT_NE(fetch.image, nullptr);
      const std::string expected = "cached row " + std::to_string(at) + " ";
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(fetch.image), expected.size()), expected) << at;
      last_block = BlockOf(ids[at]);
      blocks.insert(last_block);
      for (uint32_t block : blocks) EXPECT_EQ(PinsOf(file_.File(), block), block == last_block ? 1 : 0) << block;
    }
  }
  ASSERT_GT(blocks.size(), 3u);
  for (uint32_t block : blocks) EXPECT_EQ(PinsOf(file_.File(), block), 0) << block;
}

TEST_F(CachedScans, AKilledSessionGets39AtTheNextBlockChange) {
  file_.Fill(400);
  CachedTableScan scan(file_.File(), file_.Cache(), file_.Table(), file_.Context());
  ASSERT_EQ(scan.Open(), kOk);
  SourceRow row;
  ASSERT_EQ(scan.Next(row), kOk);
  ASSERT_NE(row.id, 0u);
  const uint32_t first_block = BlockOf(row.id);
  file_.Kill(kSocketInterrupt);
  // The rest of the block is read; the next block is not.
  uint32_t after_kill = 0;
  int32_t code = kOk;
  while (code == kOk && !scan.IsEnd()) {
    code = scan.Next(row);
    if (code == kOk && row.id != 0) {
      EXPECT_EQ(BlockOf(row.id), first_block);
      ++after_kill;
    }
  }
  EXPECT_EQ(code, kSocketInterrupt);
  EXPECT_GT(after_kill, 0u);
  EXPECT_TRUE(scan.IsEnd());
}

TEST_F(CachedScans, LimitStopsReadingTheTable) {
  const std::vector<DataID> ids = file_.Fill(300);
  columns_["rid"] = {1, kRowIdColumn};
  CachedTableScan scan(file_.File(), file_.Cache(), file_.Table(), file_.Context());
  CachedTableRecords records(file_.File(), file_.Context());
  // The scan's order, read alone first.
  std::vector<DataID> order;
  ASSERT_EQ(scan.Open(), kOk);
  while (!scan.IsEnd()) {
    SourceRow row;
    ASSERT_EQ(scan.Next(row), kOk);
    if (row.id != 0) order.push_back(row.id);
  }
  ASSERT_EQ(order.size(), ids.size());
  testing::CountingSource counted(scan);
  DriverStep step;
  step.table_number = 1;
  step.source = &counted;
  step.records = &records;
  std::string expected;
  for (size_t i = 5; i < 15; ++i) expected += (expected.empty() ? "" : "|") + std::to_string(order[i]);
  EXPECT_EQ(Run({step}, {"rid"}, nullptr, {5, 10}), expected);
  EXPECT_EQ(counted.rows, 15u);
}

}  // namespace
}  // namespace trelun
