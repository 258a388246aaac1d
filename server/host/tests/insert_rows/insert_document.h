/*
 * Builds a statement document with INSERT rows inside a TestStatement's arena, where records refer
 * to each other by offset and 0 ends a cell chain. Rows reserves the row records as one block,
 * lets Chain append each row's cells and Node each cell's value, stores every record once its
 * chain exists, and at last points the statement head at the result. FirstCell, SetCellCount and
 * SetNext then reach into the stored records, so a test can bend a finished document. They count
 * row offsets from the head's first record, so they need an earlier Rows call without `replace`.
 */
#pragma once
// A statement document with INSERT row records, written as the binder
// leaves them: row records one after the other, each with its chain of
// bound cells whose values are literals, folded constants or the
// auto-increment request.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/binder_records.h"
#include "core/session/insert_records.h"
#include "core/session/statement_records.h"
#include "server/sql/binder/document_view.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/storage/tests/support/table_statement_fakes.h"

namespace trelun::testing {

// Picks the branch in Node: literals become an operand record, folded constants a stored value
// list, and the auto-increment request a node without any operand.
enum class Value : uint8_t { kNumber, kNullLiteral, kFoldedNull, kFoldedNumber, kAutoIncrement, kFoldedText };

struct CellSpec {
  uint8_t column;
  Value value;
  const char* text = "";    // kFoldedText
  int64_t number = 12;      // kFoldedNumber
  // Not used for kAutoIncrement, whose cell gets kAssignedByAutoIncrement as its position.
  uint8_t position = 0;     // the select item of INSERT ... SELECT
};

class InsertDocument {
 public:
  explicit InsertDocument(uint8_t statement_class = static_cast<uint8_t>(StatementClass::kInsert))
      : statement_(statement_class), view_(&statement_.arena()) {}

  // The rows one after the other; `replace` names them through a list.
  // `source_block` makes the first row record INSERT ... SELECT's.
  void Rows(const std::vector<std::vector<CellSpec>>& rows, bool replace = false, uint32_t source_block = 0) {
    uint32_t first = 0;
    // All row records are reserved in one piece before any cell is appended. Row r can then be
    // found at first + r * sizeof(InsertRecord); appending row by row would put the cells of row 0
    // between rows 0 and 1.
    ASSERT_EQ(view_.Append(static_cast<uint32_t>(sizeof(InsertRecord) * rows.size()), true, first), kOk);
    for (size_t r = 0; r < rows.size(); ++r) {
      InsertRecord record{};
      record.cell_count = static_cast<uint32_t>(rows[r].size());
      record.first_cell = Chain(rows[r]);
      record.query_source = source_block != 0 ? 1 : 0;
      record.source_block = source_block;
      ASSERT_TRUE(view_.Store(first + static_cast<uint32_t>(r * sizeof record), record));
    }
    uint32_t named = first;
    if (replace) {
      ASSERT_EQ(view_.Append(sizeof(ReplaceRecordList), true, named), kOk);
      ASSERT_TRUE(view_.Store(named, ReplaceRecordList{first, static_cast<uint32_t>(rows.size()), {}}));
    }
    statement_.head()->first_record = named;
    // The row count lives in one place: here for plain rows, in the ReplaceRecordList for
    // `replace`, where this word is 0.
    statement_.head()->flush_target_or_records = replace ? 0 : static_cast<uint32_t>(rows.size());
  }

  // The first cell record of row `row`.
  uint32_t FirstCell(uint32_t row) {
    InsertRecord record{};
    EXPECT_TRUE(view_.Load(statement_.head()->first_record + row * uint32_t{sizeof record}, record));
    return record.first_cell;
  }
  // Changes the count alone and leaves the chain as it is, so a row of two cells set to 3 claims
  // one more than its links reach.
  void SetCellCount(uint32_t row, uint32_t count) {
    const uint32_t at = statement_.head()->first_record + row * uint32_t{sizeof(InsertRecord)};
    InsertRecord record{};
    ASSERT_TRUE(view_.Load(at, record));
    record.cell_count = count;
    ASSERT_TRUE(view_.Store(at, record));
  }
  // `cell` is an offset as FirstCell returns it. A `next` of 0 ends the chain after this cell, and
  // the cell's own offset makes it loop.
  void SetNext(uint32_t cell, uint32_t next) {
    BoundAssignment bound{};
    ASSERT_TRUE(view_.Load(cell, bound));
    bound.next = next;
    ASSERT_TRUE(view_.Store(cell, bound));
  }

  CExecuteContext Context() { return statement_.Context(nullptr); }
  TestStatement& statement() { return statement_; }
  const DocumentView& view() const { return view_; }

 private:
  uint32_t Chain(const std::vector<CellSpec>& cells) {
    uint32_t next = 0;
    // Built from the back, because a cell must know its successor's offset when it is stored. For
    // cells {a, b}, b is stored first with next 0, then a with b's offset, and a's offset is
    // returned. An empty row returns 0.
    for (auto cell = cells.rbegin(); cell != cells.rend(); ++cell) {
      uint32_t at = 0;
      EXPECT_EQ(view_.Append(sizeof(BoundAssignment), true, at), kOk);
      BoundAssignment bound{};
      bound.column = cell->column;
      bound.position = cell->value == Value::kAutoIncrement ? kAssignedByAutoIncrement : cell->position;
      bound.value = Node(*cell);
      bound.next = next;
      EXPECT_TRUE(view_.Store(at, bound));
      next = at;
    }
    return next;
  }

  // Reserves the node first but stores it last, since the branches fill in node.left with the
  // offset of what they append behind it.
  uint32_t Node(const CellSpec& spec) {
    const Value value = spec.value;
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
        // Both literals get four bytes of room behind the operand, though the length says 2 for a
        // number and 0 for NULL. No value bytes are written into that room here.
        EXPECT_EQ(view_.Append(sizeof operand + 4, true, node.left), kOk);
        EXPECT_TRUE(view_.Store(node.left, operand));
        node.left_kind = kOperandIsValue;
        break;
      }
      case Value::kFoldedNull:
      case Value::kFoldedNumber:
      case Value::kFoldedText: {
        ExprEvaluator evaluator;
        evaluator.arena = &statement_.arena();
        ValueCell cell{};
        cell.type = value == Value::kFoldedNull ? ValueType::Null : ValueType::Bigint;
        if (value == Value::kFoldedNumber) cell.StoreBigint(spec.number);
        if (value == Value::kFoldedText) {
          cell.SetStringRef(spec.text, static_cast<uint32_t>(std::strlen(spec.text)), kCollationBinary);
        }
        // The evaluator writes into the statement's own arena, so the offset it hands back is
        // valid in this document. The constant is a list of one cell, which is why the left kind
        // differs from a literal's.
        EXPECT_EQ(evaluator.StoreValueList(ValueList{1, &cell}, node.left), kOk);
        node.left_kind = kOperandIsStoredValue;
        break;
      }
      case Value::kAutoIncrement:
        // The same "no operand" mark serves the left side too, and node.left stays 0. The Null
        // type goes into the first reserved byte, as there is no operand to carry it.
        node.left_kind = kNoRightOperand;
        node.reserved[0] = static_cast<uint8_t>(ValueType::Null);
        break;
    }
    EXPECT_TRUE(view_.Store(at, node));
    return at;
  }

  // Must stay declared before view_, which is constructed over this statement's arena.
  TestStatement statement_;
  DocumentView view_;
};

}  // namespace trelun::testing
