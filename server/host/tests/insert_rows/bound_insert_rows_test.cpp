// An INSERT's bound rows mapped onto the table's column slots: each cell
// becomes its slot's assignment, the NULL constant and the auto-increment
// request are NULL given, and a damaged document is refused. INSERT ...
// SELECT takes its query's rows.
#include "server/host/bound_insert_rows.h"
#include "server/host/tests/insert_rows/insert_document.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/binder_records.h"
#include "core/session/insert_records.h"
#include "core/session/statement_records.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/storage/tests/support/record_test_table.h"
#include "server/storage/tests/support/table_statement_fakes.h"

namespace trelun {
namespace {

using testing::CellSpec;
using testing::InsertDocument;
using testing::RecordTestTable;
using testing::Value;

constexpr uint8_t kJson = kJsonDocumentColumn;

// What a mapped slot holds: no assignment, or one NULL or not.
enum class Slot : uint8_t { kMissing, kNull, kValue };

std::vector<Slot> Mapped(const std::array<const ColumnAssignment*, 4>& assignments,
                         const std::array<SlotValue, 4>& given) {
  std::vector<Slot> out;
  for (size_t s = 0; s < assignments.size(); ++s) {
    if (assignments[s] == nullptr) {
      out.push_back(Slot::kMissing);
    } else {
      out.push_back(given[s] == SlotValue::kNull ? Slot::kNull : Slot::kValue);
    }
  }
  return out;
}

class BoundInsertRowsTest : public ::testing::Test {
 protected:
  // Three columns and the extra JSON column.
  RecordTestTable table_{{{ValueType::Int}, {ValueType::Varchar, 10}, {ValueType::Int}}, true};

  int32_t Map(InsertDocument& document, BoundInsertRows& rows, uint32_t row, std::vector<Slot>* slots) {
    std::array<const ColumnAssignment*, 4> assignments{};
    std::array<SlotValue, 4> given{};
    CExecuteContext context = document.Context();
    const int32_t code = rows.MapRow(context, row, assignments.data(), given.data());
    if (slots != nullptr) *slots = Mapped(assignments, given);
    return code;
  }
};

TEST_F(BoundInsertRowsTest, MapsEachRowsCellsOntoTheirSlots) {
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "REPLACE" : "INSERT");
    InsertDocument document;
    document.Rows({{{2, Value::kNumber}, {1, Value::kNullLiteral}, {kJson, Value::kNumber},
                    {3, Value::kAutoIncrement}},
                   {{3, Value::kFoldedNull}, {1, Value::kFoldedNumber}},
                   {}},
                  replace);
    BoundInsertRows rows;
    CExecuteContext context = document.Context();
    ASSERT_EQ(rows.Open(context, table_.columns(), replace), kOk);
    ASSERT_EQ(rows.RowCount(), 3u);
    std::vector<Slot> slots;
    ASSERT_EQ(Map(document, rows, 0, &slots), kOk);
    EXPECT_EQ(slots, (std::vector<Slot>{Slot::kNull, Slot::kValue, Slot::kNull, Slot::kValue}));
    ASSERT_EQ(Map(document, rows, 1, &slots), kOk);
    EXPECT_EQ(slots, (std::vector<Slot>{Slot::kValue, Slot::kMissing, Slot::kNull, Slot::kMissing}));
    ASSERT_EQ(Map(document, rows, 2, &slots), kOk);
    EXPECT_EQ(slots, (std::vector<Slot>(4, Slot::kMissing)));
    EXPECT_EQ(Map(document, rows, 3, nullptr), kBadArgument);
  }
}

TEST_F(BoundInsertRowsTest, AnAssignmentIsTheCellsBoundRecord) {
  InsertDocument document;
  document.Rows({{{2, Value::kNumber}}});
  BoundInsertRows rows;
  CExecuteContext context = document.Context();
  ASSERT_EQ(rows.Open(context, table_.columns(), false), kOk);
  std::array<const ColumnAssignment*, 4> assignments{};
  std::array<SlotValue, 4> given{};
  ASSERT_EQ(rows.MapRow(context, 0, assignments.data(), given.data()), kOk);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(assignments[1]),
            document.view().At(document.FirstCell(0), sizeof(BoundAssignment)));
}

