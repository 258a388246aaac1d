// CAccessPlan on bound statements: which access it chooses, the key ranges
// it derives from conditions, and the records it writes.
#include <string>
#include <vector>

#include "core/session/query_records.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/optimizer/build_statistics.h"
#include "server/sql/tests/optimizer/access_plan_fixture.h"

namespace trelun::testing {
namespace {

constexpr uint8_t kColumnA = 1;
constexpr uint8_t kColumnB = 2;
constexpr uint8_t kColumnC = 3;
constexpr uint8_t kColumnName = 2;  // of table k

class AccessPlanTest : public AccessPlanFixture {
 protected:
  // A statement over t with KEY iab (a, b), and the index records it gets:
  // how many, and each one's key parts and direction.
  struct DirectionCase {
    const char* sql;
    size_t records;
    uint8_t parts;
    uint8_t flags;  // kAccessScanBackward or 0
  };
  void ExpectDirections(const std::vector<DirectionCase>& cases) {
    SetRows(kTableT, &rows_);
    AddIndex(kTableT, "iab", {kColumnA, kColumnB}, kMultiColumnKey);
    for (const DirectionCase& c : cases) {
      SCOPED_TRACE(c.sql);
      const PlanOutcome plan = Plan(c.sql);
      ASSERT_EQ(plan.code, 0);
      ASSERT_EQ(plan.records.size(), c.records);
      for (const auto& record : plan.records) {
        EXPECT_EQ(record.head.part_count, c.parts);
        EXPECT_EQ(record.head.scan_flags & kAccessScanBackward, c.flags);
      }
    }
  }

