// Value lists that outlive their rows: copies in the pool, lists kept in
// the statement arena, and the operands and IN lists that read them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/document/value_list.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/tests/exec/exec_fixture.h"

namespace trelun {
namespace {

class StoredLists : public testing::ExecFixture {
 protected:
  uint32_t Store(std::vector<ValueCell> cells) {
    uint32_t offset = 0;
    EXPECT_EQ(evaluator_.StoreValueList(ValueList{static_cast<uint8_t>(cells.size()), cells.data()}, offset), 0);
    return offset;
  }

  std::string Shown(const ValueList& list) {
    std::string s;
    for (uint8_t k = 0; k < list.count; ++k) s += (k ? ", " : "") + Show(list.cells[k]);
    return s;
  }

  // The condition's answer on a row of (a, b), or the code.
  std::string Check(uint32_t root, const RowSlot& row) {
    ConditionChecker checker;
    checker.Init(&services_, nullptr, &arena_, nullptr, nullptr);
    uint8_t answer = 0xEE;
    const int32_t code = checker.CheckCondition(nullptr, &row, root, answer);
    return code == 0 ? "answer " + std::to_string(answer) : "code " + std::to_string(code);
  }
};

TEST_F(StoredLists, CopiesKeepTheirTextAfterTheSourceChanges) {
  std::string kiwi = "kiwi";
  ValueCell source[2] = {BytesCell(ValueType::Varchar, kiwi.c_str(), 5), IntCell(7)};
  ValueCell one{};
  ValueList copy;
  ASSERT_EQ(evaluator_.CopyValueList(ValueList{2, source}, one, copy), 0);
  ValueList single;
  ASSERT_EQ(evaluator_.CopyValueList(ValueList{1, source}, one, single), 0);
  EXPECT_EQ(single.cells, &one);
  const uint32_t stored = Store({source[0], source[1]});
  kiwi.assign("XXXX");
  EXPECT_EQ(Shown(copy), "'kiwi', INT 7");
  EXPECT_EQ(Shown(single), "'kiwi'");
  ValueList read;
  ASSERT_EQ(evaluator_.ReadStoredList(stored, one, read), 0);
  EXPECT_EQ(Shown(read), "'kiwi', INT 7");
}

TEST_F(StoredLists, ArenaListsReadBackUnchanged) {
  const char bytes[3] = {0, static_cast<char>(0xFF), 0x41};
  const uint32_t stored = Store({IntCell(3), BytesCell(ValueType::Varchar, "", 0), NullCell(),
                                 BytesCell(ValueType::Blob, bytes, 3), BytesCell(ValueType::Varchar, "fig", 4)});
  const std::vector<uint8_t> before(At(stored), At(stored) + 4 + 5 * sizeof(ValueCell));
  ValueCell one{};
  ValueList list;
  ASSERT_EQ(evaluator_.ReadStoredList(stored, one, list), 0);
  ASSERT_EQ(list.count, 5);
  EXPECT_EQ(Show(list.cells[0]), "INT 3");
  EXPECT_EQ(Show(list.cells[1]), "''");  // the empty text is not NULL
  EXPECT_EQ(Show(list.cells[2]), "NULL");
  ASSERT_EQ(list.cells[3].type, ValueType::Blob);
  EXPECT_EQ(std::string(list.cells[3].Text(), 3), std::string(bytes, 3));
  EXPECT_EQ(Show(list.cells[4]), "'fig'");
  // Reading resolves the texts on a copy: the stored list stays as it was.
  EXPECT_EQ(std::vector<uint8_t>(At(stored), At(stored) + before.size()), before);
  EXPECT_EQ(evaluator_.ReadStoredList(0xFFFFFF, one, list), kInvalidExpression);
}

// A cell written over in a stored list: a text of another length is
// placed anew and the list names it, a fixed-width cell goes in byte for
// byte (a DECIMAL keeps its precision and last limbs where a text keeps its
// owner and offset), and the other cells stay as they were.
TEST_F(StoredLists, ACellWrittenOverReadsAsTheNewValue) {
  const uint32_t stored = Store({BytesCell(ValueType::Varchar, "kiwi", 4), IntCell(7)});
  ValueCell decimal = TypeOnlyCell(ValueType::Decimal);
  decimal.owner = 36;            // the declared precision
  decimal.length = 0x01020304;   // limb 2
  decimal.capacity = 0x0A0B0C0D;  // limb 3
  decimal.collation = 4;          // limbs in use
  struct Case {
    uint8_t index;
    ValueCell value;
    std::string shown;
  };
  const std::string longer(300, 'p');
  const Case cases[] = {
      {0, BytesCell(ValueType::Varchar, longer.c_str(), 300), "'" + longer + "', INT 7"},
      {0, BytesCell(ValueType::Varchar, "", 0), "'', INT 7"},
      {1, IntCell(-8), "'', INT -8"},
      {0, BytesCell(ValueType::Varchar, "fig", 3), "'fig', INT -8"},
      {1, BytesCell(ValueType::Varchar, "x", 1), "'fig', 'x'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    ASSERT_EQ(evaluator_.StoreListCell(stored, c.index, c.value), 0);
    ValueCell one{};
    ValueList read;
    ASSERT_EQ(evaluator_.ReadStoredList(stored, one, read), 0);
    EXPECT_EQ(Shown(read), c.shown);
  }
  ASSERT_EQ(evaluator_.StoreListCell(stored, 1, decimal), 0);
  EXPECT_EQ(std::memcmp(At(stored) + DocumentValueList::SizeFor(1), &decimal, sizeof decimal), 0);
  // Only the cells the list has.
  EXPECT_EQ(evaluator_.StoreListCell(stored, 2, IntCell(1)), kInvalidExpression);
}

TEST_F(StoredLists, OperandsAndInListsOfStoredRows) {
  // (a, b) compared with a stored row, and a alone with its first cell.
  const uint32_t row_of_two = Store({IntCell(1), IntCell(2)});
  const uint32_t compare = ParseBound("(a, b) = (0, 0)");
  uint8_t* node = At(compare);
  node[offsetof(ExprNodeRecord, right_kind)] = 8;
  StoreRecord(node + offsetof(ExprNodeRecord, right), row_of_two);
  const uint32_t first = ParseBound("a = 0");
  node = At(first);
  node[offsetof(ExprNodeRecord, right_kind)] = 8;
  StoreRecord(node + offsetof(ExprNodeRecord, right), row_of_two);
  // a IN a stored row of one cell; NULL; none (a list that gave no row).
  const auto in_row = [&](const char* text, uint32_t stored, uint32_t count) {
    const uint32_t root = ParseBound(text);
    uint8_t* record = At(Node(root).right);
    record[offsetof(InListRecord, kind)] = 8;
    StoreRecord(record + offsetof(InListRecord, count), count);
    StoreRecord(record + sizeof(InListRecord), stored);
    return root;
  };
  const uint32_t in_two = in_row("a IN (0)", Store({IntCell(2)}), 1);
  const uint32_t in_null = in_row("a NOT IN (0)", Store({NullCell()}), 1);
  const uint32_t in_none = in_row("a NOT IN (0)", 0, 0);
  struct Case {
    uint32_t root;
    ValueCell a, b;
    const char* value;
  };
  const Case cases[] = {
      {compare, IntCell(1), IntCell(2), "INT 1"},
      {compare, IntCell(1), IntCell(3), "INT 0"},
      {compare, IntCell(1), NullCell(), "NULL"},
      {first, IntCell(1), IntCell(9), "INT 1"},
      {in_two, IntCell(2), NullCell(), "INT 1"},
      {in_two, IntCell(3), NullCell(), "INT 0"},
      {in_null, IntCell(3), NullCell(), "NULL"},
      {in_none, IntCell(3), NullCell(), "INT 1"},
  };
  for (const Case& c : cases) {
    const RowSlot row = CellRow({c.a, c.b});
    evaluator_.current_row = &row;
    ValueCell out{};
    ASSERT_EQ(evaluator_.EvaluateExpression(c.root, out), 0);
    EXPECT_EQ(Show(out), c.value);
  }
  // The checker answers NOT IN of a stored row the same way.
  for (const auto& [stored, answer] : {std::pair{Store({NullCell()}), "answer 2"}, std::pair{Store({IntCell(3)}), "answer 0"},
                                       std::pair{Store({IntCell(4)}), "answer 1"}}) {
    const uint32_t root = ParseCondition("a NOT IN (0)");
    uint8_t* record = At(Predicate(CondNode(root).left).right);
    record[offsetof(InListRecord, kind)] = 8;
    StoreRecord(record + sizeof(InListRecord), stored);
    EXPECT_EQ(Check(root, CellRow({IntCell(3)})), answer);
  }
}

}  // namespace
}  // namespace trelun
