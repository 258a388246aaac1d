// The printer of the binder's read-table list: entries chained newest
// first, each printed once, a link that turns back ends the walk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/binder_records.h"
#include "core/session/plan_records.h"
#include "core/session/statement_printer.h"
#include "core/session/statement_printer_records.h"
#include "core/session/statement_records.h"

namespace trelun {
namespace {

// The two entries are linked newer to older and back to newer, so a printer that merely followed
// next would never finish. The test expects kOk, both entries in the output and the newer one
// exactly once: meeting a printed record again ends the chain without being an error.
TEST(BinderPrinters, ReadTableList) {
  CBaseBson doc;
  uint8_t* place = nullptr;
  uint32_t head_at = 0;
  ASSERT_EQ(AllocRecord(doc, StatementRecord::kStatementHead, place, head_at), kOk);
  uint32_t older = 0;
  uint32_t newer = 0;
  ASSERT_EQ(AllocRecord(doc, sizeof(ReadTableEntry), place, older), kOk);
  // The next AllocRecord repoints place, so the entry is stored before that call. The later
  // rewrite of the older entry goes through GetBuffer() plus its offset instead.
  StoreRecord(place, ReadTableEntry{kDerivedTableObjectId, 6, {}, 0});
  ASSERT_EQ(AllocRecord(doc, sizeof(ReadTableEntry), place, newer), kOk);
  StoreRecord(place, ReadTableEntry{100, 7, {}, older});
  // The older entry leads back to the newer: printed once each all the same.
  StoreRecord(doc.GetBuffer() + older, ReadTableEntry{kDerivedTableObjectId, 6, {}, newer});
  // The head is filled last because data_end takes doc.Length(), which must already cover both
  // entries. It goes to the start of the buffer, which the first allocation reserved for it.
  StatementHeadRecord head{};
  head.first_record = newer;
  head.data_end = doc.Length();
  StoreRecord(doc.GetBuffer(), head);

  std::vector<RecordPrinterRow> rows(CommonRecordPrinters().begin(), CommonRecordPrinters().end());
  rows.insert(rows.end(), BinderRecordPrinters().begin(), BinderRecordPrinters().end());
  // Names the printer for the record at head.first_record; the walk goes on from there.
  static constexpr FirstRecordRow kFirst[] = {{0, "ReadTableEntry"}};
  std::string out;
  ASSERT_EQ(StatementPrinter::Print({doc.GetBuffer(), doc.Length()}, rows, kFirst, out), kOk) << out;
  const std::string newest = "@" + std::to_string(newer) + " ReadTableEntry\n  object_id: 100\n  object_kind: 7\n";
  // The older entry was built with kDerivedTableObjectId, which is expected to print as the signed
  // number -29.
  const std::string oldest = "@" + std::to_string(older) + " ReadTableEntry\n  object_id: -29\n  object_kind: 6\n";
  EXPECT_NE(out.find(newest), std::string::npos) << out;
  EXPECT_NE(out.find(oldest), std::string::npos) << out;
  // Equal first and last positions mean a single occurrence. Two misses would be equal as well, so
  // this counts only together with the check above that the entry was found.
  EXPECT_EQ(out.find(newest), out.rfind(newest)) << out;
}

// A plan: the head prints the position map, a chain of table steps and a
// join step over two chains print in their own forms, each once.
TEST(BinderPrinters, PlanHeadStepsAndMap) {
  CBaseBson doc;
  uint8_t* place = nullptr;
  uint32_t head_at = 0;
  ASSERT_EQ(AllocRecord(doc, StatementRecord::kStatementHead, place, head_at), kOk);
  uint32_t map = 0;
  ASSERT_EQ(AllocRecord(doc, 4, place, map), kOk);
  // The map is indexed by table number and holds positions: table 1 stands at position 2, table 3
  // at position 1. Entries 0 and 2 are not set here, and the expected line shows no pair for them.
  place[1] = 2;
  place[3] = 1;
  uint32_t first = 0;
  uint32_t second = 0;
  uint32_t join = 0;
  uint32_t plan = 0;
  ASSERT_EQ(AllocRecord(doc, sizeof(PlanTableRecord), place, first), kOk);
  ASSERT_EQ(AllocRecord(doc, sizeof(PlanTableRecord), place, second), kOk);
  ASSERT_EQ(AllocRecord(doc, sizeof(PlanJoinStep), place, join), kOk);
  ASSERT_EQ(AllocRecord(doc, sizeof(JoinPlanHead), place, plan), kOk);
  PlanTableRecord t3{};
  t3.object_id = 103;
  t3.table_number = 3;
  t3.access_kind = kAccessFullScan;
  t3.form = kPlanStepTable;
  t3.position = 1;
  t3.join_follows = 1;
  t3.next = second;
  StoreRecord(doc.GetBuffer() + first, t3);
  // Starting from t3 keeps form and access_kind the same in both steps. The next of 0 ends the
  // chain, and the join method and driver are set for this second step alone.
  PlanTableRecord t1 = t3;
  t1.object_id = 101;
  t1.table_number = 1;
  t1.position = 2;
  t1.join_follows = 0;
  t1.next = 0;
  t1.join_method = kJoinMethodHash;
  t1.driver_kind = kDriverHash;
  StoreRecord(doc.GetBuffer() + second, t1);
  PlanJoinStep full{};
  full.outer_first = first;
  full.inner_first = first;  // printed once all the same
  full.outer_mask = 5;
  full.inner_mask = 2;
  full.form = kPlanStepJoin;
  full.join_type = kJoinFull;
  full.join_follows = 1;
  StoreRecord(doc.GetBuffer() + join, full);
  // 4 is the length of the map, one byte for each table number from 0 to 3; join is the step that
  // leads on to the table chains.
  StoreRecord(doc.GetBuffer() + plan, JoinPlanHead{4, map, join});
  StatementHeadRecord head{};
  head.first_record = plan;
  head.data_end = doc.Length();
  StoreRecord(doc.GetBuffer(), head);

  std::vector<RecordPrinterRow> rows(CommonRecordPrinters().begin(), CommonRecordPrinters().end());
  rows.insert(rows.end(), BinderRecordPrinters().begin(), BinderRecordPrinters().end());
  static constexpr FirstRecordRow kFirst[] = {{0, "JoinPlanHead"}};
  std::string out;
  ASSERT_EQ(StatementPrinter::Print({doc.GetBuffer(), doc.Length()}, rows, kFirst, out), kOk) << out;
  EXPECT_NE(out.find("positions: 1->2 3->1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  form: 2\n  query_level: 0\n  join_type: 4\n"), std::string::npos) << out;
  const std::string step_one = "@" + std::to_string(first) + " PlanStep\n  object_id: 103\n";
  EXPECT_NE(out.find(step_one), std::string::npos) << out;
  EXPECT_EQ(out.find(step_one), out.rfind(step_one)) << out;
  EXPECT_NE(out.find("  driver_kind: 3\n  join_follows: 0\n  join_method: 3\n"), std::string::npos) << out;

  // A map said to reach past the document is refused, not read.
  StoreRecord(doc.GetBuffer() + plan, JoinPlanHead{100000, map, join});
  // Emptied so that a failure message shows the second print's output alone. 100000 map entries
  // would run far past doc.Length(), so the length has to be checked before an entry is read.
  out.clear();
  EXPECT_EQ(StatementPrinter::Print({doc.GetBuffer(), doc.Length()}, rows, kFirst, out), kInvalidData) << out;
}

}  // namespace
}  // namespace trelun
