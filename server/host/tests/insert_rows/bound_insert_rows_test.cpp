// An INSERT's bound rows mapped onto the table's column slots: each cell
// becomes its slot's assignment, the NULL constant and the auto-increment
// request are NULL given, and a damaged document is refused.
#include "server/host/bound_insert_rows.h"
#include "server/host/tests/insert_rows/insert_document.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/binder_records.h"
#include "core/session/insert_records.h"
#include "core/session/statement_records.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/exec/expr_evaluator.h"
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

TEST_F(BoundInsertRowsTest, LeavesRowsAQueryGivesToTheQuery) {
  InsertDocument document;
  document.Rows({{{1, Value::kNumber}}}, false, 1);
  BoundInsertRows rows;
  CExecuteContext context = document.Context();
  EXPECT_EQ(rows.Open(context, table_.columns(), false), kUnderDevelopment);
  EXPECT_EQ(rows.RowCount(), 0u);
}

}  // namespace
}  // namespace trelun