  uint64_t rows_ = 1000;
};

TEST_F(AccessPlanTest, UniqueEqualityReadsOneRowThroughOnePart) {
  SetRows(kTableT, &rows_);
  AddIndex(kTableT, "pk", {kColumnA}, kIntegerKey, 1);
  const PlanOutcome plan = Plan("SELECT * FROM t WHERE a = 5");
  ASSERT_EQ(plan.code, 0);
  ASSERT_EQ(plan.records.size(), 1u);
  EXPECT_EQ(plan.rows, 1);
  EXPECT_EQ(plan.records[0].head.estimated_rows, 1);
  ASSERT_EQ(plan.records[0].parts.size(), 1u);
  EXPECT_EQ(plan.records[0].parts[0].code, 20);
  EXPECT_EQ(plan.records[0].parts[0].column, kColumnA);
  EXPECT_EQ(IntOf(plan.records[0].parts[0].low), 5);
  EXPECT_EQ(plan.consumed.size(), 1u);
}

TEST_F(AccessPlanTest, WholeIndexScansAndTableScans) {
  struct Case {
    const char* sql;
    bool covering_index;
    bool row_counter;
    size_t records;
    uint8_t covering;
    double rows;
  };
  const Case cases[] = {
      {"SELECT a FROM t", true, true, 1, 1, 1000},
      {"SELECT COUNT(*) FROM t", true, true, 1, 1, 1000},
      {"SELECT a, c FROM t", true, true, 0, 0, 1000},  // c is no key column
      {"SELECT * FROM t", false, false, 0, 0, 10000},  // no row counter: 10,000 rows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ClearIndexes(kTableT);
    if (c.covering_index) AddIndex(kTableT, "ia", {kColumnA, kColumnB});
    SetRows(kTableT, c.row_counter ? &rows_ : nullptr);
    const PlanOutcome plan = Plan(c.sql);
    ASSERT_EQ(plan.code, 0);
    ASSERT_EQ(plan.records.size(), c.records);
    EXPECT_EQ(plan.rows, c.rows);
    if (c.records == 0) continue;
    EXPECT_EQ(plan.records[0].head.part_count, 0);
    EXPECT_EQ(plan.records[0].head.covering, c.covering);
  }
}

TEST_F(AccessPlanTest, OrderedScansServeOneDirection) {
  struct Case {
    const char* sql;
    size_t records;
    int64_t rows;
    uint8_t flags;
  };
  const Case cases[] = {
      {"SELECT * FROM t ORDER BY a LIMIT 10", 1, 10, 0},
      {"SELECT * FROM t ORDER BY a DESC LIMIT 10", 1, 10, kAccessScanBackward},
      {"SELECT * FROM t ORDER BY a, b DESC LIMIT 10", 0, 0, 0},
      {"SELECT * FROM t ORDER BY b LIMIT 10", 0, 0, 0},
      {"SELECT * FROM t ORDER BY a, b, a, b, a, b, a, b, a LIMIT 10", 0, 0, 0},  // 9 items
  };
  SetRows(kTableT, &rows_);
  AddIndex(kTableT, "iab", {kColumnA, kColumnB, kColumnA, kColumnB, kColumnA, kColumnB, kColumnA, kColumnB},
           kMultiColumnKey);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const PlanOutcome plan = Plan(c.sql);
    ASSERT_EQ(plan.code, 0);
    ASSERT_EQ(plan.records.size(), c.records);
    if (c.records == 0) continue;
    EXPECT_EQ(plan.records[0].head.estimated_rows, c.rows);
    EXPECT_EQ(plan.records[0].head.part_count, 0);
    EXPECT_EQ(plan.records[0].head.scan_flags, c.flags);
  }
}

// MIN or MAX of one column reads from one end of an index: a whole index
// led by the column without a condition, or the condition's range when
// every key column before it is bound by an equality. Anything else keeps
// the plan it had (no record: the table is read).
TEST_F(AccessPlanTest, BoundaryScansReadMinAndMaxFromOneEnd) {
  ExpectDirections({
      {"SELECT MAX(a) FROM t", 1, 0, kAccessScanBackward},
      {"SELECT MIN(a) FROM t", 1, 0, 0},
      {"SELECT MAX(a), MAX(a) FROM t", 1, 0, kAccessScanBackward},
      {"SELECT MAX(b) FROM t WHERE a = 3", 1, 1, kAccessScanBackward},
      {"SELECT MIN(b) FROM t WHERE a = 3 AND b > 7", 1, 2, 0},
      {"SELECT MAX(b) FROM t WHERE a = 3 AND b < 7", 1, 2, kAccessScanBackward},
      {"SELECT MAX(a) FROM t WHERE a < 100", 1, 1, kAccessScanBackward},
      // Both ends (the start first, then the end), and the calls inside
      // expressions of constants.
      {"SELECT MIN(a), MAX(a) FROM t", 1, 0, 0},
      {"SELECT MAX(a) - MIN(a) FROM t WHERE a < 100", 1, 1, 0},
      {"SELECT MAX(a) + 1 FROM t", 1, 0, kAccessScanBackward},
      {"SELECT IFNULL(MAX(a), 0) * 2, 7 FROM t", 1, 0, kAccessScanBackward},
      // An IN list on the first key column: one record per member, each
      // read from its end.
      {"SELECT MAX(b) FROM t WHERE a IN (3, 4)", 2, 1, kAccessScanBackward},
      {"SELECT MIN(b), MAX(b) FROM t WHERE a IN (3, 4) AND b > 2", 2, 2, 0},
      // Not one end of the range: the range as the condition gives it.
      {"SELECT MAX(b) FROM t WHERE a > 3", 1, 1, 0},
      // Nothing to read from one end: the index only as a covering scan
      // from its start (which the planner of a block leaves out without a
      // condition), or the table.
      {"SELECT MAX(b) FROM t", 0, 0, 0},
      {"SELECT MAX(a), MAX(b) FROM t", 1, 0, 0},
      {"SELECT MAX(a) + c FROM t", 0, 0, 0},
      {"SELECT MAX(a), COUNT(*) FROM t", 1, 0, 0},
      {"SELECT MAX(a) FROM t WHERE c = 1", 0, 0, 0},
      {"SELECT MAX(c) FROM t WHERE a = 3", 1, 1, 0},
  });
}

// ORDER BY the key column after one an equality binds: the range read in
// the direction of the order (its keys are in that column's order).
TEST_F(AccessPlanTest, AnOrderAfterAnEqualityReadsTheRangeInItsDirection) {
  ExpectDirections({
      {"SELECT * FROM t WHERE a = 3 ORDER BY b DESC LIMIT 5", 1, 1, kAccessScanBackward},
      {"SELECT * FROM t WHERE a = 3 AND b < 9 ORDER BY b DESC", 1, 2, kAccessScanBackward},
      {"SELECT * FROM t WHERE a = 3 ORDER BY a DESC, b DESC", 1, 1, kAccessScanBackward},
      {"SELECT * FROM t WHERE a = 3 ORDER BY b", 1, 1, 0},
      // No equality before b: the range keeps its own direction.
      {"SELECT * FROM t WHERE a > 3 ORDER BY b DESC LIMIT 5", 1, 1, 0},
      {"SELECT * FROM t WHERE a = 3 ORDER BY c DESC LIMIT 5", 1, 1, 0},
  });
}

struct RangeCase {
  const char* where;
  size_t records;   // 0: a table scan
  uint8_t code;
  int64_t low;
  int64_t high;     // INT64_MIN: not looked at
  uint8_t empty;
};

TEST_F(AccessPlanTest, RangesFromComparisons) {
  const RangeCase cases[] = {
      {"a > 5 AND a < 10", 1, 30, 5, 10, 0},
      {"a >= 5 AND a <= 5", 1, 27, 5, 5, 0},
      {"a > 10 AND a < 5", 1, 30, 10, 5, 1},
      {"a = 1 AND a = 2", 1, 27, 2, 1, 1},
      {"a = 3 AND a > 1", 1, 20, 3, INT64_MIN, 0},
      {"5 > a", 1, 24, 5, INT64_MIN, 0},
      {"NOT (a > 5)", 1, 25, 5, INT64_MIN, 0},
      {"NOT a <> 5", 1, 20, 5, INT64_MIN, 0},
      {"NOT a = 5", 0, 0, 0, 0, 0},
      {"a <> 5", 0, 0, 0, 0, 0},
      {"a BETWEEN 2 AND 4", 1, 27, 2, 4, 0},
      {"a > 3 OR a > 5", 1, 22, 3, INT64_MIN, 0},
      {"a < 5 OR a > 3", 0, 0, 0, 0, 0},  // the union is every key: no range
      {"a = 1 OR b = 2", 0, 0, 0, 0, 0},  // b has no index
      {"a = 5.5", 0, 0, 0, 0, 0},         // no INT key equals 5.5
      // A text compares as a double: a whole number is a key (the filter
      // still decides, so '5abc' keeps its warning, and > reads from the key).
      {"a = '5abc'", 1, 20, 5, INT64_MIN, 0},
      {"a = ' 12'", 1, 20, 12, INT64_MIN, 0},
      {"a > '7'", 1, 23, 7, INT64_MIN, 0},
      {"a = '5.5'", 0, 0, 0, 0, 0},
      {"a = 'abc'", 1, 20, 0, INT64_MIN, 0},
      {"a = '1e30'", 0, 0, 0, 0, 0},
      {"a > NULL", 1, 22, 0, INT64_MIN, 1},
      {"NOT (a > 5 OR a < 2)", 1, 27, 2, 5, 0},
      {"a = 1 XOR a = 2", 0, 0, 0, 0, 0},
      {"a NOT BETWEEN 5 AND 2", 0, 0, 0, 0, 0},  // the two sides cover every key
  };
  SetRows(kTableT, &rows_);
  AddIndex(kTableT, "ia", {kColumnA});
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.where);
    const PlanOutcome plan = Plan(std::string("SELECT * FROM t WHERE ") + c.where);
    ASSERT_EQ(plan.code, 0);
    ASSERT_EQ(plan.records.size(), c.records);
    if (c.records == 0) continue;
    ASSERT_EQ(plan.records[0].parts.size(), 1u);
    const KeyRange& part = plan.records[0].parts[0];
    EXPECT_EQ(part.code, c.code);
    EXPECT_EQ(part.empty, c.empty);
    if (c.empty == 0 || c.code != 22) {
      EXPECT_EQ(IntOf(part.low), c.low);
    }
    if (c.high != INT64_MIN) {
      EXPECT_EQ(IntOf(part.high), c.high);
    }
  }
}

