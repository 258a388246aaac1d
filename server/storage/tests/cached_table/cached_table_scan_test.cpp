// Scans of a cached table: every row once by DataID and by whole blocks of
// rows, whatever moves between the table's chains while the scan runs,
// and the count of the rows a reader sees.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/memory/unaligned.h"
#include "server/storage/cache/block_guard.h"
#include "server/storage/tests/support/cached_table_fixture.h"

namespace trelun::storage::testing {
namespace {

class CachedTableScan : public CachedOneTableFixture {
 protected:
  void SetUp() override {
    CachedOneTableFixture::SetUp();
    for (int i = 0; i < 500; ++i) {
      const std::string bytes = RowText(i);
      rows_.push_back({PlaceRow(*writer_, table_manager_, bytes), bytes});
    }
    ASSERT_GT(table_manager_->GetBlockCount(), 3);
  }
  static std::string RowText(int i) {
    std::string text = "scan row " + std::to_string(i) + " ";
    text.resize(80 + static_cast<size_t>(i % 5) * 20, static_cast<char>('a' + i % 26));
    return text;
  }
  std::set<DataID> RowIds() const {
    std::set<DataID> ids;
    for (const auto& row : rows_) ids.insert(row.first);
    return ids;
  }

  std::vector<std::pair<DataID, std::string>> rows_;
};

TEST_F(CachedTableScan, EveryRowOnceWhileItsBlocksMoveBetweenTheChains) {
  BlockContext context = ContextFor(*writer_, table_manager_);
  TableScan scan;
  ASSERT_EQ(file_->BeginScan(context, *table_manager_, scan), kOk);
  std::vector<uint32_t> listed = scan.blocks;
  CacheBlockGuard guard(cache_.get());
  std::vector<DataID> seen;
  for (DataID id = 0;;) {
    ASSERT_EQ(file_->NextScanDataID(context, guard, scan, &id), kOk);
    if (id == 0) break;
    seen.push_back(id);
    // Halfway, every block not read yet moves to the other chain.
    if (seen.size() == rows_.size() / 2) {
      for (size_t i = scan.next_block + 1; i < listed.size(); ++i) {
        const bool full = table_manager_->HasBlock(listed[i], kOnFullChain);
        ASSERT_EQ(table_manager_->MoveBlock(&writer_->context, listed[i], !full, true), kOk);
      }
    }
  }
  EXPECT_TRUE(scan.done);
  EXPECT_EQ(seen.size(), rows_.size());
  EXPECT_EQ(std::set<DataID>(seen.begin(), seen.end()), RowIds());
}

TEST_F(CachedTableScan, BlocksOfRowsFillTheBufferAcrossCallsAndKeepTheirPlace) {
  BlockContext context = ContextFor(*writer_, table_manager_);
  TableScan scan;
  ASSERT_EQ(file_->BeginScan(context, *table_manager_, scan), kOk);
  CacheBlockGuard guard(cache_.get());
  std::vector<uint8_t> buffer(3000);
  std::set<DataID> seen;
  int calls = 0;
  while (!scan.done && calls < 1000) {
    ++calls;
    BlockRowsBuffer out{buffer.data(), static_cast<int32_t>(buffer.size()), 0};
    int32_t rows = 0;
    ASSERT_EQ(file_->ScanRecords(context, guard, scan, out, &rows), kOk);
    for (int32_t at = 0; at < out.used;) {
      const auto length = LoadUnaligned<int32_t>(buffer.data(), static_cast<size_t>(at));
      const auto id = LoadUnaligned<int64_t>(buffer.data(), static_cast<size_t>(at) + 4);
      const std::string bytes(reinterpret_cast<const char*>(buffer.data()) + at + kBlockRowHeadSize,
                              static_cast<size_t>(length));
      EXPECT_TRUE(seen.insert(static_cast<DataID>(id)).second) << "row read twice";
      bool matches = false;
      for (const auto& row : rows_) matches = matches || (row.first == static_cast<DataID>(id) && row.second == bytes);
      EXPECT_TRUE(matches) << id;
      at += kBlockRowHeadSize + length;
    }
  }
  EXPECT_GT(calls, 5);
  EXPECT_EQ(seen, RowIds());
  // A buffer too small for one row is refused, not looped on.
  TableScan again;
  ASSERT_EQ(file_->BeginScan(context, *table_manager_, again), kOk);
  uint8_t tiny[16];
  BlockRowsBuffer out{tiny, sizeof tiny, 0};
  int32_t rows = 0;
  EXPECT_EQ(file_->ScanRecords(context, guard, again, out, &rows), kInvalidCacheSize);
}

TEST_F(CachedTableScan, TheCountIsOfTheRowsTheReaderSees) {
  BlockContext writing = ContextFor(*writer_, table_manager_);
  int64_t count = 0;
  ASSERT_EQ(file_->CountRecords(writing, *table_manager_, &count), kOk);
  EXPECT_EQ(count, static_cast<int64_t>(rows_.size()));
  // Another transaction does not see the writer's rows while it runs.
  Txn& other = Writer();
  BlockContext reading = ContextFor(other, table_manager_);
  ASSERT_EQ(file_->CountRecords(reading, *table_manager_, &count), kOk);
  EXPECT_EQ(count, 0);
  Stop(*writer_);
  Txn& later = Writer();
  BlockContext after = ContextFor(later, table_manager_);
  ASSERT_EQ(file_->CountRecords(after, *table_manager_, &count), kOk);
  EXPECT_EQ(count, static_cast<int64_t>(rows_.size()));
}

// A compaction may give a block a new copy while a scan or a count reads
// the old one, which may then be freed and reused: what was read from it is
// taken back and the block read again from its new copy. Here the block
// really is compacted right after the first read of each block (through
// the file's read seam), and a seam that says so every time makes both
// give up.
TEST_F(CachedTableScan, ABlockWhoseCopyIsExchangedUnderTheReadIsReadAgainFromItsNewCopy) {
  Stop(*writer_);
  Txn& reader = Writer();
  struct Case {
    const char* name;
    bool count;      // CountRecords, else ScanRecords
    bool endlessly;  // the seam reports a change on every read
  };
  for (const Case& c : {Case{"scan", false, false}, Case{"count", true, false}, Case{"scan, endlessly", false, true},
                        Case{"count, endlessly", true, true}}) {
    SCOPED_TRACE(c.name);
    std::set<uint32_t> compacted;
    int probes = 0;
    file_->set_read_change_probe([&](uint32_t number, int32_t attempt) {
      ++probes;
      if (c.endlessly) return true;
      if (attempt != 0 || !compacted.insert(number).second) return false;
      // The exchange itself: the read must find it without being told.
      Txn& compactor = Writer();
      CachedStatement statement;
      BeginStatement(statement, compactor, table_manager_);
      BlockContext context = ContextFor(compactor, table_manager_);
      CTableBlock* block = file_->FindTableBlock(number);
      const uint8_t* before = block->DataAddress();
      CacheBlockGuard guard(cache_.get());
      CTableBlock* loaded = nullptr;
      EXPECT_EQ(file_->LoadTableBlock(context.exec()->session, guard, number, &loaded), kOk);
      EXPECT_EQ(block->LockBlock(context, &statement.list, kBlockLockMerge, 0), kOk);
      EXPECT_EQ(file_->CompactForStatement(context, guard, *block, statement.Cell(number)), kOk);
      EXPECT_NE(block->DataAddress(), before) << "block " << number << " kept its copy";
      guard.Release(context.exec()->session);
      EndStatement(statement, table_manager_);
      Stop(compactor);
      return false;
    });
    BlockContext context = ContextFor(reader, table_manager_);
    if (c.count) {
      int64_t count = 0;
      const int32_t rc = file_->CountRecords(context, *table_manager_, &count);
      if (c.endlessly) {
        EXPECT_EQ(rc, kInternalDataIncorrect);
      } else {
        ASSERT_EQ(rc, kOk);
        EXPECT_EQ(count, static_cast<int64_t>(rows_.size()));
      }
    } else {
      TableScan scan;
      ASSERT_EQ(file_->BeginScan(context, *table_manager_, scan), kOk);
      CacheBlockGuard guard(cache_.get());
      std::vector<uint8_t> buffer(1 << 20);
      std::multiset<DataID> seen;
      int32_t rc = kOk;
      while (!scan.done && rc == kOk) {
        BlockRowsBuffer out{buffer.data(), static_cast<int32_t>(buffer.size()), 0};
        int32_t rows = 0;
        rc = file_->ScanRecords(context, guard, scan, out, &rows);
        for (int32_t at = 0; rc == kOk && at < out.used;) {
          const auto length = LoadUnaligned<int32_t>(buffer.data(), static_cast<size_t>(at));
          seen.insert(static_cast<DataID>(LoadUnaligned<int64_t>(buffer.data(), static_cast<size_t>(at) + 4)));
          at += kBlockRowHeadSize + length;
        }
      }
      guard.Release(context.exec()->session);
      if (c.endlessly) {
        EXPECT_EQ(rc, kInternalDataIncorrect);
      } else {
        ASSERT_EQ(rc, kOk);
        EXPECT_EQ(std::set<DataID>(seen.begin(), seen.end()), RowIds());
        EXPECT_EQ(seen.size(), rows_.size()) << "a row read twice";
      }
    }
    EXPECT_GT(probes, 0);
    if (!c.endlessly) {
      EXPECT_EQ(compacted.size(), static_cast<size_t>(table_manager_->GetBlockCount()));
    }
  }
  file_->set_read_change_probe(nullptr);
}

// Rows too large for a cache block live in pieces of the FIFO area. A scan
// standing on such a row pins nothing: a join of the table with itself
// reads the other large rows meanwhile, and a pin held across it would
// leave the inner scan waiting for room only the outer one can free.
class CachedTableLargeRowScan : public CachedOneTableFixture {};

TEST_F(CachedTableLargeRowScan, AScanStandingOnALargeRowPinsNothingAndANestedScanReadsEveryRow) {
  std::vector<std::pair<DataID, std::string>> rows;
  for (int i = 0; i < 3; ++i) {
    const std::string bytes(20000, static_cast<char>('a' + i));
    rows.push_back({PlaceRow(*writer_, table_manager_, bytes), bytes});
  }
  auto pins_of = [&](DataID id) {
    CTableBlock* block = file_->FindTableBlock(static_cast<uint32_t>(DataIDBlock(id)));
    void* holder = nullptr;
    uint8_t hold = 0;
    if (block != nullptr) block->GetHolder(&holder, &hold);
    EXPECT_EQ(hold, kHoldFifoPiece);
    return hold == kHoldFifoPiece ? static_cast<const formats::FifoPiece*>(holder)->Pins : -1;
  };
  BlockContext context = ContextFor(*writer_, table_manager_);
  TableScan outer;
  ASSERT_EQ(file_->BeginScan(context, *table_manager_, outer), kOk);
  CacheBlockGuard outer_guard(cache_.get());
  std::vector<std::pair<DataID, DataID>> pairs;
  for (DataID a = 0;;) {
    ASSERT_EQ(file_->NextScanDataID(context, outer_guard, outer, &a), kOk);
    if (a == 0) break;
    EXPECT_FALSE(outer_guard.holds());
    EXPECT_EQ(pins_of(a), 0);
    TableScan inner;
    ASSERT_EQ(file_->BeginScan(context, *table_manager_, inner), kOk);
    CacheBlockGuard inner_guard(cache_.get());
    for (DataID b = 0;;) {
      ASSERT_EQ(file_->NextScanDataID(context, inner_guard, inner, &b), kOk);
      if (b == 0) break;
      EXPECT_EQ(pins_of(b), 0);
      pairs.push_back({a, b});
    }
  }
  std::vector<std::pair<DataID, DataID>> expected;
  for (const auto& a : rows) {
    for (const auto& b : rows) expected.push_back({a.first, b.first});
  }
  std::sort(pairs.begin(), pairs.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(pairs, expected);
  for (const auto& [id, bytes] : rows) EXPECT_EQ(ReadRowOf(*writer_, table_manager_, id), bytes);
}

}  // namespace
}  // namespace trelun::storage::testing
