/*
 * Checks the numeric key class from its byte layout up to a whole tree. The early tests pin
 * widths, marks and conversions by building leaf keys and looking at the stored bytes; later ones
 * pass such keys to the comparisons and to the range and scan checks. The recurring theme is that
 * an integer column stores NULL and its smallest value as the same bytes, so reading the value
 * needs the row reader, while ordering does not. A fake reader counts its reads to show when the
 * row was consulted, and the last test inserts thousands of keys and compares a walk with a sort.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/rows/cell_order.h"
#include "core/values/conversions/conversion_dates.h"
#include "core/values/decimal/decimal.h"
#include "server/storage/btree/multi_num_key_class.h"
#include "server/storage/btree/testing/numeric_key_fixture.h"
#include "server/storage/btree/testing/tree_harness.h"

namespace trelun {
namespace {

using testing::FakeRowReader;
using testing::NumericColumns;
using testing::RowKey;

constexpr NumericKeyColumn kInt{ValueType::Int, 0, 0};
constexpr NumericKeyColumn kBigint{ValueType::Bigint, 0, 0};
constexpr NumericKeyColumn kTiny{ValueType::TinyInt, 0, 0};
constexpr NumericKeyColumn kSmall{ValueType::SmallInt, 0, 0};
constexpr NumericKeyColumn kDouble{ValueType::Double, 0, 0};
constexpr NumericKeyColumn kDateTime{ValueType::DateTime, 0, 0};
constexpr NumericKeyColumn kDate{ValueType::Date, 0, 0};
constexpr NumericKeyColumn kTime{ValueType::Time, 0, 0};

NumericKeyColumn Decimal(uint16_t precision) { return {ValueType::Decimal, precision, 0}; }

// Builds a decimal from a whole number of units and a scale: (-12345, 2) has magnitude 12345 and a
// sign flag, and stands for -123.45. The magnitude goes into two limbs, low one first, so it must
// be below the limb base squared, and units must be above INT64_MIN because it is negated.
ValueCell DecimalOf(int64_t units, int8_t scale) {
  ValueCell cell{};
  SetDecimalZero(cell, scale);
  uint64_t magnitude = units < 0 ? static_cast<uint64_t>(-units) : static_cast<uint64_t>(units);
  cell.SetLimb(0, static_cast<uint32_t>(magnitude % kDecimalLimbBase));
  cell.SetLimb(1, static_cast<uint32_t>(magnitude / kDecimalLimbBase));
  // The second limb is counted only when it is not zero, so a small number does not carry a
  // leading zero limb.
  cell.SetLimbCount(magnitude >= kDecimalLimbBase ? 2 : 1);
  cell.sign = units < 0 ? 1 : 0;
  return cell;
}

// Builds a leaf key as an insert would: the values are checked against the column types first,
// then written to a buffer of exactly KeyWidth() bytes. The check is an EXPECT because a function
// that returns a value cannot use ASSERT.
std::vector<uint8_t> Entry(const CMemoryTableMultiNum& keys, const KeyConditionList& list) {
  std::vector<uint8_t> entry(static_cast<size_t>(keys.KeyWidth()));
  EXPECT_EQ(keys.CheckEntryValues(list), kOk);
  keys.BuildLeaveKey(entry.data(), list);
  return entry;
}

TEST(MultiNumKeyClass, LayoutFollowsTheColumnWidths) {
  NumericKeyColumns columns = NumericColumns({kInt});
  CMemoryTableMultiNum keys(&columns, nullptr);
  // The INT takes 4 bytes and the DataID 8. An inner key is 4 bytes longer, and the key area
  // starts at 84, which is the high key at byte 72 plus its 12 bytes.
  EXPECT_EQ(keys.KeyWidth(), 12);
  EXPECT_EQ(keys.GetLeaveKeySize(), 12);
  EXPECT_EQ(keys.GetTrunkKeySize(), 16);
  EXPECT_EQ(keys.GetKeyAreaOffset(kLeafLevel), 84);
  EXPECT_EQ(keys.GetKeyAreaOffset(2), 84);
  // Both estimates equal the block size divided by ten key widths, rounded down: 16384 / 120 gives
  // 136, and with a second INT 16384 / 160 gives 102.
  EXPECT_EQ(keys.EstimateKeyCount(16384), 136);
  NumericKeyColumns wider = NumericColumns({kInt, kInt});
  EXPECT_EQ(CMemoryTableMultiNum(&wider, nullptr).EstimateKeyCount(16384), 102);

  // The pairs sit on the steps of the decimal width: going from 9 to 10 digits moves it from 6 to
  // 10 bytes, and from 18 to 19 digits from 10 to 14. A precision of 255 gets the same 18 bytes as
  // 36.
  struct Case {
    uint16_t precision;
    int32_t width;
  } cases[] = {{2, 3}, {4, 4}, {7, 5}, {9, 6}, {10, 10}, {18, 10}, {19, 14}, {36, 18}, {255, 18}};
  for (const Case& c : cases) EXPECT_EQ(NumericColumnWidth(Decimal(c.precision)), c.width) << c.precision;
  for (NumericKeyColumn column : {kTiny, kSmall, kInt, kDate, kTime, kBigint, kDouble, kDateTime}) {
    EXPECT_EQ(NumericColumns({column, kInt}).width(),
              NumericColumnWidth(column) + 12) << static_cast<int>(column.type);
  }
  NumericKeyColumns text;
  NumericKeyColumn varchar[] = {{ValueType::Varchar, 0, 0}, kBigint};
  // Init gets the whole column list, with the BIGINT written out, and must refuse it because of
  // the text column.
  EXPECT_FALSE(text.Init(varchar, 2));
}

TEST(MultiNumKeyClass, InitNodeWritesEveryColumnsMaxMark) {
  NumericKeyColumns columns = NumericColumns({kSmall, kDouble});
  CMemoryTableMultiNum keys(&columns, nullptr);
  // Aligned because the bytes are used as a node structure, and zeroed so that the marks found
  // below can only come from InitNode.
  alignas(8) uint8_t block[512] = {};
  TableBTreeNode* node = AsNode(block);
  node->BlockSize = sizeof block;
  keys.InitNode(node, static_cast<uint16_t>(keys.GetLeaveKeySize()), keys.GetKeyAreaOffset(kLeafLevel), kLeafLevel);
  int16_t small;
  uint64_t bits;
  // The high key starts at byte 72, with the SMALLINT in two bytes and the DOUBLE right after it
  // at 74. That offset is not aligned for a double, so the values are copied out and not read
  // through a pointer.
  std::memcpy(&small, block + 72, 2);
  std::memcpy(&bits, block + 74, 8);
  EXPECT_EQ(small, 0x7FFF);
  // The bit pattern of the largest finite double.
  EXPECT_EQ(bits, UINT64_C(0x7FEFFFFFFFFFFFFF));
  EXPECT_TRUE(keys.IsMaxKey(node->HighKey()));
  // A key of the largest values with a real DataID is an ordinary key.
  std::vector<uint8_t> largest = Entry(keys, RowKey({IntCell(INT16_MAX), DoubleCell(1.7976931348623157e308, ValueType::Double)}, 5));
  EXPECT_FALSE(keys.IsMaxKey(largest.data()));
}

TEST(MultiNumKeyClass, EveryTypeReadsBackAsWritten) {
  DateParts date{17, 12, 2026};
  TimeParts time{5, 4, 3, 0};
  struct Group {
    std::vector<NumericKeyColumn> columns;
    std::vector<ValueCell> values;
    int32_t width;
  } groups[] = {
      {{kTiny, kSmall, kInt, kBigint, Decimal(10)},
       {IntCell(-7), IntCell(300), IntCell(-5), BigintCell(INT64_C(1) << 40), DecimalOf(-12345, 2)},
       1 + 2 + 4 + 8 + 10 + 8},
      {{kDouble, kDateTime, kDate, kTime, Decimal(2)},
       {DoubleCell(-2.5, ValueType::Double), DoubleCell(46000.25, ValueType::DateTime), DateCell(date),
        TimeCell(time), DecimalOf(-99, 0)},
       8 + 8 + 4 + 4 + 3 + 8},
  };
  for (const Group& g : groups) {
    FakeRowReader rows;
    // The columns are listed by index, so every group must have exactly five.
    NumericKeyColumns columns = NumericColumns({g.columns[0], g.columns[1], g.columns[2], g.columns[3], g.columns[4]});
    CMemoryTableMultiNum keys(&columns, &rows);
    ASSERT_EQ(columns.width(), g.width);
    KeyConditionList list = RowKey({g.values[0], g.values[1], g.values[2], g.values[3], g.values[4]}, 99);
    std::vector<uint8_t> key = Entry(keys, list);
    for (int32_t i = 0; i < 5; ++i) {
      ValueCell got;
      ASSERT_EQ(keys.GetValueFromKeyPtr(nullptr, key.data(), kLeafLevel, i, got), kOk);
      EXPECT_EQ(CompareCellOrder(got, g.values[static_cast<size_t>(i)]), 0) << "column " << i;
    }
    // None of these values shares its bytes with NULL, so the key alone must be enough to read
    // them.
    EXPECT_EQ(rows.reads, 0);
    EXPECT_EQ(keys.GetKeyDataID(nullptr, key.data()), 99);
    ValueCell untouched = IntCell(1);
    // Columns 0 to 4 are the values and 5 is the DataID, so 6 is the first one past the end. The
    // call returns 1 and must leave the caller's cell as it was.
    EXPECT_EQ(keys.GetValueFromKeyPtr(nullptr, key.data(), kLeafLevel, 6, untouched), 1);
    EXPECT_EQ(untouched.Int(), 1);
  }
}

// The NULL and max marks are recognised from the stored bytes of every
// column type, and a value one step inside the range from either is not a
// mark: a key taken for the max mark ends a compare early, one taken for
// NULL reads the row.
TEST(MultiNumKeyClass, MarksAreRecognisedForEveryTypeAndTheirNeighboursAreNot) {
  for (NumericKeyColumn column : {kTiny, kSmall, kInt, kDate, kTime, kBigint, kDouble, kDateTime, Decimal(2),
                                  Decimal(10), Decimal(36)}) {
    const size_t width = static_cast<size_t>(NumericColumnWidth(column));
    uint8_t null_mark[32] = {};
    uint8_t max_mark[32] = {};
    WriteNumericNull(column, null_mark);
    WriteNumericMax(column, max_mark);
    EXPECT_TRUE(IsNumericNull(column, null_mark)) << static_cast<int>(column.type);
    EXPECT_FALSE(IsNumericMax(column, null_mark)) << static_cast<int>(column.type);
    EXPECT_TRUE(IsNumericMax(column, max_mark)) << static_cast<int>(column.type);
    EXPECT_FALSE(IsNumericNull(column, max_mark)) << static_cast<int>(column.type);
    // The last byte of the little-endian fixed widths is the top one; a
    // change in the first byte is a neighbour for every encoding.
    for (uint8_t* mark : {null_mark, max_mark}) {
      uint8_t near[32];
      std::memcpy(near, mark, width);
      // Flips the lowest bit of the stored value. For a SMALLINT the max mark 32767 becomes 32766
      // and the NULL pattern -32768 becomes -32767, both ordinary values.
      near[0] ^= 1;
      EXPECT_FALSE(IsNumericNull(column, near)) << static_cast<int>(column.type);
      EXPECT_FALSE(IsNumericMax(column, near)) << static_cast<int>(column.type);
    }
    uint8_t zero[32] = {};
    if (column.type != ValueType::Decimal) {
      EXPECT_FALSE(IsNumericNull(column, zero)) << static_cast<int>(column.type);
      EXPECT_FALSE(IsNumericMax(column, zero)) << static_cast<int>(column.type);
    }
  }
}

// The INT bound of a key lookup against stored INT keys orders as the
// numbers do, the keys at the ends of the range (the NULL pattern is the
// smallest INT) included, and agrees with a BIGINT bound of the same value.
TEST(MultiNumKeyClass, IntBoundsOrderAgainstStoredIntKeysAsNumbers) {
  FakeRowReader rows;
  NumericKeyColumns columns = NumericColumns({kInt});
  CMemoryTableMultiNum keys(&columns, &rows);
  const int32_t stored[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1};
  const int32_t bounds[] = {INT32_MIN, -2, -1, 0, 1, 2, INT32_MAX - 1, INT32_MAX};
  for (int32_t key_value : stored) {
    std::vector<uint8_t> key(static_cast<size_t>(keys.KeyWidth()));
    // The key is put together by hand, the INT at byte 0 and the DataID at byte 4, so the
    // comparison is tested on known bytes and does not depend on the code that builds keys.
    std::memcpy(key.data(), &key_value, sizeof key_value);
    const int64_t id = 5;
    std::memcpy(key.data() + 4, &id, sizeof id);
    for (int32_t bound : bounds) {
      // The sign is that of the bound against the key: a bound of -2 against a stored -1 gives -1.
      const int32_t expected = bound < key_value ? -1 : (bound > key_value ? 1 : 0);
      for (const ValueCell& cell : {IntCell(bound), BigintCell(bound)}) {
        KeyConditionList list{};
        list.count = 1;
        list.items[0].kind = kKindEqual;
        list.items[0].low = cell;
        list.items[0].high = cell;
        int32_t bound_end = 0;
        // No expected result is 9, so a call that returns kOk without setting the result fails the
        // test.
        int32_t result = 9;
        ASSERT_EQ(keys.Compare(list, key.data(), kSearchModeLower, kLeafLevel, 0, &bound_end, &result), kOk);
        EXPECT_EQ(result, expected) << key_value << " against " << bound << " as " << static_cast<int>(cell.type);
      }
    }
  }
}

TEST(MultiNumKeyClass, ConvertsCellsToTheColumnType) {
  NumericKeyColumns columns = NumericColumns({kDate, kInt});
  CMemoryTableMultiNum keys(&columns, nullptr);
  DateParts date{1, 3, 2024};
  double day = DayNumberOfDate(date) + 0.75;  // the time of day is dropped
  std::vector<uint8_t> key = Entry(keys, RowKey({DoubleCell(day, ValueType::DateTime), IntCell(42)}, 5));
  DateParts stored;
  // A DATE is stored as its parts in 4 bytes, so the INT begins at byte 4. The DATETIME of 1 March
  // 2024 at 18:00 must leave just the day.
  std::memcpy(&stored, key.data(), 4);
  EXPECT_EQ(stored.year, 2024);
  EXPECT_EQ(stored.month, 3);
  EXPECT_EQ(stored.day, 1);
  int32_t next;
  std::memcpy(&next, key.data() + 4, 4);
  EXPECT_EQ(next, 42);

  NumericKeyColumns doubles = NumericColumns({kDouble});
  CMemoryTableMultiNum double_keys(&doubles, nullptr);
  struct Case {
    ValueCell value;
    double stored;
  } cases[] = {{IntCell(-3), -3.0}, {BigintCell(INT64_C(1) << 50), 1125899906842624.0},
               {DoubleCell(-0.0, ValueType::Double), 0.0}, {DateCell(date), DayNumberOfDate(date)}};
  for (const Case& c : cases) {
    std::vector<uint8_t> k = Entry(double_keys, RowKey({c.value}, 1));
    uint64_t bits;
    uint64_t expected;
    // Compared as bits because -0.0 == 0.0 holds for doubles: a negative zero left in the key
    // would pass an ordinary comparison.
    std::memcpy(&bits, k.data(), 8);
    std::memcpy(&expected, &c.stored, 8);
    EXPECT_EQ(bits, expected);
  }
}

TEST(MultiNumKeyClass, AValueTheColumnCannotTakeIsRefusedBeforeTheTreeChanges) {
  NumericKeyColumns columns = NumericColumns({kInt});
  CMemoryTableMultiNum keys(&columns, nullptr);
  const char text[] = "12";
  // An INT column takes neither text, even if it spells a number, nor a decimal. The checks after
  // the loop show the refusal also works the other way, for an INT in a decimal column and a
  // DOUBLE in a TIME column.
  const ValueCell refused[] = {BytesCell(ValueType::Varchar, text, 2), DecimalOf(5, 0)};
  for (const ValueCell& value : refused) EXPECT_EQ(keys.CheckEntryValues(RowKey({value}, 1)), kInvalidDataType);
  NumericKeyColumns decimals = NumericColumns({Decimal(5)});
  EXPECT_EQ(CMemoryTableMultiNum(&decimals, nullptr).CheckEntryValues(RowKey({IntCell(3)}, 1)), kInvalidDataType);
  NumericKeyColumns times = NumericColumns({kTime});
  EXPECT_EQ(CMemoryTableMultiNum(&times, nullptr).CheckEntryValues(RowKey({DoubleCell(1.5, ValueType::Double)}, 1)),
            kInvalidDataType);

  testing::KeyTreeHarness h(&keys);
  ASSERT_EQ(h.InsertKey(RowKey({IntCell(1)}, 1)), kOk);
  // The refusal has to come before any change to the tree, so the walk below must still find one
  // key.
  EXPECT_EQ(h.InsertKey(RowKey({refused[0]}, 2)), kInvalidDataType);
  int32_t live = 0;
  ASSERT_EQ(h.ForEachLiveKey([&live](const TableBTreeNode*, const uint8_t*) { ++live; }), kOk);
  EXPECT_EQ(live, 1);
}

TEST(MultiNumKeyClass, CompareLeaveKeyPtrLeavesTheDataIdOutInValueModes) {
  NumericKeyColumns columns = NumericColumns({kInt});
  CMemoryTableMultiNum keys(&columns, nullptr);
  std::vector<uint8_t> a = Entry(keys, RowKey({IntCell(5)}, 1));
  std::vector<uint8_t> b = Entry(keys, RowKey({IntCell(5)}, 2));
  std::vector<uint8_t> null = Entry(keys, RowKey({NullCell()}, 3));
  EXPECT_EQ(keys.CompareLeaveKeyPtr(a.data(), b.data(), kCompareValuesOnly), 0);
  EXPECT_EQ(keys.CompareLeaveKeyPtr(a.data(), b.data(), kCompareValuesOnlyAlt), 0);
  // Mode 0 goes on to the DataID when the values tie, so 1 against 2 gives -1. The next call
  // leaves the mode out and also gets a DataID order, which shows that the default counts it.
  EXPECT_EQ(keys.CompareLeaveKeyPtr(a.data(), b.data(), 0), -1);
  EXPECT_EQ(keys.CompareLeaveKeyPtr(b.data(), a.data()), 1);
  EXPECT_EQ(keys.CompareLeaveKeyPtr(null.data(), a.data(), kCompareValuesOnly), -1);
}

// NULL below every value, in every encoding, through both comparisons.
TEST(MultiNumKeyClass, NullOrdersBelowEveryValue) {
  struct Case {
    NumericKeyColumn column;
    // For the integer types this is one above the type's smallest value, such as -127 for TINYINT,
    // because the smallest itself has the same bytes as NULL and would compare equal.
    ValueCell lowest;
  } cases[] = {{kTiny, IntCell(-127)}, {kSmall, IntCell(-32767)}, {kInt, IntCell(-2147483647)},
               {kBigint, BigintCell(INT64_MIN + 1)}, {kDouble, DoubleCell(-1e300, ValueType::Double)},
               {kDateTime, DoubleCell(-5.0, ValueType::DateTime)}, {Decimal(10), DecimalOf(-99999999, 0)},
               {Decimal(2), DecimalOf(-99, 0)}};
  for (const Case& c : cases) {
    NumericKeyColumns columns = NumericColumns({c.column});
    CMemoryTableMultiNum keys(&columns, nullptr);
    std::vector<uint8_t> null = Entry(keys, RowKey({NullCell()}, 1));
    std::vector<uint8_t> value = Entry(keys, RowKey({c.lowest}, 1));
    SCOPED_TRACE(static_cast<int>(c.column.type));
    EXPECT_EQ(keys.CompareLeaveKeyPtr(null.data(), value.data(), kCompareValuesOnly), -1);
    EXPECT_EQ(keys.CompareLeaveKeyPtr(null.data(), null.data(), kCompareValuesOnly), 0);
    KeyConditionList search = RowKey({NullCell()}, 1);
    int32_t bound_end = 0;
    int32_t sign = 0;
    // The sign is that of the search key against the stored key, so a NULL search gives -1 here
    // and the swapped roles further down give 1.
    ASSERT_EQ(keys.Compare(search, value.data(), kSearchModeLower, kLeafLevel, 0, &bound_end, &sign), kOk);
    EXPECT_EQ(sign, -1);
    ASSERT_EQ(keys.Compare(search, null.data(), kSearchModeLower, kLeafLevel, 0, &bound_end, &sign), kOk);
    EXPECT_EQ(sign, 0);
    // Value and DataID both tie in this comparison, and bound_end comes back as 1.
    EXPECT_EQ(bound_end, 1);
    search = RowKey({c.lowest}, 1);
    ASSERT_EQ(keys.Compare(search, null.data(), kSearchModeLower, kLeafLevel, 0, &bound_end, &sign), kOk);
    EXPECT_EQ(sign, 1);
  }
}

// The bytes of an integer column's smallest value are its NULL pattern:
// whatever reads the value out reads the row; −0.0 is stored as +0.0, so
// the double pattern is NULL alone.
TEST(MultiNumKeyClass, NullPatternReadsTheRowWhereTheBytesCannotTell) {
  struct Case {
    NumericKeyColumn column;
    ValueCell value;
    bool reads_row;
  } cases[] = {
      {kTiny, IntCell(-128), true},      {kTiny, NullCell(), true},
      {kSmall, IntCell(-32768), true},   {kSmall, NullCell(), true},
      {kInt, IntCell(INT32_MIN), true},  {kInt, NullCell(), true},
      {kBigint, BigintCell(INT64_MIN), true}, {kBigint, NullCell(), true},
      {kDouble, DoubleCell(-0.0, ValueType::Double), false}, {kDouble, NullCell(), false},
      {kDateTime, DoubleCell(-0.0, ValueType::DateTime), false}, {kInt, IntCell(-3), false},
      {Decimal(10), NullCell(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.column.type) << " null " << (c.value.type == ValueType::Null));
    FakeRowReader rows;
    // The row holds the same value as the key, so what the reader returns settles whether the
    // pattern means NULL or the smallest value.
    rows.Put(7, {c.value, BigintCell(7)});
    NumericKeyColumns columns = NumericColumns({c.column});
    CMemoryTableMultiNum keys(&columns, &rows);
    std::vector<uint8_t> key = Entry(keys, RowKey({c.value}, 7));
    ValueCell got;
    ASSERT_EQ(keys.GetValueFromKeyPtr(nullptr, key.data(), kLeafLevel, 0, got), kOk);
    // One read for an integer pattern and none otherwise. A NULL in a DOUBLE or DECIMAL column is
    // known from the bytes alone.
    EXPECT_EQ(rows.reads, c.reads_row ? 1 : 0);
    EXPECT_EQ(got.type == ValueType::Null, c.value.type == ValueType::Null);
    EXPECT_EQ(CompareCellOrder(got, c.value), 0);

    // IS NULL and = smallest value both hold exactly on the right row, and
    // a failure there never ends the scan.
    for (uint8_t kind : {kKindIsNull, kKindIsNotNull, kKindEqual, kKindGreaterEqual}) {
      KeyConditionList list;
      list.count = 1;
      list.items[0].kind = kind;
      // A NULL key is tested against 0, which it must fail for both = and >=. Any other value is
      // tested against itself, so both must hold.
      list.items[0].low = c.value.type == ValueType::Null ? IntCell(0) : c.value;
      list.items[0].high = list.items[0].low;
      bool go_on = false;
      bool match = false;
      // The count starts again for each kind, so the check below covers a single CheckRangeKey
      // call, which may read the row no more than once.
      rows.reads = 0;
      ASSERT_EQ(keys.CheckRangeKey(list, nullptr, key.data(), 0, &go_on, &match), kOk);
      bool is_null = c.value.type == ValueType::Null;
      bool expected = kind == kKindIsNull ? is_null : !is_null;
      if (kind == kKindEqual && !is_null) expected = CompareCellOrder(c.value, list.items[0].low) == 0;
      EXPECT_EQ(match, expected) << static_cast<int>(kind);
      EXPECT_EQ(rows.reads, c.reads_row ? 1 : 0);
      // Pattern keys of NULL rows and of smallest-value rows are mixed by DataID, so a mismatch
      // says nothing about the next key and the scan must continue.
      if (c.reads_row || is_null) {
        EXPECT_TRUE(go_on);
      }
    }
  }
}

// A row filter that passes the rows of even DataIDs and counts its asks.
class EvenRows final : public KeyRowFilter {
 public:
  int32_t RowMatches(int64_t data_id, bool* match) const override {
    ++asked;
    *match = data_id % 2 == 0;
    return kOk;
  }
  // Mutable because RowMatches is const; the test resets it before each case.
  mutable int32_t asked = 0;
};

TEST(MultiNumKeyClass, CheckScanKeyTestsTheKeyThenTheRowFilter) {
  FakeRowReader rows;
  rows.Put(1, {NullCell(), BigintCell(1)});
  rows.Put(2, {IntCell(INT32_MIN), BigintCell(2)});
  rows.Put(3, {IntCell(5), BigintCell(3)});
  rows.Put(4, {IntCell(5), BigintCell(4)});
  NumericKeyColumns columns = NumericColumns({kInt});
  CMemoryTableMultiNum keys(&columns, &rows);
  // Uses the value for both bounds, so one helper serves one-sided kinds and equality alike.
  auto condition = [](uint8_t kind, ValueCell value) {
    KeyConditionList list;
    list.count = 1;
    list.items[0].kind = kind;
    list.items[0].low = value;
    list.items[0].high = value;
    return list;
  };
  EvenRows filter;
  struct Case {
    KeyConditionList list;
    ValueCell value;
    int64_t id;
    bool index_only;
    const KeyRowFilter* filter;
    int32_t code;
    bool match;
    bool go_on;
    int32_t filter_asks;
  } cases[] = {
      // The NULL pattern: the row tells NULL from the smallest INT.
      {condition(kKindIsNull, NullCell()), NullCell(), 1, true, nullptr, kOk, true, true, 0},
      {condition(kKindIsNull, NullCell()), IntCell(INT32_MIN), 2, true, nullptr, kOk, false, true, 0},
      {condition(kKindEqual, IntCell(INT32_MIN)), IntCell(INT32_MIN), 2, true, nullptr, kOk, true, true, 0},
      // A failing key ends the scan within the last position; the filter
      // is not asked.
      {condition(kKindLess, IntCell(3)), IntCell(5), 3, false, &filter, kOk, false, false, 0},
      // A passing key: the row filter decides, unless the scan reads the
      // index alone; a scan that reads rows without a filter is refused.
      {condition(kKindEqual, IntCell(5)), IntCell(5), 3, false, &filter, kOk, false, true, 1},
      {condition(kKindEqual, IntCell(5)), IntCell(5), 4, false, &filter, kOk, true, true, 1},
      {condition(kKindEqual, IntCell(5)), IntCell(5), 3, true, &filter, kOk, true, true, 0},
      {condition(kKindEqual, IntCell(5)), IntCell(5), 3, false, nullptr, kNullArgument, true, true, 0},
  };
  // The key condition is tested first and the filter is asked only about keys that pass it. A row
  // the filter turns down (id 3) leaves go_on true, since the next DataID with the same value may
  // pass. In the last case the key test has already set match and go_on to true when the absent
  // filter is reported.
  for (const Case& c : cases) {
    std::vector<uint8_t> key = Entry(keys, RowKey({c.value}, c.id));
    KeyScanState scan;
    scan.list = &c.list;
    scan.index_only = c.index_only;
    scan.filter = c.filter;
    filter.asked = 0;
    bool go_on = false;
    bool match = false;
    EXPECT_EQ(keys.CheckScanKey(scan, nullptr, key.data(), 0, &go_on, &match), c.code) << c.id;
    EXPECT_EQ(match, c.match) << c.id << " kind " << int(c.list.items[0].kind);
    EXPECT_EQ(go_on, c.go_on) << c.id << " kind " << int(c.list.items[0].kind);
    EXPECT_EQ(filter.asked, c.filter_asks) << c.id;
    EXPECT_EQ(keys.CheckKeyTimestamp(nullptr, 0, c.id), kOk);
  }
}

TEST(MultiNumKeyClass, WithoutRowsTheIntegerPatternIsAnError) {
  NumericKeyColumns columns = NumericColumns({kInt});
  CMemoryTableMultiNum keys(&columns, nullptr);
  // A key can be built and stored without a reader; only taking its value out needs the row.
  std::vector<uint8_t> key = Entry(keys, RowKey({NullCell()}, 7));
  ValueCell got;
  EXPECT_EQ(keys.GetValueFromKeyPtr(nullptr, key.data(), kLeafLevel, 0, got), kNullArgument);
  KeyConditionList list = RowKey({IntCell(1)}, 7);
  // RowKey also adds the DataID as an item, so the count is cut to leave the condition on the
  // column alone.
  list.count = 1;
  bool go_on = true;
  bool match = true;
  // The condition is = 1, which neither NULL nor INT32_MIN could meet, yet the error is still
  // returned: without the row the key's value is unknown, and that must not look like a plain
  // mismatch.
  EXPECT_EQ(keys.CheckRangeKey(list, nullptr, key.data(), 0, &go_on, &match), kNullArgument);
}

// A pattern key whose row the reader does not see (another transaction's
// insert, a row deleted for it) or sees with a value the pattern cannot
// stand for (its key changed after the reader's snapshot) names no row of
// the reader's: reading its value says so, and it passes no condition yet
// ends no scan, instead of failing the scan.
TEST(MultiNumKeyClass, APatternKeyOfARowTheReaderDoesNotSeeMatchesNothing) {
  FakeRowReader rows;
  // Row 7 is left out, so the reader cannot see it, and row 8 holds 5, a value the pattern bytes
  // never stand for. Both ids must behave the same.
  rows.Put(8, {IntCell(5), BigintCell(8)});
  NumericKeyColumns columns = NumericColumns({kInt});
  CMemoryTableMultiNum keys(&columns, &rows);
  for (int64_t id : {7, 8}) {
    SCOPED_TRACE(id);
    std::vector<uint8_t> key = Entry(keys, RowKey({IntCell(INT32_MIN)}, id));
    ValueCell got;
    EXPECT_EQ(keys.GetValueFromKeyPtr(nullptr, key.data(), kLeafLevel, 0, got), kNoRowFound);
    for (uint8_t kind : {kKindIsNull, kKindIsNotNull, kKindEqual, kKindLess}) {
      KeyConditionList list;
      list.count = 1;
      list.items[0].kind = kind;
      // The bounds are chosen so that a key taken at its face value of INT32_MIN would pass =, <
      // and IS NOT NULL, while one taken as NULL would pass IS NULL. Either mistake therefore
      // shows up as a match.
      list.items[0].low = kind == kKindLess ? IntCell(0) : IntCell(INT32_MIN);
      list.items[0].high = list.items[0].low;
      // Both flags start at the opposite of what is expected, so a call that does not set them
      // fails.
      bool go_on = false;
      bool match = true;
      ASSERT_EQ(keys.CheckRangeKey(list, nullptr, key.data(), 0, &go_on, &match), kOk);
      EXPECT_FALSE(match) << static_cast<int>(kind);
      EXPECT_TRUE(go_on) << static_cast<int>(kind);
    }
  }
}

TEST(MultiNumKeyClass, CheckRangeKeyEndsTheScanOnlyWithinTheLastPosition) {
  NumericKeyColumns columns = NumericColumns({kInt, kInt});
  CMemoryTableMultiNum keys(&columns, nullptr);
  std::vector<uint8_t> key = Entry(keys, RowKey({IntCell(5), IntCell(9)}, 1));
  // The key (5, 9) meets a = 5 but fails b < 3, so the failure is at position 1.
  KeyConditionList list = RowKey({IntCell(5), IntCell(3)}, 0);
  list.count = 2;
  list.items[1].kind = kKindLess;
  for (int32_t last_position : {0, 1}) {
    bool go_on = true;
    bool match = true;
    ASSERT_EQ(keys.CheckRangeKey(list, nullptr, key.data(), last_position, &go_on, &match), kOk);
    EXPECT_FALSE(match);
    // With last position 1 the keys are ordered by b among equal a, so after 9 no later key can be
    // below 3 and the scan ends. With last position 0 the failure lies beyond it and the scan goes
    // on.
    EXPECT_EQ(go_on, last_position < 1);
  }
  // A LIKE prefix has no meaning on a numeric column, and the check reports it as an error instead
  // of treating it as a mismatch.
  list.items[1].kind = kKindLikePrefix;
  bool go_on = true;
  bool match = true;
  EXPECT_EQ(keys.CheckRangeKey(list, nullptr, key.data(), 1, &go_on, &match), kInvalidOperator);
}

// The tree run on the class: keys come back in the order a sort gives,
// the smallest values beside the NULLs, and every point lookup finds its key.
TEST(MultiNumKeyClass, TreeKeepsKeysInValueOrder) {
  FakeRowReader rows;
  NumericKeyColumns columns = NumericColumns({kInt});
  CMemoryTableMultiNum keys(&columns, &rows);
  testing::KeyTreeHarness h(&keys);
  std::vector<std::pair<int64_t, int64_t>> expected;  // (value or NULL as INT64_MIN, DataID)
  for (int64_t id = 1; id <= 5000; ++id) {
    // Spreads the values over -500..500 in a scattered order; id 1 gives 7919 % 1001 - 500 = 412.
    // Each value comes back every 1001 ids, about five times in all, so the DataID has to order
    // the repeats.
    int32_t value = static_cast<int32_t>((id * 7919) % 1001) - 500;
    ValueCell cell = IntCell(value);
    // No id up to 5000 is divisible by two of 97, 89 and 83, since their smallest product is 7387,
    // so these three lines never override one another.
    if (id % 97 == 0) cell = NullCell();
    if (id % 89 == 0) cell = IntCell(INT32_MIN);
    if (id % 83 == 0) cell = IntCell(INT32_MAX);
    rows.Put(id, {cell, BigintCell(id)});
    ASSERT_EQ(h.InsertKey(RowKey({cell}, id)), kOk);
    int64_t order = cell.type == ValueType::Null ? INT64_MIN : cell.Int();
    // NULL and the smallest INT share their place; the DataID orders them.
    if (cell.type != ValueType::Null && cell.Int() == INT32_MIN) order = INT64_MIN;
    expected.push_back({order, id});
  }
  // Pairs sort by value and then by DataID, which is the order the index must keep.
  std::sort(expected.begin(), expected.end());
  ASSERT_GE(h.RootLevel(), 2);
  std::vector<std::pair<int64_t, int64_t>> walked;
  ASSERT_EQ(h.ForEachLiveKey([&](const TableBTreeNode* node, const uint8_t* key) {
    ValueCell raw;
    // Decodes the bytes without the row, so every pattern key comes out as NULL, including those
    // written from INT32_MIN. The expected list gives both the same place for that reason.
    DecodeNumericValue(columns.column(0), key, raw);
    walked.push_back({raw.type == ValueType::Null ? INT64_MIN : raw.Int(), keys.GetKeyDataID(node, key)});
  }), kOk);
  EXPECT_EQ(walked, expected);
  // Ids 97, 89 and 83 hold NULL, INT32_MIN and INT32_MAX, while 1 and 4999 hold ordinary values.
  for (int64_t id : {1, 97, 89, 83, 4999}) {
    ValueCell cell;
    ASSERT_EQ(rows.ReadRowColumn(id, 0, cell), kOk);
    bool found = false;
    ASSERT_EQ(h.FindKey(RowKey({cell}, id), &found), kOk);
    EXPECT_TRUE(found) << id;
  }
  // The inserts, the walk and the lookups must all have released their pages by now.
  EXPECT_EQ(h.file.PinsHeld(), 0);
}

}  // namespace
}  // namespace trelun