TEST_F(AccessPlanTest, OrChainsReadEachRowOnce) {
  struct Case {
    const char* where;
    std::vector<int64_t> lows;  // the records' low bounds in chain order
    uint8_t flags;
  };
  const Case cases[] = {
      {"a = 1 OR a = 3", {1, 3}, 0},
      {"a = 1 OR a = 1", {1}, 0},
      {"a IN (4, 2, 4)", {4, 2}, 0},
      {"a IN (1, 2) OR a = 2", {1, 2}, 0},
      {"a = 1 OR c = 2", {1, 2}, kAccessScanRowsOnce},
      {"a > 1 AND a < 5 OR a > 3 AND a < 9", {1}, 0},
      {"a NOT BETWEEN 2 AND 4", {2, 4}, 0},
      {"NOT (a BETWEEN 2 AND 4) AND a > 3", {4}, 0},
  };
  SetRows(kTableT, &rows_);
  AddIndex(kTableT, "ia", {kColumnA});
  AddIndex(kTableT, "ic", {kColumnC});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const PlanOutcome plan = Plan(std::string("SELECT * FROM t WHERE ") + c.where);
    ASSERT_EQ(plan.code, 0);
    ASSERT_EQ(plan.records.size(), c.lows.size());
    for (size_t k = 0; k < c.lows.size(); ++k) {
      EXPECT_EQ(IntOf(plan.records[k].parts[0].low), c.lows[k]);
      EXPECT_EQ(plan.records[k].head.scan_flags, c.flags);
      EXPECT_EQ(plan.records[k].head.next == 0, k + 1 == c.lows.size());
    }
    EXPECT_TRUE(plan.consumed.empty() || c.lows.size() == 1);
  }
}

