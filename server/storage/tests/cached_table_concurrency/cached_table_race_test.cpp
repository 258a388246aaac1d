// Inserters and readers on one cached table at once, while blocks are
// claimed, appended, filled and moved between the table's chains: every
// row is placed once, reads back with its bytes, and no cache copy stays
// pinned afterwards.
#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/memory/unaligned.h"
#include "server/storage/cache/block_guard.h"
#include "server/storage/tests/support/cached_table_fixture.h"

namespace trelun::storage::testing {
namespace {

constexpr int kInserters = 4;
constexpr int kReaders = 2;
constexpr int kRowsEach = 1500;

std::string RowBytes(int thread, int i) {
  std::string text = "t" + std::to_string(thread) + " r" + std::to_string(i) + " ";
  text.resize(60 + static_cast<size_t>(i % 90), static_cast<char>('a' + (thread * 7 + i) % 26));
  return text;
}

class CachedTableRace : public CachedTableFixture {
 protected:
  // After the threads: no block of the table is claimed, locked, share
  // locked, or has a pinned copy.
  static void ExpectNothingHeld(CTableManage& manager) {
    manager.VisitBlocks([&](TableBlockNode& node) {
      EXPECT_EQ(node.block->state().claim.load(), kBlockUnclaimed);
      EXPECT_EQ(node.block->state().lock_mode.load(), 0) << node.block_number;
      EXPECT_EQ(node.block->GetShareLockCount(), 0);
      void* entry = nullptr;
      uint8_t hold = 0;
      node.block->GetHolder(&entry, &hold);
      if (entry != nullptr) {
        EXPECT_EQ(static_cast<CacheBlockEntry*>(entry)->pins.load(), 0) << node.block_number;
      }
    });
  }
};

TEST_F(CachedTableRace, InsertersAndReadersLoseAndDoubleNothing) {
  MakeFile(1, 64 << 20);
  ASSERT_EQ(Open(), kOk);
  std::vector<Txn*> writers;
  for (int t = 0; t < kInserters; ++t) writers.push_back(&Writer());
  CTableManage* manager = AddTable(*writers[0]);
  ASSERT_NE(manager, nullptr);

  std::vector<std::vector<DataID>> placed(kInserters, std::vector<DataID>(kRowsEach, 0));
  std::vector<std::atomic<int>> published(kInserters);
  std::atomic<int> failures{0};
  std::atomic<int> inserters_done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kInserters; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRowsEach; ++i) {
        BlockContext context = ContextFor(*writers[t], manager);
        const std::string bytes = RowBytes(t, i);
        DataID id = 0;
        if (file_->InsertRecord(context, reinterpret_cast<const uint8_t*>(bytes.data()),
                                static_cast<int32_t>(bytes.size()), &id) != kOk) {
          ++failures;
          break;
        }
        placed[t][i] = id;
        published[t].store(i + 1, std::memory_order_release);
      }
      ++inserters_done;
    });
  }
  // Readers, each a session of its own, read what the inserters have
  // published until every inserter is done: a row whose writer still runs
  // is not seen, and a row seen has its bytes.
  std::vector<Txn*> readers;
  for (int r = 0; r < kReaders; ++r) readers.push_back(&Writer());
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&, r] {
      int t = r;
      while (inserters_done.load() < kInserters) {
        t = (t + 1) % kInserters;
        const int count = published[t].load(std::memory_order_acquire);
        if (count == 0) continue;
        const int i = (count * 31 + r) % count;
        BlockContext context = ContextFor(*readers[r], manager);
        RowReadRequest request;
        request.data_id = placed[t][i];
        if (file_->ReadRecord(context, request) != kOk ||
            (request.data != nullptr && Text(request.data, request.length) != RowBytes(t, i))) {
          ++failures;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_EQ(failures.load(), 0);

  for (Txn* writer : writers) Stop(*writer);
  Txn& after = Writer();
  std::set<DataID> unique;
  for (int t = 0; t < kInserters; ++t) {
    for (int i = 0; i < kRowsEach; ++i) {
      ASSERT_TRUE(unique.insert(placed[t][i]).second) << "row placed twice";
      BlockContext context = ContextFor(after, manager);
      RowReadRequest request;
      request.data_id = placed[t][i];
      ASSERT_EQ(file_->ReadRecord(context, request), kOk);
      ASSERT_EQ(Text(request.data, request.length), RowBytes(t, i));
    }
  }
  // Blocks moved to the full chain on the way, and none is left claimed or
  // pinned.
  int64_t full = 0;
  manager->VisitBlocks([&](TableBlockNode& node) {
    if (node.block->state().chain_mark.load() == kOnFullChain) ++full;
    EXPECT_EQ(node.block->state().claim.load(), kBlockUnclaimed);
    void* entry = nullptr;
    uint8_t hold = 0;
    node.block->GetHolder(&entry, &hold);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(static_cast<CacheBlockEntry*>(entry)->pins.load(), 0) << node.block_number;
  });
  EXPECT_GT(full, 0);
  // Every block the file handed out is the table's, once.
  EXPECT_EQ(manager->GetBlockCount(), BYTE_LAYOUT_LOAD(Header(), formats::CachedFileHeader, NextBlockNumber) - 1);
}

// Statements reserving batches of rows through their insert slots and
// writing them, while scanners walk the table: no block is filled by two
// statements, no row is lost or doubled by a scan, and nothing stays
// locked, claimed or pinned. A scan that begins while a block is being
// made must not meet it before its image exists (it would ask the file
// for bytes never written, and bind the block to a copy being loaded
// under the statement that makes it).
TEST_F(CachedTableRace, BatchesAndScansLoseAndDoubleNothing) {
  constexpr int kBatchWriters = 3;
  constexpr int kScanners = 2;
  constexpr int kBatches = 30;
  constexpr int kBatchRows = 40;
  MakeFile(1, 64 << 20);
  ASSERT_EQ(Open(), kOk);
  CTableManage* manager = AddTable(Writer());
  ASSERT_NE(manager, nullptr);

  std::vector<std::vector<DataID>> placed(kBatchWriters);
  for (auto& ids : placed) ids.assign(kBatches * kBatchRows, 0);
  std::vector<std::atomic<int>> published(kBatchWriters);
  std::atomic<int> failures{0};
  std::atomic<int> writers_done{0};
  std::vector<Txn*> writers;
  for (int t = 0; t < kBatchWriters; ++t) writers.push_back(&Writer());
  std::vector<std::thread> threads;
  for (int t = 0; t < kBatchWriters; ++t) {
    threads.emplace_back([&, t] {
      for (int b = 0; b < kBatches && failures.load() == 0; ++b) {
        CachedStatement statement;
        BeginStatement(statement, *writers[t], manager);
        BlockContext context = ContextFor(*writers[t], manager);
        std::vector<BatchRow> rows(kBatchRows);
        for (int i = 0; i < kBatchRows; ++i) rows[i].length = static_cast<int32_t>(RowBytes(t, b * kBatchRows + i).size());
        bool ok = file_->AllocRecordBatch(context, &statement.list, rows.data(), kBatchRows) == kOk;
        for (int i = 0; ok && i < kBatchRows; ++i) {
          const std::string bytes = RowBytes(t, b * kBatchRows + i);
          const RowWrite write{rows[i].id, 0, static_cast<int32_t>(bytes.size()),
                               reinterpret_cast<const uint8_t*>(bytes.data())};
          ok = file_->InsertData(context, write, false) == kOk;
          placed[t][b * kBatchRows + i] = rows[i].id;
        }
        EndStatement(statement, manager);
        if (!ok) {
          ++failures;
          break;
        }
        published[t].store((b + 1) * kBatchRows, std::memory_order_release);
      }
      ++writers_done;
    });
  }
  std::vector<Txn*> scanners;
  for (int r = 0; r < kScanners; ++r) scanners.push_back(&Writer());
  std::atomic<int> scans{0};
  for (int r = 0; r < kScanners; ++r) {
    threads.emplace_back([&, r] {
      // At least one scan, then scans until every writer is done.
      do {
        std::vector<int> before(kBatchWriters);
        for (int t = 0; t < kBatchWriters; ++t) before[t] = published[t].load(std::memory_order_acquire);
        BlockContext context = ContextFor(*scanners[r], manager);
        TableScan scan;
        CacheBlockGuard guard(cache_.get());
        std::set<DataID> seen;
        bool ok = file_->BeginScan(context, *manager, scan) == kOk;
        for (DataID id = 0; ok;) {
          ok = file_->NextScanDataID(context, guard, scan, &id) == kOk;
          if (!ok || id == 0) break;
          ok = seen.insert(id).second;
        }
        for (int t = 0; ok && t < kBatchWriters; ++t) {
          for (int i = 0; ok && i < before[t]; ++i) ok = seen.count(placed[t][i]) == 1;
        }
        if (!ok) ++failures;
        ++scans;
      } while (writers_done.load() < kBatchWriters && failures.load() == 0);
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_EQ(failures.load(), 0);
  EXPECT_GT(scans.load(), 0);

  for (Txn* writer : writers) Stop(*writer);
  Txn& after = Writer();
  std::set<DataID> unique;
  for (int t = 0; t < kBatchWriters; ++t) {
    for (int i = 0; i < kBatches * kBatchRows; ++i) {
      ASSERT_TRUE(unique.insert(placed[t][i]).second) << "row placed twice";
      BlockContext context = ContextFor(after, manager);
      RowReadRequest request;
      request.data_id = placed[t][i];
      ASSERT_EQ(file_->ReadRecord(context, request), kOk);
      ASSERT_EQ(Text(request.data, request.length), RowBytes(t, i));
    }
  }
  ExpectNothingHeld(*manager);
}

// Statements compacting the table's blocks, each into a scratch copy that
// takes the old copy's place, while readers read every row by its DataID
// and scanners walk the table: every row reads back with its bytes (a read
// may give up on a block that keeps changing, 37, and is tried again), and
// every scan, by DataID or by whole blocks of rows, sees every row once
// with its bytes, and every count counts each once.
TEST_F(CachedTableRace, CompactionUnderReadersAndScansLosesNothing) {
  constexpr int kRows = 120;
  constexpr int kCompactions = 60;
  constexpr int kReaders = 2;
  MakeFile(1, 64 << 20);
  ASSERT_EQ(Open(), kOk);
  Txn& loader = Writer();
  CTableManage* manager = AddTable(loader);
  ASSERT_NE(manager, nullptr);
  std::vector<DataID> ids;
  for (int i = 0; i < kRows; ++i) ids.push_back(PlaceRow(loader, manager, RowBytes(0, i)));
  Stop(loader);
  const std::set<DataID> all(ids.begin(), ids.end());
  ASSERT_EQ(all.size(), ids.size());
  std::vector<uint32_t> blocks;
  manager->VisitBlocks([&](TableBlockNode& node) { blocks.push_back(node.block_number); });
  ASSERT_GT(blocks.size(), 1u);

  std::vector<Txn*> compactors;
  for (int c = 0; c < kCompactions; ++c) compactors.push_back(&Writer());
  std::vector<Txn*> readers;
  for (int r = 0; r <= kReaders; ++r) readers.push_back(&Writer());
  std::atomic<int> failures{0};
  std::atomic<int> compacted{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int c = 0; c < kCompactions && failures.load() == 0; ++c) {
      CachedStatement statement;
      BeginStatement(statement, *compactors[c], manager);
      BlockContext context = ContextFor(*compactors[c], manager);
      const uint32_t number = blocks[static_cast<size_t>(c) % blocks.size()];
      CTableBlock* block = file_->FindTableBlock(number);
      CacheBlockGuard guard(cache_.get());
      CTableBlock* loaded = nullptr;
      if (file_->LoadTableBlock(context.exec()->session, guard, number, &loaded) != kOk) {
        ++failures;
      } else if (block->LockBlock(context, &statement.list, kBlockLockMerge, 0) == kOk) {
        if (file_->CompactForStatement(context, guard, *block, statement.Cell(number)) == kOk) {
          ++compacted;
        } else {
          ++failures;
        }
      }
      guard.Release(context.exec()->session);
      EndStatement(statement, manager);
    }
    done.store(true);
  });
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&, r] {
      while (!done.load() && failures.load() == 0) {
        for (int i = 0; i < kRows; ++i) {
          BlockContext context = ContextFor(*readers[r], manager);
          RowReadRequest request;
          request.data_id = ids[i];
          const int32_t rc = file_->ReadRecord(context, request);
          if (rc == kInternalDataIncorrect) continue;  // changed six times under the read
          if (rc != kOk || request.data == nullptr || Text(request.data, request.length) != RowBytes(0, i)) {
            ++failures;
          }
        }
      }
    });
  }
  threads.emplace_back([&] {
    do {
      BlockContext context = ContextFor(*readers[kReaders], manager);
      TableScan scan;
      CacheBlockGuard guard(cache_.get());
      std::vector<DataID> seen;
      bool ok = file_->BeginScan(context, *manager, scan) == kOk;
      for (DataID id = 0; ok;) {
        ok = file_->NextScanDataID(context, guard, scan, &id) == kOk;
        if (!ok || id == 0) break;
        seen.push_back(id);
      }
      if (!ok || seen.size() != all.size() || std::set<DataID>(seen.begin(), seen.end()) != all) ++failures;
      // The same by whole blocks of rows, with their bytes, and the count.
      seen.clear();
      TableScan blocks;
      ok = file_->BeginScan(context, *manager, blocks) == kOk;
      std::vector<uint8_t> buffer(64 << 10);
      while (ok && !blocks.done) {
        BlockRowsBuffer out{buffer.data(), static_cast<int32_t>(buffer.size()), 0};
        int32_t rows = 0;
        ok = file_->ScanRecords(context, guard, blocks, out, &rows) == kOk;
        for (int32_t at = 0; ok && at < out.used;) {
          const auto length = LoadUnaligned<int32_t>(buffer.data(), static_cast<size_t>(at));
          const auto id = static_cast<DataID>(LoadUnaligned<int64_t>(buffer.data(), static_cast<size_t>(at) + 4));
          const auto row = std::find(ids.begin(), ids.end(), id);
          ok = row != ids.end() && Text(buffer.data() + at + kBlockRowHeadSize, length) ==
                                       RowBytes(0, static_cast<int>(row - ids.begin()));
          seen.push_back(id);
          at += kBlockRowHeadSize + length;
        }
      }
      guard.Release(context.exec()->session);
      if (!ok || seen.size() != all.size() || std::set<DataID>(seen.begin(), seen.end()) != all) ++failures;
      int64_t count = 0;
      if (file_->CountRecords(context, *manager, &count) != kOk || count != kRows) ++failures;
    } while (!done.load() && failures.load() == 0);
  });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(compacted.load(), kCompactions);  // nothing else holds a block: every merge lock is granted
  for (int i = 0; i < kRows; ++i) {
    BlockContext context = ContextFor(*readers[0], manager);
    RowReadRequest request;
    request.data_id = ids[i];
    ASSERT_EQ(file_->ReadRecord(context, request), kOk);
    ASSERT_EQ(Text(request.data, request.length), RowBytes(0, i));
  }
  ExpectNothingHeld(*manager);
}

}  // namespace
}  // namespace trelun::storage::testing
