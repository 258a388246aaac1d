// TRUNCATE's mark in the redo log: the control record that names the
// table, synced before the statement is answered.
#include "server/host/transactions/table_emptied_redo.h"

#include <gtest/gtest.h>

#include "core/common/result_codes.h"
#include "formats/redo_record.h"
#include "server/host/tests/transactions/transaction_fakes.h"

namespace trelun {
namespace {

using testing::ControlRecord;
using testing::RecordingLog;

TEST(TableEmptiedRedo, TheMarkNamesTheTableAndIsSyncedBeforeTheAnswer) {
  RecordingLog log;
  log.statement_records = true;
  TableEmptiedRedo emptied(log);
  ASSERT_EQ(emptied.LogTableEmptied(0x00120034, 777), kOk);
  EXPECT_EQ(log.Records(), (std::vector<ControlRecord>{
                               {formats::kRedoKindTableMark, formats::kRedoTableEmptied, 0x0012, 777, 0x0034}}));
  EXPECT_EQ(log.waited, (std::vector<uint64_t>{1})) << "the wait covers the mark";
  // The log's failures are the statement's.
  log.durable_result = kRedoSyncFailed;
  EXPECT_EQ(emptied.LogTableEmptied(100, 778), kRedoSyncFailed);
  log.write_result = kRedoRingNotAttached;
  EXPECT_EQ(emptied.LogTableEmptied(100, 779), kRedoRingNotAttached);
  // An instance that logs no changes recovers none: nothing is written.
  RecordingLog off;
  TableEmptiedRedo quiet(off);
  EXPECT_EQ(quiet.LogTableEmptied(100, 780), kOk);
  EXPECT_TRUE(off.Records().empty());
  EXPECT_TRUE(off.waited.empty());
}

}  // namespace
}  // namespace trelun