// A prepared statement's marker compared with a key column leaves its
// bound to the row source, which computes and fits it from the
// execution's value when it builds its ranges (as it does an outer row's
// value): the plan is the same for any values, so that an execution may
// run the plan an earlier one made. An OR or IN list of markers is one
// range per marker, NOT BETWEEN two; planning reads no marker's value.
TEST_F(AccessPlanTest, ParameterBoundsAreLeftToTheRowSourceAndThePlanHoldsForAnyValues) {
  struct Case {
    const char* with_markers;
    std::vector<ValueCell> values;
    std::vector<ValueCell> other_values;
    size_t records;
  };
  const char kFive[] = "5";
  const char kFiveAbc[] = "5abc";
  const Case cases[] = {
      {"a = ?", {IntCell(5)}, {IntCell(-7)}, 1},
      {"? = a", {BigintCell(5)}, {BigintCell(int64_t{1} << 40)}, 1},
      {"a BETWEEN ? AND ?", {IntCell(2), IntCell(4)}, {IntCell(9), IntCell(1)}, 1},
      {"a > ? AND a < ?", {IntCell(10), IntCell(5)}, {IntCell(1), IntCell(50)}, 1},
      // Ranges the values may make meet stay apart; the row source gives
      // each row once.
      {"a = ? OR a = ?", {IntCell(1), IntCell(3)}, {IntCell(3), IntCell(3)}, 2},
      {"a = ? OR a > ?", {IntCell(1), IntCell(3)}, {IntCell(9), IntCell(3)}, 2},
      {"a IN (?, ?, ?)", {IntCell(4), IntCell(2), IntCell(4)}, {IntCell(1), NullCell(), IntCell(8)}, 3},
      {"a NOT BETWEEN ? AND ?", {IntCell(2), IntCell(4)}, {IntCell(9), IntCell(1)}, 2},
      {"a BETWEEN ? AND 9", {IntCell(2)}, {IntCell(12)}, 1},
      {"a > ?", {NullCell()}, {NullCell()}, 1},
      {"a = ?", {DoubleCell(5.5, ValueType::Double)}, {DoubleCell(5.0, ValueType::Double)}, 1},
      {"a = ?", {BytesCell(ValueType::Varchar, kFive, 1)}, {BytesCell(ValueType::Varchar, kFiveAbc, 4)}, 1},
      {"a = ? AND c = ?", {IntCell(7), IntCell(8)}, {IntCell(8), IntCell(7)}, 1},
  };
  SetRows(kTableT, &rows_);
  AddIndex(kTableT, "ia", {kColumnA});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.with_markers);
    const std::string text = std::string("SELECT * FROM t WHERE ") + c.with_markers;
    const PlanOutcome first = PlanWithParameters(text, c.values);
    EXPECT_EQ(bind_value_reads_, 0u) << "binding read a marker's value: the plan would not be kept";
    const PlanOutcome other = PlanWithParameters(text, c.other_values);
    ASSERT_EQ(first.code, 0);
    ASSERT_EQ(other.code, 0);
    ASSERT_EQ(first.records.size(), c.records);
    ASSERT_EQ(other.records.size(), c.records);
    EXPECT_EQ(first.rows, other.rows);
    EXPECT_EQ(first.consumed, other.consumed);
    for (size_t k = 0; k < c.records; ++k) {
      ASSERT_EQ(first.records[k].parts.size(), other.records[k].parts.size());
      for (size_t p = 0; p < first.records[k].parts.size(); ++p) {
        const KeyRange& part = first.records[k].parts[p];
        const KeyRange& same = other.records[k].parts[p];
        EXPECT_EQ(part.code, same.code);
        EXPECT_EQ(part.empty, 0);
        EXPECT_EQ(same.empty, 0);
        EXPECT_NE(part.low_expression, 0u);
        EXPECT_EQ(part.low.type, ValueType::NoRow);
        EXPECT_EQ(same.low.type, ValueType::NoRow);
      }
    }
  }

  // Literals beside markers in an IN list are fitted when planned.
  const std::vector<ValueCell> one = {IntCell(6)};
  const PlanOutcome mixed = PlanWithParameters("SELECT * FROM t WHERE a IN (?, 3, NULL)", one);
  ASSERT_EQ(mixed.code, 0);
  ASSERT_EQ(mixed.records.size(), 2u);
  EXPECT_EQ(mixed.records[0].parts[0].low.type, ValueType::NoRow);
  EXPECT_EQ(IntOf(mixed.records[1].parts[0].low), 3);
}

TEST_F(AccessPlanTest, AndGroupsIntersectOnOneIndexAndKeepTheCheapest) {
  SetRows(kTableT, &rows_);
  AddIndex(kTableT, "iab", {kColumnA, kColumnB}, kMultiColumnKey);
  AddIndex(kTableT, "ic", {kColumnC}, kIntegerKey, 2);
  struct Case {
    const char* where;
    int32_t index;  // 0 iab, 1 ic
    std::vector<uint8_t> codes;
  };
  const Case cases[] = {
      {"a = 1 AND b > 2", 0, {20, 22}},
      {"b = 2 AND a = 1", 0, {20, 20}},
      {"a > 1 AND b = 2", 0, {22}},        // b after a range is no key part
      {"b = 2", -1, {}},                   // no first key part
      {"a > 1 AND c = 7", 1, {20}},        // a unique key found whole
      {"a IN (1, 2) AND b = 3", 0, {20, 20}},
      {"b IN (1, 2)", -1, {}},             // IN on a second key column
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const PlanOutcome plan = Plan(std::string("SELECT * FROM t WHERE ") + c.where);
    ASSERT_EQ(plan.code, 0);
    if (c.index < 0) {
      EXPECT_TRUE(plan.records.empty());
      continue;
    }
    ASSERT_FALSE(plan.records.empty());
    EXPECT_EQ(plan.records[0].head.index_id, 500 + c.index);
    std::vector<uint8_t> codes;
    for (const KeyRange& part : plan.records[0].parts) codes.push_back(part.code);
    EXPECT_EQ(codes, c.codes);
  }
}