TEST_F(BoundInsertRowsTest, RefusesRowsThatDoNotFitTheTable) {
  struct Case {
    const char* name;
    std::vector<CellSpec> cells;
    bool json_slot;
    int32_t expected;
  };
  const Case cases[] = {
      {"a column past the table", {{4, Value::kNumber}}, true, kInvalidFieldNumber},
      {"column zero", {{0, Value::kNumber}}, true, kInvalidFieldNumber},
      {"the JSON column of a table without it", {{kJson, Value::kNumber}}, false, kInvalidFieldNumber},
      {"a column twice", {{1, Value::kNumber}, {2, Value::kNumber}, {1, Value::kNullLiteral}}, true,
       kColumnSpecifiedTwice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordTestTable table({{ValueType::Int}, {ValueType::Varchar, 10}, {ValueType::Int}}, c.json_slot);
    InsertDocument document;
    document.Rows({c.cells});
    BoundInsertRows rows;
    CExecuteContext context = document.Context();
    ASSERT_EQ(rows.Open(context, table.columns(), false), kOk);
    EXPECT_EQ(Map(document, rows, 0, nullptr), c.expected);
  }
}

TEST_F(BoundInsertRowsTest, RefusesADamagedDocument) {
  struct Case {
    const char* name;
    void (*damage)(InsertDocument& document);
  };
  const Case cases[] = {
      {"a chain longer than its count", [](InsertDocument& d) { d.SetCellCount(0, 1); }},
      {"a chain that loops",
       [](InsertDocument& d) {
         const uint32_t first = d.FirstCell(0);
         BoundAssignment bound{};
         ASSERT_TRUE(d.view().Load(first, bound));
         d.SetNext(bound.next, first);
         d.SetCellCount(0, 1000);
       }},
      {"a cell outside the document",
       [](InsertDocument& d) {
         const uint32_t first = d.FirstCell(0);
         BoundAssignment bound{};
         ASSERT_TRUE(d.view().Load(first, bound));
         d.SetNext(bound.next, 0x7FFFFFF0u);
         d.SetCellCount(0, 3);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InsertDocument document;
    document.Rows({{{1, Value::kNumber}, {2, Value::kNumber}}});
    c.damage(document);
    BoundInsertRows rows;
    CExecuteContext context = document.Context();
    ASSERT_EQ(rows.Open(context, table_.columns(), false), kOk);
    EXPECT_NE(Map(document, rows, 0, nullptr), kOk);
  }
}

// Gives every assignment the same value and counts the calls.
class CountingValues final : public IAssignmentEvaluator {
 public:
  int32_t EvaluateAssignment(const ColumnAssignment&, RecordView, ValueCell& value) override {
    ++calls;
    value.Clear();
    value.type = ValueType::Int;
    value.StoreInt(77);
    return kOk;
  }
  int calls = 0;
};

// INSERT ... SELECT: the rows are the query's, each select cell the row's
// item at its position; the cells the binder added are the session's.
TEST_F(BoundInsertRowsTest, TakesTheRowsOfItsQuery) {
  InsertDocument document;
  constexpr uint32_t kBlock = 0x40;
  // Select items 0 and 2 (item 1 is hidden) into columns 3 and 1; column 2
  // takes a default.
  document.Rows({{{3, Value::kNumber, "", 12, 0}, {1, Value::kNumber, "", 12, 2},
                  {2, Value::kFoldedNumber, "", 5, kAssignedByDefault}}},
                false, kBlock);
  BoundInsertRows rows;
  CExecuteContext context = document.Context();
  ASSERT_EQ(rows.Open(context, table_.columns(), false), kOk);
  EXPECT_EQ(rows.source_block(), kBlock);
  EXPECT_EQ(rows.RowCount(), 0u);  // until the query ran

  const ValueCell first[3] = {IntCell(5), IntCell(-1), NullCell()};
  const ValueCell second[3] = {IntCell(6), IntCell(-1), IntCell(8)};
  rows.SetSourceRows({first, second}, 3);
  ASSERT_EQ(rows.RowCount(), 2u);
  CountingValues session;
  rows.SetEvaluator(&session);

  struct Expected {
    std::vector<Slot> slots;
    int32_t column1;  // NULL: 0
    int32_t column3;
  };
  const Expected expected[] = {{{Slot::kNull, Slot::kValue, Slot::kValue, Slot::kMissing}, 0, 5},
                               {{Slot::kValue, Slot::kValue, Slot::kValue, Slot::kMissing}, 8, 6}};
  for (uint32_t row = 0; row < 2; ++row) {
    SCOPED_TRACE(row);
    std::array<const ColumnAssignment*, 4> assignments{};
    std::array<SlotValue, 4> given{};
    ASSERT_EQ(rows.MapRow(context, row, assignments.data(), given.data()), kOk);
    EXPECT_EQ(Mapped(assignments, given), expected[row].slots);
    ValueCell value{};
    ASSERT_EQ(rows.EvaluateAssignment(*assignments[0], RecordView{}, value), kOk);
    if (expected[row].column1 == 0) {
      EXPECT_EQ(value.type, ValueType::Null);
    } else {
      EXPECT_EQ(value.Int(), expected[row].column1);
    }
    ASSERT_EQ(rows.EvaluateAssignment(*assignments[2], RecordView{}, value), kOk);
    EXPECT_EQ(value.Int(), expected[row].column3);
    ASSERT_EQ(rows.EvaluateAssignment(*assignments[1], RecordView{}, value), kOk);
    EXPECT_EQ(value.Int(), 77);  // the default, the session's
  }
  EXPECT_EQ(session.calls, 2);
  EXPECT_EQ(Map(document, rows, 2, nullptr), kBadArgument);

  // A query with fewer items than a cell names refuses the cell.
  rows.SetSourceRows({first}, 2);
  std::array<const ColumnAssignment*, 4> assignments{};
  std::array<SlotValue, 4> given{};
  ASSERT_EQ(rows.MapRow(context, 0, assignments.data(), given.data()), kOk);
  ValueCell value{};
  EXPECT_EQ(rows.EvaluateAssignment(*assignments[0], RecordView{}, value), kInvalidFieldNumber);
}

TEST_F(BoundInsertRowsTest, RefusesAQueryWithoutItsBlock) {
  InsertDocument document;
  document.Rows({{{1, Value::kNumber}}}, false, 0);
  InsertRecord record{};
  ASSERT_TRUE(document.view().Load(document.statement().head()->first_record, record));
  record.query_source = 1;  // a query named, its block not
  DocumentView view(&document.statement().arena());
  ASSERT_TRUE(view.Store(document.statement().head()->first_record, record));
  BoundInsertRows rows;
  CExecuteContext context = document.Context();
  EXPECT_EQ(rows.Open(context, table_.columns(), false), kBadArgument);
  EXPECT_EQ(rows.RowCount(), 0u);
}

}  // namespace
}  // namespace trelun
