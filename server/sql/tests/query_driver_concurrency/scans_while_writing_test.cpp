// Full scans of a cached table run by the query driver while other
// sessions update, delete and insert its rows and commit: every scan
// gives each row of its snapshot once, with the bytes the snapshot holds,
// and nothing written after it.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/common/result_codes.h"
#include "server/sql/exec/cached_table_rows.h"
#include "server/sql/exec/middle_record_container.h"
#include "server/sql/exec/query_driver.h"
#include "server/storage/tests/support/cached_table_fixture.h"

namespace trelun::storage::testing {
namespace {

constexpr int kRows = 600;
constexpr int kWriters = 3;
constexpr int kScans = 4;

std::string Bytes(int row, char fill) {
  std::string text = "row " + std::to_string(row) + " ";
  text.resize(100, fill);
  return text;
}

class ScansWhileWriting : public CachedOneTableFixture {};

TEST_F(ScansWhileWriting, EachRowOnceAsTheSnapshotHoldsIt) {
  std::map<DataID, std::string> loaded;
  for (int i = 0; i < kRows; ++i) loaded[PlaceRow(*writer_, table_manager_, Bytes(i, 'o'))] = Bytes(i, 'o');
  Stop(*writer_);
  std::vector<DataID> ids;
  for (const auto& [id, bytes] : loaded) ids.push_back(id);

  std::vector<Txn*> writers;
  for (int w = 0; w < kWriters; ++w) writers.push_back(&Writer());
  // The scanning statement's snapshot: every version the loader committed,
  // none of the writers'.
  Txn& reader = NewTxn(1, writers.front()->context.stamp);

  std::atomic<bool> writing{true};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      BlockContext context = ContextFor(*writers[w], table_manager_);
      // Writer w takes the rows i with i % kWriters == w: deletes every
      // fifth and inserts new rows once, then updates the others in place
      // (same length) round after round until the scans are done.
      for (int round = 0; round == 0 || writing.load(); ++round) {
        for (size_t i = static_cast<size_t>(w); i < ids.size(); i += kWriters) {
          if (round > 0 && i % 5 == 0) continue;  // deleted in the first round
          const std::string changed = Bytes(static_cast<int>(i), static_cast<char>('a' + round % 26));
          const RowWrite row{ids[i], 0, static_cast<int32_t>(changed.size()),
                             reinterpret_cast<const uint8_t*>(changed.data())};
          DataID locked = ids[i];
          int32_t code = file_->LockRecord(context, &locked, 2, 0);  // the row lock keeps the old version
          if (code == kOk) {
            code = i % 5 == 0 ? file_->DeleteData(context, ids[i]) : file_->UpdateData(context, row);
          }
          if (code != kOk) ++failures;
          if (round == 0 && i % 7 == 0) {
            const std::string fresh = Bytes(static_cast<int>(i), 'n');
            DataID id = 0;
            if (file_->InsertRecord(context, reinterpret_cast<const uint8_t*>(fresh.data()),
                                    static_cast<int32_t>(fresh.size()), &id) != kOk) {
              ++failures;
            }
          }
        }
      }
      Stop(*writers[w]);
    });
  }
  std::thread scanner([&] {
    BlockContext context = ContextFor(reader, table_manager_);
    for (int scan = 0; scan < kScans; ++scan) {
      CachedTableScan rows(*file_, cache_.get(), *table_manager_, context);
      CachedTableRecords records(*file_, context);
      CMiddleRecordContainer result(1);
      ConditionChecker checker;
      DriverStep step;
      step.table_number = 1;
      step.source = &rows;
      step.records = &records;
      DriverBlock block;
      block.steps = &step;
      block.step_count = 1;
      QueryDriver driver(checker, result, nullptr);
      if (driver.Run(block) != kOk) {
        ++failures;
        continue;
      }
      std::map<DataID, std::string> seen;
      for (uint32_t n = 0; n < result.GetRecordCount(); ++n) {
        const RowSlot& row = *result.StoredRow(n);
        const std::string bytes(static_cast<const char*>(row.data), static_cast<size_t>(row.length));
        if (!seen.emplace(row.data_id, bytes).second) ++failures;  // a row twice
      }
      if (seen != loaded) ++failures;
    }
  });
  scanner.join();
  writing = false;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace trelun::storage::testing