TEST_F(AccessPlanTest, TextBoundsAndLikePrefixes) {
  SetRows(kTableK, &rows_);
  AddIndex(kTableK, "iname", {kColumnName}, kTextKey);
  struct Case {
    const char* where;
    size_t records;
    uint8_t code;
    const char* low;
  };
  const Case cases[] = {
      {"name = 'ab%'", 1, 20, "ab%"},  // a comparison keeps the value's bytes
      {"name LIKE 'ab%'", 1, 7, "ab"},
      {"name LIKE 'ab\\%c%'", 1, 7, "ab%c"},
      {"name LIKE 'a%b'", 0, 0, ""},   // an inner wildcard on a common-string key
      {"name LIKE '%b'", 0, 0, ""},
      {"name LIKE ''", 0, 0, ""},
      {"name LIKE x'61C3'", 1, 7, "a"},  // a prefix ending inside a character
      {"name > 'm'", 1, 22, "m"},
      {"name = 5", 0, 0, ""},          // a number against text: no exact key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const PlanOutcome plan = Plan(std::string("SELECT * FROM k WHERE ") + c.where);
    ASSERT_EQ(plan.code, 0);
    ASSERT_EQ(plan.records.size(), c.records);
    if (c.records == 0) continue;
    EXPECT_EQ(plan.records[0].parts[0].code, c.code);
    EXPECT_EQ(TextOf(plan.records[0].parts[0].low), c.low);
    EXPECT_EQ(plan.records[0].parts[0].low.Text(), nullptr);  // bounds name arena bytes, never plan memory
  }
}

// A pattern from a marker: the row source finds its prefix from the
// execution's value, on keys that seek a pattern by its prefix.
TEST_F(AccessPlanTest, ParameterPatternsBoundTextKeysWhenTheRowsAreRead) {
  SetRows(kTableK, &rows_);
  const char kPattern[] = "ab%";
  const std::vector<ValueCell> pattern = {BytesCell(ValueType::Varchar, kPattern, 3)};
  struct Case {
    uint8_t key_type;
    size_t records;
  };
  for (const Case& c : {Case{kTextKey, 1}, Case{kMultiColumnKey, 0}, Case{kSuffixKey, 0}}) {
    SCOPED_TRACE(static_cast<int>(c.key_type));
    ClearIndexes(kTableK);
    AddIndex(kTableK, "iname", {kColumnName}, c.key_type);
    const PlanOutcome plan = PlanWithParameters("SELECT * FROM k WHERE name LIKE ?", pattern);
    EXPECT_EQ(bind_value_reads_, 0u);
    ASSERT_EQ(plan.code, 0);
    ASSERT_EQ(plan.records.size(), c.records);
    if (c.records == 0) continue;
    EXPECT_EQ(plan.records[0].parts[0].code, 7);
    EXPECT_EQ(plan.records[0].parts[0].low.type, ValueType::NoRow);
    EXPECT_NE(plan.records[0].parts[0].low_expression, 0u);
    EXPECT_TRUE(plan.consumed.empty());  // the row check decides the pattern
  }
}

TEST_F(AccessPlanTest, SuffixKeysReadEachRowOnce) {
  SetRows(kTableK, &rows_);
  AddIndex(kTableK, "isuffix", {kColumnName}, kSuffixKey);
  struct Case {
    const char* where;
    size_t records;
    uint8_t code;
  };
  const Case cases[] = {
      {"name LIKE 'ab%cd%ef'", 1, 7},
      {"name = 'ab'", 1, 20},
      {"name > 'ab'", 0, 0},  // a suffix key has no order of whole values
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const PlanOutcome plan = Plan(std::string("SELECT * FROM k WHERE ") + c.where);
    ASSERT_EQ(plan.code, 0);
    ASSERT_EQ(plan.records.size(), c.records);
    if (c.records == 0) continue;
    EXPECT_EQ(plan.records[0].parts[0].code, c.code);
    EXPECT_EQ(plan.records[0].head.scan_flags, kAccessScanRowsOnce);
  }
}

