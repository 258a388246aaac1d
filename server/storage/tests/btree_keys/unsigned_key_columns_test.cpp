// UNSIGNED integer key columns of every width: the stored keys order as the
// unsigned values, the NULL pattern shares the value 0 as the signed
// columns' shares their smallest value, bounds above the signed range find
// their keys, and every key reads back as the rows give the value.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/rows/cell_order.h"
#include "server/storage/btree/disk_key_record.h"
#include "server/storage/btree/multi_num_key_class.h"
#include "server/storage/btree/range_scan.h"
#include "server/storage/btree/testing/numeric_key_fixture.h"
#include "server/storage/btree/testing/tree_harness.h"

namespace trelun {
namespace {

using testing::FakeRowReader;
using testing::NumericColumns;
using testing::RowKey;

// Values of UNSIGNED columns carry the unsigned mark, whatever their size.
ValueCell Flagged(ValueCell cell) {
  cell.sign = 255;
  return cell;
}

ValueCell Flagged(uint64_t value) { return Flagged(BigintCell(static_cast<int64_t>(value))); }

ValueCell FlaggedInt(int32_t value) { return Flagged(IntCell(value)); }

// A width's values as the row decoder gives them: 0, 1, the signed
// maximum, one above it, the unsigned maximum.
struct Width {
  ValueType type;
  ValueCell values[5];
};

const Width kWidths[] = {
    {ValueType::TinyInt, {FlaggedInt(0), FlaggedInt(1), FlaggedInt(127), FlaggedInt(128), FlaggedInt(255)}},
    {ValueType::SmallInt, {FlaggedInt(0), FlaggedInt(1), FlaggedInt(32767), FlaggedInt(32768), FlaggedInt(65535)}},
    {ValueType::Int,
     {FlaggedInt(0), FlaggedInt(1), FlaggedInt(INT32_MAX), Flagged(UINT64_C(2147483648)), Flagged(UINT64_C(4294967295))}},
    {ValueType::Bigint, {Flagged(0), Flagged(1), Flagged(INT64_MAX), Flagged(UINT64_C(1) << 63), Flagged(UINT64_MAX)}},
};

bool SameCell(const ValueCell& a, const ValueCell& b) {
  return a.type == b.type && a.sign == b.sign && CompareCellOrder(a, b) == 0;
}

KeyConditionList Condition(uint8_t kind, const ValueCell& low, const ValueCell& high) {
  KeyConditionList list;
  list.count = 1;
  list.items[0].kind = kind;
  list.items[0].low = low;
  list.items[0].high = high;
  return list;
}

// Rows 1 NULL, then 2..6 the width's values in order.
TEST(UnsignedKeyColumns, KeysOrderAndReadBackAsUnsignedValues) {
  for (const Width& w : kWidths) {
    SCOPED_TRACE(static_cast<int>(w.type));
    const NumericKeyColumn column{w.type, 0, 0, true};
    FakeRowReader rows;
    NumericKeyColumns columns = NumericColumns({column});
    CMemoryTableMultiNum keys(&columns, &rows);
    testing::KeyTreeHarness h(&keys);
    // Inserted from the top down, so that order comes from the keys alone.
    for (int64_t id = 6; id >= 1; --id) {
      const ValueCell value = id == 1 ? NullCell() : w.values[id - 2];
      rows.Put(id, {value, BigintCell(id)});
      ASSERT_EQ(h.InsertKey(RowKey({value}, id)), kOk);
    }
    std::vector<int64_t> walked;
    ASSERT_EQ(h.ForEachLiveKey([&](const TableBTreeNode* node, const uint8_t* key) {
      const int64_t id = keys.GetKeyDataID(node, key);
      walked.push_back(id);
      ValueCell got;
      ASSERT_EQ(keys.GetKeyValue(key, 0, got), kOk);
      if (id == 1) {
        EXPECT_EQ(got.type, ValueType::Null);
      } else {
        EXPECT_TRUE(SameCell(got, w.values[id - 2])) << "row " << id;
      }
    }), kOk);
    EXPECT_EQ(walked, (std::vector<int64_t>{1, 2, 3, 4, 5, 6}));

    // The value 0 shares the NULL pattern: only the row tells them apart.
    uint8_t zero[16];
    uint8_t null[16];
    ASSERT_EQ(EncodeNumericValue(column, w.values[0], zero), kOk);
    WriteNumericNull(column, null);
    EXPECT_TRUE(std::equal(zero, zero + NumericColumnWidth(column), null));
    // The largest value is no max mark.
    uint8_t top[16];
    ASSERT_EQ(EncodeNumericValue(column, w.values[4], top), kOk);
    EXPECT_EQ(CompareNumericStored(column, zero, top), -1);
  }
}

TEST(UnsignedKeyColumns, RangeReadsFindTheKeysAboveTheSignedRange) {
  for (const Width& w : kWidths) {
    SCOPED_TRACE(static_cast<int>(w.type));
    FakeRowReader rows;
    NumericKeyColumns columns = NumericColumns({{w.type, 0, 0, true}});
    CMemoryTableMultiNum keys(&columns, &rows);
    testing::KeyTreeHarness h(&keys);
    for (int64_t id = 1; id <= 6; ++id) {
      const ValueCell value = id == 1 ? NullCell() : w.values[id - 2];
      rows.Put(id, {value, BigintCell(id)});
      ASSERT_EQ(h.InsertKey(RowKey({value}, id)), kOk);
    }
    const ValueCell* v = w.values;
    struct Case {
      KeyConditionList list;
      std::vector<int64_t> ids;
    } cases[] = {
        {Condition(kKindGreater, v[2], v[2]), {5, 6}},
        {Condition(kKindGreaterEqual, v[3], v[3]), {5, 6}},
        {Condition(kKindEqual, v[4], v[4]), {6}},
        {Condition(kKindEqual, v[0], v[0]), {2}},
        {Condition(kKindLess, v[3], v[3]), {2, 3, 4}},
        {Condition(kKindLessEqual, v[4], v[4]), {2, 3, 4, 5, 6}},
        {Condition(kKindBetweenOpen, v[0], v[4]), {3, 4, 5}},
        {Condition(kKindBetween, v[3], v[4]), {5, 6}},
        {Condition(kKindGreater, IntCell(-1), IntCell(-1)), {2, 3, 4, 5, 6}},
        {Condition(kKindLess, v[0], v[0]), {}},
        {Condition(kKindIsNull, NullCell(), NullCell()), {1}},
        {Condition(kKindIsNotNull, NullCell(), NullCell()), {2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(static_cast<int>(c.list.items[0].kind));
      for (uint8_t direction : {kScanForward, kScanBackward}) {
        std::vector<int64_t> got;
        ASSERT_EQ(h.RangeRead(c.list, direction, [&](const TableBTreeNode* node, const uint8_t* key) {
          got.push_back(keys.GetKeyDataID(node, key));
        }), kOk);
        if (direction == kScanBackward) std::reverse(got.begin(), got.end());
        EXPECT_EQ(got, c.ids) << (direction == kScanForward ? "forward" : "backward");
      }
    }
  }
}

// Values out of an unsigned column's range are held at its ends, never
// wrapped to the other end.
TEST(UnsignedKeyColumns, OutOfRangeValuesStayAtTheirEnd) {
  for (const Width& w : kWidths) {
    SCOPED_TRACE(static_cast<int>(w.type));
    const NumericKeyColumn column{w.type, 0, 0, true};
    uint8_t low[16];
    uint8_t zero[16];
    uint8_t high[16];
    uint8_t top[16];
    ASSERT_EQ(EncodeNumericValue(column, BigintCell(-5), low), kOk);
    ASSERT_EQ(EncodeNumericValue(column, w.values[0], zero), kOk);
    ASSERT_EQ(EncodeNumericValue(column, DoubleCell(1e30, ValueType::Double), high), kOk);
    ASSERT_EQ(EncodeNumericValue(column, w.values[4], top), kOk);
    EXPECT_EQ(CompareNumericStored(column, low, zero), 0);
    EXPECT_EQ(CompareNumericStored(column, high, top), 0);
  }
}

// The disk key's integer columns take the same encoding and read back the
// same cells.
TEST(UnsignedKeyColumns, DiskKeyRecordsReadBackUnsignedValues) {
  for (const Width& w : kWidths) {
    SCOPED_TRACE(static_cast<int>(w.type));
    DiskKeyColumns columns;
    columns.count = 1;
    columns.columns[0].type = w.type;
    columns.columns[0].is_unsigned = true;
    for (const ValueCell& value : w.values) {
      KeyConditionList list;
      list.count = 1;
      list.items[0].high = value;
      int32_t length = 0;
      ASSERT_EQ(GetKeyRecordLength(columns, list, &length), kOk);
      std::vector<uint8_t> record(static_cast<size_t>(length));
      ASSERT_EQ(BuildKeyRecord(columns, list, record.data(), length), kOk);
      ValueCell back;
      ASSERT_EQ(ReadKeyRecordField(columns, record.data(), 0, back), kOk);
      EXPECT_TRUE(SameCell(back, value));
    }
  }
}

}  // namespace
}  // namespace trelun
