/*
 * Runs eleven threads against one memory file and, once they have stopped, checks it by scan, by
 * reading rows and by walking the block chains. The main thread makes the threads' writers and
 * contexts before any thread starts; each thread then uses its own context, and each inserting
 * thread fills its own entry of `placed`. Inserting threads do a fixed number of rows, while the
 * emptying and scanning threads loop until `writing` is cleared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "formats/layout_field.h"
#include "server/storage/tests/support/memory_table_fixture.h"

namespace trelun::testing {
namespace {

constexpr int32_t kShared = 41;   // six inserting transactions
constexpr int32_t kOther = 42;    // two more
constexpr int32_t kEmptied = 43;  // filled and emptied over and over
constexpr int kSharedWriters = 6;
constexpr int kOtherWriters = 2;
constexpr int kRowsPerWriter = 1500;

class MemoryTableInsertThreads : public MemoryTableFixture {};

// The writer and row number make each text unique, so a read that lands on the wrong row shows up:
// writer 3, row 17 gives "3:17" and 90 fill bytes, 94 in all.
std::string RowText(int writer, int i) { return std::to_string(writer) + ":" + std::to_string(i) + std::string(90, 'r'); }

// Eight transactions insert into two tables while two readers scan them
// and a ninth fills and empties a third table whose blocks the others may
// reuse: no row is lost or doubled, a scan never sees a row twice, and
// every block ends on exactly one chain.
TEST_F(MemoryTableInsertThreads, InsertsScansAndEmptyingKeepEveryRowAndBlockInOnePlace) {
  OpenFile(size_t{64} << 20);
  ASSERT_EQ(AddTable(kShared), kOk);
  ASSERT_EQ(AddTable(kOther), kOk);
  ASSERT_EQ(AddTable(kEmptied), kOk);
  // A horizon past every stamp: recycled blocks are reused at once.
  constexpr int64_t kFar = INT64_MAX / 2;
  std::vector<TableWriter*> writers;
  for (int w = 0; w < kSharedWriters + kOtherWriters; ++w) {
    // Holder numbers are distinct within a table: 0 to 5 insert into kShared, 6 and 7 into kOther,
    // 20 scans and 30 checks. The pointers are kept while more writers are made, so the references
    // must stay valid.
    writers.push_back(&Writer(w < kSharedWriters ? kShared : kOther, static_cast<uint16_t>(w), kFar));
  }
  TableWriter& emptier = Writer(kEmptied, 0, kFar);
  std::vector<TableWriter*> readers = {&Writer(kShared, 20), &Writer(kOther, 20)};
  std::vector<std::vector<DataID>> placed(writers.size());
  std::vector<BlockContext> contexts;
  for (TableWriter* writer : writers) contexts.push_back(For(*writer));
  BlockContext emptying = For(emptier);
  std::vector<BlockContext> reading = {For(*readers[0]), For(*readers[1])};

  std::atomic<bool> writing{true};
  std::atomic<int> doubled_in_scan{0};
  std::vector<std::thread> threads;
  for (size_t w = 0; w < writers.size(); ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < kRowsPerWriter; ++i) {
        const std::string row = RowText(static_cast<int>(w), i);
        DataID id = 0;
        ASSERT_EQ(file_->InsertRow(contexts[w], reinterpret_cast<const uint8_t*>(row.data()),
                                   static_cast<int32_t>(row.size()), &id),
                  kOk);
        placed[w].push_back(id);
      }
    });
  }
  threads.emplace_back([&] {
    // The flag is read only between rounds, so a round once begun still reaches its truncate and
    // the table is left emptied.
    for (int round = 0; writing.load(); ++round) {
      for (int i = 0; i < 200; ++i) {
        const std::string row = RowText(99, i);
        DataID id = 0;
        ASSERT_EQ(file_->InsertRow(emptying, reinterpret_cast<const uint8_t*>(row.data()),
                                   static_cast<int32_t>(row.size()), &id),
                  kOk);
      }
      ASSERT_EQ(file_->TruncateObject(StorageCallContext{emptier.txn.context.stamp, nullptr, nullptr}, kEmptied), kOk);
    }
  });
  for (size_t r = 0; r < reading.size(); ++r) {
    threads.emplace_back([&, r] {
      while (writing.load()) {
        ScanCursor cursor;
        // Starts afresh with each scan, since the next scan rightly returns the same rows again.
        // Only repeats are counted here; rows missing from a scan during the inserts are not.
        std::set<DataID> seen;
        for (DataID id = 0;;) {
          ASSERT_EQ(file_->NextScanDataID(reading[r], cursor, &id), kOk);
          if (id == 0) break;
          if (!seen.insert(id).second) doubled_in_scan.fetch_add(1);
        }
      }
    });
  }
  // The inserting threads were added first, so they are the first eight entries. They must be
  // joined before the flag is cleared, which keeps the other three busy throughout the inserts;
  // joining those three first would wait forever.
  for (size_t w = 0; w < writers.size(); ++w) threads[w].join();
  writing.store(false);
  for (size_t t = writers.size(); t < threads.size(); ++t) threads[t].join();

  EXPECT_EQ(doubled_in_scan.load(), 0);
  for (TableWriter* writer : writers) End(*writer);
  // Readers that begin now see every committed row.
  TableWriter& checker = Writer(kShared, 30);
  TableWriter& other_checker = Writer(kOther, 30);
  BlockContext checking = For(checker);
  for (int32_t table : {kShared, kOther}) {
    std::set<DataID> expected;
    for (size_t w = 0; w < writers.size(); ++w) {
      // Both sides are true for writers 0 to 5 with kShared, and both false for writers 6 and 7
      // with kOther, so each table gets just its own writers' rows.
      if ((w < kSharedWriters) == (table == kShared)) expected.insert(placed[w].begin(), placed[w].end());
    }
    TableWriter& reader = table == kShared ? checker : other_checker;
    const std::vector<DataID> scanned = Scan(reader);
    // The size is taken from the raw scan because the set built next would hide a row returned
    // twice.
    EXPECT_EQ(scanned.size(), expected.size()) << table;
    const std::set<DataID> got(scanned.begin(), scanned.end());
    std::vector<DataID> missing;
    std::vector<DataID> extra;
    std::set_difference(expected.begin(), expected.end(), got.begin(), got.end(), std::back_inserter(missing));
    std::set_difference(got.begin(), got.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    EXPECT_TRUE(missing.empty() && extra.empty()) << table << ": " << missing.size() << " missing, first "
                                                  << (missing.empty() ? 0 : missing[0]) << "; " << extra.size()
                                                  << " extra, first " << (extra.empty() ? 0 : extra[0]);
  }
  // Every row reads back as written.
  for (size_t w = 0; w < writers.size(); w += 3) {
    // A sample: writers 0, 3 and 6, each at rows 0, 101 and so on to 1414, which is fifteen rows
    // apiece and touches both tables.
    for (int i = 0; i < kRowsPerWriter; i += 101) {
      RowReadRequest request;
      request.data_id = placed[w][static_cast<size_t>(i)];
      ASSERT_EQ(file_->GetBlockByDataID(request.data_id)->GetRecordBuffer(checking, request), kOk);
      EXPECT_EQ(Text(request.data, request.length), RowText(static_cast<int>(w), i));
    }
  }
  // Each block lies on exactly one chain.
  std::multiset<uint32_t> listed;
  // A multiset keeps repeats, so a block found on two chains is counted twice.
  for (int32_t table : {kShared, kOther, kEmptied}) {
    for (bool empty : {false, true}) {
      for (uint32_t n : TableChain(table, empty)) listed.insert(n);
    }
  }
  for (uint32_t n : RecycleChain()) listed.insert(n);
  for (uint32_t n : listed) EXPECT_EQ(listed.count(n), 1u) << "block " << n;
  // Catches a block that is on no chain: if the next number is 101, blocks 1 to 100 must all have
  // been listed, and a lost one leaves the total at 99.
  EXPECT_EQ(static_cast<int32_t>(listed.size()), LAYOUT_LOAD(Header(), MemoryFileHeader, next_block_number) - 1);
}

}  // namespace
}  // namespace trelun::testing