TEST_F(AccessPlanTest, DateTextsBoundDatesOnlyInTheirOwnForm) {
  SetRows(kTableK, &rows_);
  AddIndex(kTableK, "iborn", {5});
  struct Case {
    const char* where;
    size_t records;
  };
  const Case cases[] = {
      {"born > '2020-01-05'", 1},
      {"born = '2020-1-5'", 0},           // another form of the date
      {"born < '2020-01-05 10:00:00'", 0},  // compares as a moment of that day
      {"born = 'soon'", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const PlanOutcome plan = Plan(std::string("SELECT * FROM k WHERE ") + c.where);
    ASSERT_EQ(plan.code, 0);
    ASSERT_EQ(plan.records.size(), c.records);
    if (c.records == 0) continue;
    const KeyRange& part = plan.records[0].parts[0];
    ASSERT_EQ(part.low.type, ValueType::Date);
    const DateParts date = {5, 1, 2020};
    EXPECT_EQ(part.low.Parts(), (uint32_t{date.day} | uint32_t{date.month} << 8 | uint32_t{2020} << 16));
  }
}

TEST_F(AccessPlanTest, PrefixKeysWidenCutBounds) {
  SetRows(kTableK, &rows_);
  catalogue_.Find(kTableK)->m_pFieldInfo[kColumnName - 1].m_nLength = 20;
  IndexInfo* index = AddIndex(kTableK, "iname3", {kColumnName}, kTextKey);
  index->m_nKeyLength[0] = 3;
  struct Case {
    const char* where;
    uint8_t code;
    const char* low;
    size_t consumed;
  };
  const Case cases[] = {
      {"name = 'abcdef'", 20, "abc", 0},
      {"name > 'abcdef'", 23, "abc", 0},
      {"name < 'abcdef'", 25, "abc", 0},
      {"name = 'ab'", 20, "ab", 0},   // 'abc' has the key 'ab' too
      {"name > 'ab'", 23, "ab", 0},   // and lies above 'ab'
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const PlanOutcome plan = Plan(std::string("SELECT * FROM k WHERE ") + c.where);
    ASSERT_EQ(plan.code, 0);
    ASSERT_EQ(plan.records.size(), 1u);
    EXPECT_EQ(plan.records[0].parts[0].code, c.code);
    EXPECT_EQ(TextOf(plan.records[0].parts[0].low), c.low);
    EXPECT_EQ(plan.consumed.size(), c.consumed);
  }
}

TEST_F(AccessPlanTest, ConditionSizeNeverFailsAQuery) {
  SetRows(kTableT, &rows_);
  AddIndex(kTableT, "ia", {kColumnA});
  // Forty equalities ORed are read through the index; past the most
  // candidates a group takes, the group gives none (a scan) and the query
  // still plans.
  const auto ored_equalities = [](int count) {
    std::string ored = "a = 0";
    for (int k = 1; k < count; ++k) ored += " OR a = " + std::to_string(k * 2);
    return ored;
  };
  const PlanOutcome forty = Plan("SELECT * FROM t WHERE " + ored_equalities(40));
  ASSERT_EQ(forty.code, 0);
  EXPECT_FALSE(forty.records.empty());
  const PlanOutcome too_many = Plan("SELECT * FROM t WHERE " + ored_equalities(kMaxGroupCandidates + 8));
  ASSERT_EQ(too_many.code, 0);
  EXPECT_TRUE(too_many.records.empty());

  std::string long_and = "c > 0";
  for (int k = 1; k < 150; ++k) long_and += " AND (c > " + std::to_string(k) + " OR b = 1)";
  const PlanOutcome flat = Plan("SELECT * FROM t WHERE a = 7");
  const PlanOutcome deep = Plan("SELECT * FROM t WHERE " + long_and + " AND a = 7");
  ASSERT_EQ(deep.code, 0);
  ASSERT_EQ(flat.records.size(), 1u);
  ASSERT_EQ(deep.records.size(), 1u);
  EXPECT_EQ(deep.records[0].parts[0].code, flat.records[0].parts[0].code);
  EXPECT_EQ(IntOf(deep.records[0].parts[0].low), 7);
}

TEST_F(AccessPlanTest, IndexHintsChooseTheIndexes) {
  SetRows(kTableT, &rows_);
  AddIndex(kTableT, "ia", {kColumnA});
  AddIndex(kTableT, "ia2", {kColumnA});
  struct Case {
    const char* sql;
    int32_t index;  // -1 none
    int32_t code = 0;
  };
  const Case cases[] = {
      {"SELECT * FROM t WHERE a = 1", 500},
      {"SELECT * FROM t FORCE INDEX (ia2) WHERE a = 1", 501},
      {"SELECT * FROM t IGNORE INDEX (IA) WHERE a = 1", 501},
      // A hint naming no key of the table is refused (1176 for clients).
      {"SELECT * FROM t FORCE INDEX (nothing) WHERE a = 1", -1, kIndexHintNotFound},
      {"SELECT * FROM t IGNORE INDEX (ia, nothing) WHERE a = 1", -1, kIndexHintNotFound},
      {"SELECT * FROM t IGNORE INDEX (ia, ia2) WHERE a = 1", -1},
      {"SELECT * FROM t USE INDEX (ia2) WHERE a = 1", 501},
      {"SELECT * FROM t USE KEY (ia, ia2) WHERE a = 1", 500},
      {"SELECT * FROM t USE INDEX (nothing) WHERE a = 1", -1, kIndexHintNotFound},
      // USE INDEX () leaves no index; a second USE adds to the first.
      {"SELECT * FROM t USE INDEX () WHERE a = 1", -1},
      {"SELECT * FROM t USE INDEX () USE INDEX (ia2) WHERE a = 1", 501},
      {"SELECT * FROM t USE INDEX (ia) IGNORE INDEX (ia) WHERE a = 1", -1},
      // A hint binds only the scope its FOR names: rows, ORDER BY, GROUP BY.
      {"SELECT * FROM t IGNORE INDEX FOR JOIN (ia) WHERE a = 1", 501},
      {"SELECT * FROM t IGNORE INDEX FOR ORDER BY (ia) WHERE a = 1", 500},
      {"SELECT * FROM t USE INDEX FOR GROUP BY () WHERE a = 1", 500},
      {"SELECT * FROM t FORCE INDEX FOR ORDER BY (ia2) ORDER BY a LIMIT 5", 501},
      {"SELECT * FROM t USE INDEX FOR ORDER BY () ORDER BY a LIMIT 5", -1},
      {"SELECT * FROM t IGNORE INDEX FOR JOIN (ia, ia2) ORDER BY a LIMIT 5", 500},
      {"SELECT * FROM t IGNORE INDEX (ia, ia2) ORDER BY a LIMIT 5", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const PlanOutcome plan = Plan(c.sql);
    ASSERT_EQ(plan.code, c.code);
    if (c.code != 0) continue;
    ASSERT_EQ(plan.records.size(), c.index < 0 ? 0u : 1u);
    if (c.index >= 0) {
      EXPECT_EQ(plan.records[0].head.index_id, c.index);
    }
  }
}

TEST_F(AccessPlanTest, IndexesBeingBuiltAreNeverChosen) {
  SetRows(kTableT, &rows_);
  AddIndex(kTableT, "ia", {kColumnA})->m_bState = 1;
  const PlanOutcome plan = Plan("SELECT a FROM t WHERE a = 1 ORDER BY a LIMIT 3");
  ASSERT_EQ(plan.code, 0);
  EXPECT_TRUE(plan.records.empty());
}

TEST_F(AccessPlanTest, RowIdLookupWinsItsGroup) {
  SetRows(kTableT, &rows_);
  AddIndex(kTableT, "ia", {kColumnA}, kIntegerKey, 1);
  const PlanOutcome plan = Plan("SELECT * FROM t WHERE a = 3 AND ROWID = 7");
  ASSERT_EQ(plan.code, 0);
  ASSERT_EQ(plan.records.size(), 1u);
  EXPECT_EQ(plan.records[0].head.key_type, kKeyTypeRowId);
  EXPECT_EQ(plan.records[0].head.estimated_rows, 1);
  EXPECT_EQ(plan.records[0].parts[0].column, 255);
  EXPECT_EQ(IntOf(plan.records[0].parts[0].low), 7);
}

TEST_F(AccessPlanTest, CoverageOfTheCondition) {
  SetRows(kTableT, &rows_);
  struct Case {
    const char* where;
    std::vector<uint8_t> key;
    uint8_t coverage;
    uint8_t gap;
  };
  const Case cases[] = {
      {"a = 1 AND c = 2", {kColumnA, kColumnB}, 0, 0},
      {"a = 1 AND b > 2", {kColumnA, kColumnB}, 1, 0},
      {"a > 1 AND a < 5", {kColumnA}, 2, 1},
      {"a = 1", {kColumnA, kColumnB}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    ClearIndexes(kTableT);
    IndexInfo* index = AddIndex(kTableT, "i", {kColumnA}, kMultiColumnKey);
    for (size_t k = 0; k < c.key.size(); ++k) index->m_nKeyFields[k] = c.key[k];
    const PlanOutcome plan = Plan(std::string("SELECT * FROM t WHERE ") + c.where);
    ASSERT_EQ(plan.code, 0);
    ASSERT_EQ(plan.records.size(), 1u);
    EXPECT_EQ(plan.records[0].head.coverage, c.coverage);
    EXPECT_EQ(plan.records[0].head.key_gap, c.gap);
  }
}

// The hint byte of the first select item's aggregate call.
uint8_t FirstItemHint(AccessPlanFixture& f, const QueryBlock& block) {
  const auto item = f.Read<SelectItem>(block.first_select_item);
  const uint8_t* node = RecordAddress(f.document_, item.expression);
  return node == nullptr ? 255 : node[kAggregateHintByte];
}

TEST_F(AccessPlanTest, AggregateHintsOverCoveringRanges) {
  SetRows(kTableT, &rows_);
  AddIndex(kTableT, "iab", {kColumnA, kColumnB}, kMultiColumnKey);
  struct Case {
    const char* sql;
    uint8_t hint;
  };
  const Case cases[] = {
      {"SELECT COUNT(*) FROM t WHERE a = 1 OR a = 3", kHintCountRanges},
      {"SELECT MIN(b) FROM t WHERE a = 5", kHintIndexEnd},
      {"SELECT MAX(b) FROM t WHERE a > 5", kHintEvaluate},
      {"SELECT MAX(a) FROM t WHERE a > 5", kHintIndexEnd},
      {"SELECT MIN(c) FROM t WHERE a = 5", kHintNone},  // not covering
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const PlanOutcome plan = Plan(c.sql);
    ASSERT_EQ(plan.code, 0);
    ASSERT_FALSE(plan.records.empty());
    EXPECT_EQ(FirstItemHint(*this, Block()), c.hint);
  }
}

TEST_F(AccessPlanTest, IndexAnswersThatCannotBeUsedNeverFailTheQuery) {
  SetRows(kTableT, &rows_);
  AddIndex(kTableT, "ia", {kColumnA});
  struct Case {
    const char* where;
    int32_t code;  // what the index answers
    int64_t rows;
    size_t records;
    int64_t estimate;  // of the first record, or of the table scan
  };
  const Case cases[] = {
      {"a = 1 OR a = 5", 0, INT64_MAX, 0, 1000},     // more than can be counted: no record
      {"a = 1", kInvalidOperator, 0, 1, 20},          // a failure: = keeps 2 % of 1,000 rows
      {"a = 1", 0, 7, 1, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    FixedEstimates answers(c.code, c.rows);
    const PlanOutcome plan = Plan(std::string("SELECT * FROM t WHERE ") + c.where, &answers);
    ASSERT_EQ(plan.code, 0);
    ASSERT_EQ(plan.records.size(), c.records);
    EXPECT_EQ(c.records == 0 ? static_cast<int64_t>(plan.rows) : plan.records[0].head.estimated_rows, c.estimate);
  }
}

TEST_F(AccessPlanTest, JoinKeysAndHashKeysReadTheTablesAlreadyJoined) {
  SetRows(kTableT, &rows_);
  SetRows(kTableU, &rows_);
  AddIndex(kTableT, "ia", {kColumnA});
  const std::string sql = "SELECT * FROM t, u WHERE t.a = u.x AND t.c = u.y + 1 AND t.b > 3";
  const PlanOutcome alone = Plan(sql, nullptr, Question::kJoinKey, 0);
  ASSERT_EQ(alone.code, 0);
  EXPECT_TRUE(alone.records.empty());  // u is not joined yet

  const PlanOutcome joined = Plan(sql, nullptr, Question::kJoinKey, 0b10);
  ASSERT_EQ(joined.code, 0);
  ASSERT_EQ(joined.records.size(), 1u);
  EXPECT_EQ(joined.records[0].parts[0].low.type, ValueType::NoRow);
  EXPECT_NE(joined.records[0].parts[0].low_expression, 0u);
  EXPECT_EQ(joined.consumed.size(), 1u);

  // Predicates that only the join's second step decides bound nothing
  // at the first.
  for (const uint32_t p : joined.consumed) {
    uint8_t* place = RecordAddress(document_, p);
    ASSERT_NE(place, nullptr);
    place[offsetof(ConditionPredicate, join_position)] = 2;
  }
  const uint8_t first_step[] = {0, 1, 2};   // by table number: t at step 1, u at 2
  const uint8_t second_step[] = {0, 2, 1};  // t at step 2
  EXPECT_TRUE(PlanBound(nullptr, Question::kJoinKey, 0b10, 1, first_step).records.empty());
  EXPECT_EQ(PlanBound(nullptr, Question::kJoinKey, 0b10, 1, second_step).records.size(), 1u);

  const PlanOutcome hash = Plan(sql, nullptr, Question::kHashKey, 0b10);
  ASSERT_EQ(hash.code, 0);
  ASSERT_EQ(hash.records.size(), 1u);
  EXPECT_EQ(hash.records[0].head.key_type, kKeyTypeNoIndex);
  ASSERT_EQ(hash.records[0].parts.size(), 2u);
  EXPECT_EQ(hash.records[0].parts[0].column, kColumnA);
  EXPECT_EQ(hash.records[0].parts[1].column, kColumnC);
  EXPECT_EQ(hash.consumed.size(), 2u);
}

}  // namespace
}  // namespace trelun::testing
