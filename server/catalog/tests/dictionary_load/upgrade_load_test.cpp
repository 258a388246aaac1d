// Files of an older format: stored expressions converted on copies and
// written back only once every table block has loaded, kinds whose records
// this load cannot read yet, and the conversion itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "formats/system_file_flags.h"
#include "server/catalog/dictionary/table_schema.h"
#include "server/catalog/load/stored_expression.h"
#include "server/catalog/load/timestamp_upgrade.h"
#include "server/system/session_transaction.h"
#include "server/system/tests/support/transaction_fakes.h"
#include "server/catalog/tests/dictionary_load/load_stand.h"
#include "server/catalog/tests/dictionary_load/record_builders.h"

namespace trelun::testing {
namespace {

using system_kind::kTables;

void SetVersion(LoadStand& stand, uint32_t version) {
  LAYOUT_STORE(stand.bytes.data(), SystemFileHeader, format_version, version);
}

// A table whose default and generated expressions are stored in the older
// layout: `a` DEFAULT (`b` op 'hello'), `b`, `c` AS (`a` op 'xy').
std::vector<uint8_t> OldTable(int32_t id, const std::string& name) {
  TableRecordBuilder table(id, name, 0);
  ColumnParts with_default;
  with_default.default_expr = OldLayoutExpression("b", "hello");
  with_default.default_root = 8;
  table.Column(TableColumn(1, "a"), with_default);
  table.Column(TableColumn(2, "b"));
  ColumnParts generated;
  generated.generated_expr = OldLayoutExpression("a", "xy");
  generated.generated_root = 8;
  generated.generated_text = "`a` + 'xy'";
  TableColumnEntry plus = TableColumn(3, "c");
  plus.generated = 1;
  table.Column(plus, generated);
  return table.Build();
}

// The value node at `at` of an expression, read in the current layout.
struct CurrentNode {
  uint8_t flag;
  uint8_t current;
  int32_t text_length;
  std::string text;
};
CurrentNode NodeAt(const uint8_t* expr, int32_t at) {
  ValueNodeHead head;
  std::memcpy(&head, expr + at, sizeof head);
  return {head.flag, head.current, head.text_length,
          std::string(reinterpret_cast<const char*>(expr + at + 24), static_cast<size_t>(head.text_length))};
}

// The stored default expression of column 1 of a table record.
const uint8_t* StoredDefault(const Placed& placed) {
  const uint8_t* data = placed.data();
  const int32_t extension =
      LoadUnaligned<int32_t>(data, sizeof(TableRecordHead) + offsetof(TableColumnEntry, extension));
  const int32_t part = LoadUnaligned<int32_t>(data, extension + offsetof(ColumnExtensionDirectory, default_expr));
  return data + part + 1;
}

TEST(ExpressionUpgrade, OlderFileEndsWithCurrentNodesAndVersion) {
  LoadStand stand;
  SetVersion(stand, 0x03000000);
  Placed placed = stand.AddData(kTables, OldTable(3000, "Old"));
  (void)TakeBlockDirty(placed.block);
  FakeUpgrade upgrade;
  ASSERT_EQ(stand.Load(&upgrade), kOk);
  EXPECT_EQ(upgrade.ends, std::vector<bool>{true});
  EXPECT_EQ(LAYOUT_LOAD(stand.bytes.data(), SystemFileHeader, format_version), 0x05000000u);
  EXPECT_EQ(LAYOUT_LOAD(stand.bytes.data(), SystemFileHeader, last_change), FakeUpgrade::kStamp);
  EXPECT_EQ(LAYOUT_LOAD(placed.block, SystemBlockHead, last_change), FakeUpgrade::kStamp);
  EXPECT_TRUE(TakeBlockDirty(placed.block));

  // In the file: the column reference with flag 7 became flag 1, its text
  // of 1 byte and the 5-byte literal moved from 26 to 24.
  const uint8_t* stored = StoredDefault(placed);
  const CurrentNode reference = NodeAt(stored, 24);
  EXPECT_EQ(reference.flag, 1);
  EXPECT_EQ(reference.current, 1);
  EXPECT_EQ(reference.text, "b");
  const CurrentNode literal = NodeAt(stored, 24 + 26 + 1);
  EXPECT_EQ(literal.flag, 0);
  EXPECT_EQ(literal.text, "hello");
  EXPECT_EQ(LoadUnaligned<int32_t>(stored, 24 + 26 + 1 + 8), 0x1111);

  // The descriptors hold the converted trees.
  const ObjectInfo* table = stand.dictionary.FindObjectByID(3000);
  const TableFieldInfo* d = table->m_pTableSchema->m_pTableFieldInfo;
  EXPECT_EQ(std::memcmp(d[0].m_pDefaultExpr, stored, d[0].m_nDefaultExprLen), 0);
  EXPECT_EQ(NodeAt(d[2].m_pGenerated->m_pExpr, 24).text, "a");
  EXPECT_EQ(NodeAt(d[2].m_pGenerated->m_pExpr, 24 + 26 + 1).text, "xy");

  // The next start finds version 5 and changes nothing.
  const std::vector<uint8_t> upgraded = stand.bytes;
  LoadStand next;
  next.bytes = upgraded;
  FakeUpgrade unused;
  ASSERT_EQ(next.Load(&unused), kOk);
  EXPECT_EQ(unused.starts, 0);
  EXPECT_EQ(next.bytes, upgraded);
}

TEST(ExpressionUpgrade, TimestampManagerGivesTheStampAndEndsItsTransaction) {
  testing::ManualClock clock;
  clock.file_time = testing::FileTimeOfUtc(1735526400);
  testing::FakeSessions sessions;
  SessionTransaction session;
  session.session_id = 1;
  sessions.Add(&session);
  CTimestampManage manager(&clock, &sessions);
  LoadStand stand;
  SetVersion(stand, 0x01000000);
  Placed placed = stand.AddData(kTables, OldTable(3050, "Old"));
  TimestampUpgradeTransaction upgrade(manager, &session);
  ASSERT_EQ(stand.Load(&upgrade), kOk);
  const int64_t stamp = LAYOUT_LOAD(placed.block, SystemBlockHead, last_change);
  EXPECT_GT(stamp, kTestStamp);
  EXPECT_EQ(LAYOUT_LOAD(stand.bytes.data(), SystemFileHeader, format_version), 0x05000000u);
  EXPECT_EQ(manager.GetOldestOpenTimestamp(), 0);
}

TEST(ExpressionUpgrade, CurrentFileIsNeitherStampedNorMarked) {
  LoadStand stand;
  stand.AddData(kTables, OldTable(3100, "Current"));
  const std::vector<uint8_t> before = stand.bytes;
  FakeUpgrade upgrade;
  ASSERT_EQ(stand.Load(&upgrade), kOk);
  EXPECT_EQ(upgrade.starts, 0);
  EXPECT_EQ(stand.bytes, before);
}

TEST(ExpressionUpgrade, FailedTableBlockLeavesTheFileAsItWas) {
  LoadStand stand;
  SetVersion(stand, 0x03000000);
  stand.AddData(kTables, OldTable(3200, "Good"));
  // Fill the first table block so that the failing record lands in a
  // second, later block.
  TableRecordBuilder filler(0, "", 0);
  filler.Column(TableColumn(1, "c"));
  const std::vector<uint8_t> filling = filler.Build();
  uint8_t* first_block = stand.AddData(kTables, filling).block;
  Placed bad;
  do {
    bad = stand.AddData(kTables, OldTable(3201, "Bad"));
  } while (bad.block == first_block);
  bad.data()[sizeof(TableRecordHead) + 72] = 9;  // column 2 numbered 9
  const std::vector<uint8_t> before = stand.bytes;
  FakeUpgrade upgrade;
  EXPECT_EQ(stand.Load(&upgrade), kObjectFieldNumberIncorrect);
  EXPECT_EQ(upgrade.ends, std::vector<bool>{false});
  EXPECT_TRUE(stand.bytes == before);
  EXPECT_NE(stand.dictionary.FindObjectByID(3200), nullptr);
}

TEST(ExpressionUpgrade, WithoutATransactionTheFileKeepsItsVersion) {
  LoadStand stand;
  SetVersion(stand, 0x02000000);
  stand.AddData(kTables, OldTable(3300, "T"));
  const std::vector<uint8_t> before = stand.bytes;
  ASSERT_EQ(stand.Load(nullptr), kOk);
  EXPECT_EQ(stand.bytes, before);
}

TEST(ExpressionUpgrade, ConversionVisitsEveryNodeOnceAndRefusesNodesOutsideTheBytes) {
  // A call whose argument list holds the literal twice and whose right
  // operand is a value of its own.
  std::vector<uint8_t> expr = OldLayoutExpression("col", "lit");
  const int32_t literal = 24 + 26 + 3;
  const int32_t list = static_cast<int32_t>(expr.size());
  const uint8_t list_bytes[] = {2, 0, 0, 0};
  expr.insert(expr.end(), list_bytes, list_bytes + 4);
  const int32_t items = static_cast<int32_t>(expr.size()) + 8;
  for (int32_t k = 0; k < 2; ++k) {
    const int32_t item = items + 8 * k;
    expr.insert(expr.end(), reinterpret_cast<const uint8_t*>(&item), reinterpret_cast<const uint8_t*>(&item) + 4);
  }
  for (int32_t k = 0; k < 2; ++k) {
    const uint8_t entry[8] = {0, 0, 0, 0, static_cast<uint8_t>(literal), 0, 0, 0};
    expr.insert(expr.end(), entry, entry + 8);
  }
  expr[8] = 2;  // left kind: call
  std::memcpy(expr.data() + 8 + 8, &list, 4);
  expr[9] = 0;  // right kind: value, the column reference at 24
  std::memcpy(expr.data() + 8 + 12, "\x18\0\0\0", 4);
  ASSERT_EQ(ConvertStoredExpression(expr.data(), static_cast<int32_t>(expr.size()), 8), kOk);
  EXPECT_EQ(NodeAt(expr.data(), 24).text, "col");
  EXPECT_EQ(NodeAt(expr.data(), literal).text, "lit");

  std::vector<uint8_t> broken = OldLayoutExpression("col", "lit");
  StoreUnaligned<int32_t>(broken.data(), 24 + 22, 1000);
  EXPECT_EQ(ConvertStoredExpression(broken.data(), static_cast<int32_t>(broken.size()), 8),
            kBlockDataStructSizeMismatch);
}

TEST(LaterKinds, EmptyBlocksAreAcceptedLiveRecordsStopTheLoad) {
  LoadStand empty;
  ASSERT_EQ(empty.Load(), kOk);  // the new file's kind-4 block is empty

  // Triggers (kind 5) have no loader yet; 168-byte records, deleted at
  // byte 5.
  LoadStand live;
  uint8_t trigger[168] = {};
  trigger[164] = 0x40;
  live.Add(system_kind::kTriggers, {trigger, sizeof trigger}, {});
  CapturedCodes log;
  EXPECT_EQ(live.Load(), kUnderDevelopment);  // pending: until the trigger loader is built
  EXPECT_TRUE(log.Saw(131000001));

  LoadStand deleted;
  trigger[5] = 1;
  deleted.Add(system_kind::kTriggers, {trigger, sizeof trigger}, {});
  EXPECT_EQ(deleted.Load(), kOk);
}

}  // namespace
}  // namespace trelun::testing
