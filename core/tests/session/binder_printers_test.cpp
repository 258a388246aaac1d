// The printer of the binder's read-table list: entries chained newest
// first, each printed once, a link that turns back ends the walk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/access_records.h"
#include "core/session/binder_records.h"
#include "core/session/statement_printer.h"
#include "core/session/statement_printer_records.h"
#include "core/session/statement_records.h"

namespace trelun {
namespace {

TEST(BinderPrinters, ReadTableList) {
  CBaseBson doc;
  uint8_t* place = nullptr;
  uint32_t head_at = 0;
  ASSERT_EQ(AllocRecord(doc, StatementRecord::kStatementHead, place, head_at), kOk);
  uint32_t older = 0;
  uint32_t newer = 0;
  ASSERT_EQ(AllocRecord(doc, sizeof(ReadTableEntry), place, older), kOk);
  StoreRecord(place, ReadTableEntry{kDerivedTableObjectId, 6, {}, 0});
  ASSERT_EQ(AllocRecord(doc, sizeof(ReadTableEntry), place, newer), kOk);
  StoreRecord(place, ReadTableEntry{100, 7, {}, older});
  // The older entry leads back to the newer: printed once each all the same.
  StoreRecord(doc.GetBuffer() + older, ReadTableEntry{kDerivedTableObjectId, 6, {}, newer});
  StatementHeadRecord head{};
  head.first_record = newer;
  head.data_end = doc.Length();
  StoreRecord(doc.GetBuffer(), head);

  std::vector<RecordPrinterRow> rows(CommonRecordPrinters().begin(), CommonRecordPrinters().end());
  rows.insert(rows.end(), BinderRecordPrinters().begin(), BinderRecordPrinters().end());
  static constexpr FirstRecordRow kFirst[] = {{0, "ReadTableEntry"}};
  std::string out;
  ASSERT_EQ(StatementPrinter::Print({doc.GetBuffer(), doc.Length()}, rows, kFirst, out), kOk) << out;
  const std::string newest = "@" + std::to_string(newer) + " ReadTableEntry\n  object_id: 100\n  object_kind: 7\n";
  const std::string oldest = "@" + std::to_string(older) + " ReadTableEntry\n  object_id: -29\n  object_kind: 6\n";
  EXPECT_NE(out.find(newest), std::string::npos) << out;
  EXPECT_NE(out.find(oldest), std::string::npos) << out;
  EXPECT_EQ(out.find(newest), out.rfind(newest)) << out;
}

TEST(BinderPrinters, IndexAccessChainWithItsParts) {
  CBaseBson doc;
  uint8_t* place = nullptr;
  uint32_t head_at = 0;
  ASSERT_EQ(AllocRecord(doc, StatementRecord::kStatementHead, place, head_at), kOk);
  uint32_t text = 0;
  ASSERT_EQ(AllocRecord(doc, 2, place, text), kOk);
  place[0] = 'a';
  place[1] = 'b';
  uint32_t second = 0;
  ASSERT_EQ(AllocRecord(doc, IndexAccessRecordSize(0), place, second), kOk);
  IndexAccessRecord scan{};
  scan.index_id = 8;
  scan.key_columns[0] = 3;
  scan.estimated_rows = 40;
  StoreRecord(place, scan);
  uint32_t first = 0;
  ASSERT_EQ(AllocRecord(doc, IndexAccessRecordSize(1), place, first), kOk);
  IndexAccessRecord ranged{};
  ranged.index_id = 7;
  ranged.key_columns[0] = 2;
  ranged.part_count = 1;
  ranged.scan_flags = kScanRowsOnce;
  ranged.next = second;
  StoreRecord(place, ranged);
  KeyRange part{};
  part.column = 2;
  part.code = 7;
  part.low.type = ValueType::Varchar;
  part.low.length = 2;
  part.low.capacity = text;  // the text's handle
  StoreRecord(place + KeyRangeOffset(0), part);
  StatementHeadRecord head{};
  head.first_record = first;
  head.data_end = doc.Length();
  StoreRecord(doc.GetBuffer(), head);

  std::vector<RecordPrinterRow> rows(CommonRecordPrinters().begin(), CommonRecordPrinters().end());
  rows.insert(rows.end(), BinderRecordPrinters().begin(), BinderRecordPrinters().end());
  static constexpr FirstRecordRow kFirst[] = {{0, "IndexAccessRecord"}};
  std::string out;
  ASSERT_EQ(StatementPrinter::Print({doc.GetBuffer(), doc.Length()}, rows, kFirst, out), kOk) << out;
  EXPECT_NE(out.find("  index_id: 7\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  scan_flags: 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  part0.code: 7\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\"ab\""), std::string::npos) << out;
  EXPECT_NE(out.find("@" + std::to_string(second) + " IndexAccessRecord\n  index_id: 8\n"), std::string::npos) << out;

  // A part count that reaches past the document is refused, not read.
  ranged.part_count = 200;
  StoreRecord(doc.GetBuffer() + first, ranged);
  EXPECT_EQ(StatementPrinter::Print({doc.GetBuffer(), doc.Length()}, rows, kFirst, out), kInvalidData) << out;
}

}  // namespace
}  // namespace trelun
