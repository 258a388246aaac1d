// The numeric key class reading the rows behind its keys from stored
// records: the smallest INT shares NULL's key bytes, and the row tells
// them apart; a scan's row filter checks the scan's condition on the row.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <vector>

#include "core/values/cell/fresh_cells.h"
#include "server/sql/exec/condition_row_filter.h"
#include "server/sql/exec/stored_row_key_reader.h"
#include "server/sql/tests/exec/stored_rows_fixture.h"
#include "server/sql/tests/support/rows_by_id.h"
#include "server/storage/btree/multi_num_key_class.h"
#include "server/storage/btree/testing/numeric_key_fixture.h"

namespace trelun {
namespace {

using testing::RowsById;

// Builds leaf keys of an INT column followed by the row's id and hands them to the key class, with
// a RowsById standing in for storage. The first test turns keys back into values through a
// StoredRowKeyReader and counts the row reads this takes. The second runs a scan check in which
// the key condition comes first and a ConditionChecker, reached through the filter, then looks at
// the row with the key's id.
class StoredRowKeys : public testing::StoredRows {
 protected:
  std::vector<uint8_t> Row(ValueCell c1) {
    return Build({c1, BytesCell(ValueType::Varchar, "v", 2), NullCell(), NullCell()});
  }
};

TEST_F(StoredRowKeys, TheSmallestIntAndNullShareKeyBytesAndReadBackFromTheirRows) {
  RowsById source;
  source.rows[1] = Row(NullCell());
  source.rows[2] = Row(IntCell(INT32_MIN));
  source.rows[3] = Row(IntCell(7));
  StoredRowKeyReader reader(&source, object_, &pool_);
  // Key column 0 is the table's column 1 (c1), then the DataID.
  NumericKeyColumn key_columns[] = {{ValueType::Int, 0, 1}, {ValueType::Bigint, 0, 0}};
  NumericKeyColumns columns;
  ASSERT_TRUE(columns.Init(key_columns, 2));
  CMemoryTableMultiNum keys(&columns, &reader);
  struct Case {
    ValueCell value;
    int64_t id;
    // Reads expected for one key: 1 where the bytes could mean NULL or INT32_MIN, 0 for 7, whose
    // bytes settle the value alone.
    int32_t row_reads;
  } cases[] = {{NullCell(), 1, 1}, {IntCell(INT32_MIN), 2, 1}, {IntCell(7), 3, 0}};
  for (const Case& c : cases) {
    std::vector<uint8_t> key(static_cast<size_t>(keys.KeyWidth()));
    keys.BuildLeaveKey(key.data(), testing::RowKey({c.value}, c.id));
    // Reset for each key, so the count below covers this one lookup.
    source.reads = 0;
    ValueCell got;
    ASSERT_EQ(keys.GetValueFromKeyPtr(nullptr, key.data(), kLeafLevel, 0, got), kOk) << c.id;
    EXPECT_EQ(got.type, c.value.type) << c.id;
    if (c.value.type == ValueType::Int) {
      EXPECT_EQ(got.Int(), c.value.Int()) << c.id;
    }
    EXPECT_EQ(source.reads, c.row_reads) << c.id;
  }
  // A key of a row of which the statement sees no version.
  std::vector<uint8_t> orphan(static_cast<size_t>(keys.KeyWidth()));
  // The key must hold NULL: its ambiguous bytes force a row lookup, and id 9 is not in the source.
  // A key of 7 would be answered without the row and never reach the error.
  keys.BuildLeaveKey(orphan.data(), testing::RowKey({NullCell()}, 9));
  ValueCell got;
  EXPECT_EQ(keys.GetValueFromKeyPtr(nullptr, orphan.data(), kLeafLevel, 0, got), kNoRowFound);
}

TEST_F(StoredRowKeys, AScanKeyThatPassesGoesToTheConditionOnItsRow) {
  RowsById source;
  source.rows[1] = Build({IntCell(5), BytesCell(ValueType::Varchar, "kiwi", 5), NullCell(), NullCell()});
  source.rows[2] = Build({IntCell(5), BytesCell(ValueType::Varchar, "fig", 4), NullCell(), NullCell()});
  ConditionChecker checker;
  checker.Init(&services_, nullptr, &arena_, object_, nullptr, ParseCondition("c2 LIKE 'k%'"));
  // The key carries only c1 and the id, so the checker needs the rows to get at c2.
  checker.storage = &source;
  ConditionRowFilter filter(&checker);
  NumericKeyColumn key_columns[] = {{ValueType::Int, 0, 1}, {ValueType::Bigint, 0, 0}};
  NumericKeyColumns columns;
  ASSERT_TRUE(columns.Init(key_columns, 2));
  CMemoryTableMultiNum keys(&columns, nullptr);
  KeyConditionList list;
  list.count = 1;
  list.items[0].kind = kKindEqual;
  list.items[0].low = IntCell(5);
  list.items[0].high = list.items[0].low;
  KeyScanState scan;
  scan.list = &list;
  scan.filter = &filter;
  // Both keys hold 5 and meet the equality, so only c2 separates them: 'kiwi' fits 'k%', 'fig'
  // does not.
  for (const auto& [id, expected] : {std::pair{int64_t{1}, true}, std::pair{int64_t{2}, false}}) {
    std::vector<uint8_t> key(static_cast<size_t>(keys.KeyWidth()));
    keys.BuildLeaveKey(key.data(), testing::RowKey({IntCell(5)}, id));
    bool go_on = false;
    bool match = false;
    ASSERT_EQ(keys.CheckScanKey(scan, nullptr, key.data(), 0, &go_on, &match), kOk) << id;
    EXPECT_EQ(match, expected) << id;
    // A row the filter turns down is skipped without ending the scan, as later keys equal to 5 may
    // still match.
    EXPECT_TRUE(go_on) << id;
  }
}

}  // namespace
}  // namespace trelun
