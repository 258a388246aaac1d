// An INSERT's bound rows mapped onto the table's column slots: each cell
// becomes its slot's assignment, the NULL constant and the auto-increment
// request are NULL given, and a damaged document is refused.
#include "server/host/bound_insert_rows.h"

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

using testing::RecordTestTable;

constexpr uint8_t kJson = kJsonDocumentColumn;

enum class Value : uint8_t { kNumber, kNullLiteral, kFoldedNull, kFoldedNumber, kAutoIncrement };

struct CellSpec {
  uint8_t column;
  Value value;
};

// A statement document with INSERT row records, written as the binder
// leaves them.
class InsertDocument {
 public:
  explicit InsertDocument(uint8_t statement_class = static_cast<uint8_t>(StatementClass::kInsert))
      : statement_(statement_class), view_(&statement_.arena()) {}

  // The rows one after the other; `replace` names them through a list.
  void Rows(const std::vector<std::vector<CellSpec>>& rows, bool replace = false, uint8_t query_source = 0) {
    uint32_t first = 0;
    ASSERT_EQ(view_.Append(static_cast<uint32_t>(sizeof(InsertRecord) * rows.size()), true, first), kOk);
    for (size_t r = 0; r < rows.size(); ++r) {
      InsertRecord record{};
      record.cell_count = static_cast<uint32_t>(rows[r].size());
      record.first_cell = Chain(rows[r]);
      record.query_source = query_source;
      ASSERT_TRUE(view_.Store(first + static_cast<uint32_t>(r * sizeof record), record));
    }
    uint32_t named = first;
    if (replace) {
      ASSERT_EQ(view_.Append(sizeof(ReplaceRecordList), true, named), kOk);
      ASSERT_TRUE(view_.Store(named, ReplaceRecordList{first, static_cast<uint32_t>(rows.size()), {}}));
    }
    statement_.head()->first_record = named;
    statement_.head()->flush_target_or_records = replace ? 0 : static_cast<uint32_t>(rows.size());
  }

  // The first cell record of row `row`.
  uint32_t FirstCell(uint32_t row) {
    InsertRecord record{};
    EXPECT_TRUE(view_.Load(statement_.head()->first_record + row * uint32_t{sizeof record}, record));
    return record.first_cell;
  }
  void SetCellCount(uint32_t row, uint32_t count) {
    const uint32_t at = statement_.head()->first_record + row * uint32_t{sizeof(InsertRecord)};
    InsertRecord record{};
    ASSERT_TRUE(view_.Load(at, record));
    record.cell_count = count;
    ASSERT_TRUE(view_.Store(at, record));
  }
  void SetNext(uint32_t cell, uint32_t next) {
    BoundAssignment bound{};
    ASSERT_TRUE(view_.Load(cell, bound));
    bound.next = next;
    ASSERT_TRUE(view_.Store(cell, bound));
  }

  CExecuteContext Context() { return statement_.Context(nullptr); }
  const DocumentView& view() const { return view_; }

 private:
  uint32_t Chain(const std::vector<CellSpec>& cells) {
    uint32_t next = 0;
    for (auto cell = cells.rbegin(); cell != cells.rend(); ++cell) {
      uint32_t at = 0;
      EXPECT_EQ(view_.Append(sizeof(BoundAssignment), true, at), kOk);
      BoundAssignment bound{};
      bound.column = cell->column;
      bound.position = cell->value == Value::kAutoIncrement ? kAssignedByAutoIncrement : uint8_t{0};
      bound.value = Node(cell->value);
      bound.next = next;
      EXPECT_TRUE(view_.Store(at, bound));
      next = at;
    }
    return next;
  }

  uint32_t Node(Value value) {
    uint32_t at = 0;
    EXPECT_EQ(view_.Append(sizeof(ExprNodeRecord), true, at), kOk);
    ExprNodeRecord node{};
    node.right_kind = kNoRightOperand;
    switch (value) {
      case Value::kNumber:
      case Value::kNullLiteral: {
        OperandRecord operand{};
        operand.type = static_cast<uint8_t>(value == Value::kNumber ? ValueType::Int : ValueType::Null);
        operand.kind = static_cast<uint8_t>(OperandKind::kLiteral);
        operand.length = value == Value::kNumber ? 2 : 0;
        EXPECT_EQ(view_.Append(sizeof operand + 4, true, node.left), kOk);
        EXPECT_TRUE(view_.Store(node.left, operand));
        node.left_kind = kOperandIsValue;
        break;
      }
      case Value::kFoldedNull:
      case Value::kFoldedNumber: {
        ExprEvaluator evaluator;
        evaluator.arena = &statement_.arena();
        ValueCell cell;
        cell.type = value == Value::kFoldedNull ? ValueType::Null : ValueType::Bigint;
        if (value == Value::kFoldedNumber) cell.StoreBigint(12);
        EXPECT_EQ(evaluator.StoreValueList(ValueList{1, &cell}, node.left), kOk);
        node.left_kind = kOperandIsStoredValue;
        break;
      }
      case Value::kAutoIncrement:
        node.left_kind = kNoRightOperand;
        node.reserved[0] = static_cast<uint8_t>(ValueType::Null);
        break;
    }
    EXPECT_TRUE(view_.Store(at, node));
    return at;
  }

  testing::TestStatement statement_;
  DocumentView view_;
};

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
