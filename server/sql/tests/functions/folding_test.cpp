#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "core/common/result_codes.h"
#include "core/session/statement_records.h"
#include "core/values/cell/cell_views.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/functions/function_folding.h"
#include "core/parse/function_codes.h"
#include "server/sql/functions/function_results.h"

namespace trelun {
namespace {

namespace oc = operator_code;

// Writes statement records the way the parser lays them out.
class Records {
 public:
  explicit Records(uint32_t size = 0x10000) {
    EXPECT_EQ(document.AllocMainBuffer(nullptr, size), 0);
    // Offset 0 means "none": the statement head comes first in a document.
    uint8_t* head = nullptr;
    uint32_t offset = 0;
    EXPECT_EQ(AllocRecord(document, StatementRecord::kStatementHead, head, offset), 0);
  }

  uint32_t Int(int32_t v) { return Operand(ValueType::Int, &v, sizeof v); }
  uint32_t Text(const char* s) { return Operand(ValueType::Varchar, s, static_cast<int32_t>(std::strlen(s) + 1)); }
  uint32_t Absent() { return Operand(ValueType::AbsentOperand, nullptr, 0); }
  uint32_t Column() {
    const uint32_t offset = Operand(ValueType::None, "c", 2);
    document.ConvertOffset2Addr(offset)[1] = static_cast<uint8_t>(OperandKind::kColumn);
    return offset;
  }

  uint32_t Node(uint8_t op, uint8_t left_kind, uint32_t left, uint8_t right_kind, uint32_t right) {
    ExprNodeRecord node{};
    node.op = op;
    node.left_kind = left_kind;
    node.left = left;
    node.right_kind = right_kind;
    node.right = right;
    return Store(node);
  }
  uint32_t Binary(uint8_t op, uint32_t left_value, uint32_t right_value) {
    return Node(op, kOperandIsValue, left_value, kOperandIsValue, right_value);
  }

  // A call whose arguments are operand records (kind 0) or nodes (kind 1).
  uint32_t Call(uint8_t code, std::initializer_list<std::pair<uint8_t, uint32_t>> args) {
    uint8_t* list = nullptr;
    uint32_t list_offset = 0;
    EXPECT_EQ(AllocRecord(document, FunctionArgListSize(static_cast<uint32_t>(args.size()), false), list, list_offset), 0);
    list[0] = static_cast<uint8_t>(args.size());
    size_t k = 0;
    for (const auto& [kind, offset] : args) {
      FunctionArgEntry entry{};
      entry.kind = kind;
      entry.offset = offset;
      const uint32_t entry_offset = Store(entry);
      list = document.ConvertOffset2Addr(list_offset);
      std::memcpy(list + 4 + 4 * k++, &entry_offset, 4);
    }
    return Node(code, kOperandIsCall, list_offset, kNoRightOperand, 0);
  }

  int32_t Fold(uint32_t node, ValueCell& result) { return EvaluateFunctionNode(document, pool, node, result, &ServerCallFolder()); }

  CBaseBson document;
  CTrelunBufferPool pool;

 private:
  uint32_t Operand(ValueType type, const void* payload, int32_t length) {
    uint8_t* place = nullptr;
    uint32_t offset = 0;
    EXPECT_EQ(AllocRecord(document, sizeof(OperandRecord) + static_cast<uint32_t>(length), place, offset), 0);
    OperandRecord head{};
    head.type = static_cast<uint8_t>(type);
    head.length = length;
    StoreRecord(place, head);
    if (length > 0) std::memcpy(place + sizeof head, payload, static_cast<size_t>(length));
    return offset;
  }
  template <typename Record>
  uint32_t Store(const Record& record) {
    uint8_t* place = nullptr;
    uint32_t offset = 0;
    EXPECT_EQ(AllocRecord(document, sizeof record, place, offset), 0);
    StoreRecord(place, record);
    return offset;
  }
};

std::string Shown(const ValueCell& v) {
  switch (v.type) {
    case ValueType::Null: return "NULL";
    case ValueType::Int: return "INT " + std::to_string(v.Int());
    case ValueType::Bigint: return "BIGINT " + std::to_string(v.Bigint());
    case ValueType::Varchar: return "'" + std::string(TextOf(v)) + "'";
    default: return "type " + std::to_string(static_cast<int>(v.type));
  }
}

TEST(ConstantFolding, OperatorsAndCalls) {
  Records r;
  // 1 + 2 * 3
  const uint32_t product = r.Binary(oc::kMultiply, r.Int(2), r.Int(3));
  const uint32_t sum = r.Node(oc::kAdd, kOperandIsValue, r.Int(1), kOperandIsNode, product);
  const uint32_t abc = r.Text("ABC");
  const uint32_t lower = r.Call(function_code::kLower, {{kArgIsOperand, abc}});
  const struct {
    const char* what;
    uint32_t node;
    int32_t code;
    const char* expected;
  } cases[] = {
      {"1 + 2 * 3", sum, kOk, "BIGINT 7"},
      {"no node", 0, kOk, "INT 1"},
      {"7 DIV 2", r.Binary(oc::kIntegerDivide, r.Int(7), r.Int(2)), kOk, "BIGINT 3"},
      {"1 AND 0", r.Binary(oc::kAnd, r.Int(1), r.Int(0)), kOk, "INT 0"},
      {"NOT 0", r.Node(oc::kNot, kOperandIsValue, r.Int(0), kNoRightOperand, 0), kOk, "INT 1"},
      {"1 XOR 0", r.Binary(oc::kXor, r.Int(1), r.Int(0)), kInvalidFunctionType, ""},
      {"'a' || 2", r.Binary(oc::kConcat, r.Text("a"), r.Int(2)), kOk, "'a2'"},
      {"LOWER('ABC')", lower, kOk, "'abc'"},
      {"LOWER(12)", r.Call(function_code::kLower, {{kArgIsOperand, r.Int(12)}}), kOk, "'12'"},
      {"UPPER(LOWER('ABC'))", r.Call(function_code::kUpper, {{kArgIsNode, lower}}), kOk, "'ABC'"},
      {"RAND()", r.Call(function_code::kRand, {}), kInvalidFunctionType, ""},
      {"NOW()", r.Call(function_code::kNow, {}), kInvalidFunctionType, ""},
      {"WEEK(1, 0)", r.Call(function_code::kWeek, {{kArgIsOperand, r.Int(1)}, {kArgIsOperand, r.Int(0)}}),
       kInvalidFunctionType, ""},
      {"ABS(-3)", r.Call(function_code::kAbs, {{kArgIsOperand, r.Int(-3)}}), kOk, "INT 3"},
      {"a column", r.Binary(oc::kAdd, r.Column(), r.Int(1)), kInvalidFunctionType, ""},
      {"a node outside the document", r.Node(oc::kAdd, kOperandIsNode, 0x7FFFFFF0u, kOperandIsValue, r.Int(1)),
       kInvalidData, ""},
  };
  for (const auto& c : cases) {
    ValueCell result{};
    EXPECT_EQ(r.Fold(c.node, result), c.code) << c.what;
    if (c.code == kOk) {
      EXPECT_EQ(Shown(result), c.expected) << c.what;
    }
  }
  // LOWER wrote into a copy: the record keeps its text.
  EXPECT_EQ(std::memcmp(r.document.ConvertOffset2Addr(abc) + sizeof(OperandRecord), "ABC", 4), 0);
}

TEST(ConstantFolding, RoundWithoutItsUnitRoundsToWholeNumbers) {
  // The omitted second argument is 0 places, for a text that reads as a
  // date too: MySQL reads its leading number.
  Records r;
  const uint32_t round =
      r.Call(function_code::kRound, {{kArgIsOperand, r.Text("2020-05-17 13:00:00")}, {kArgIsOperand, r.Absent()}});
  ValueCell result{};
  ASSERT_EQ(r.Fold(round, result), kOk);
  ASSERT_EQ(result.type, ValueType::Double);
  EXPECT_EQ(result.Double(), 2020.0);
  const uint32_t number = r.Call(function_code::kRound, {{kArgIsOperand, r.Text("2.5")}, {kArgIsOperand, r.Absent()}});
  ASSERT_EQ(r.Fold(number, result), kOk);
  ASSERT_EQ(result.type, ValueType::Double);
  EXPECT_EQ(result.Double(), 2.0);
}

TEST(ConstantFolding, ADeepChainFoldsWithoutDeepRecursion) {
  constexpr int kNodes = 100000;
  Records r(kNodes * sizeof(ExprNodeRecord) + 0x10000);
  const uint32_t one = r.Int(1);
  uint32_t chain = r.Binary(oc::kAdd, one, one);
  for (int i = 1; i < kNodes; ++i) chain = r.Node(oc::kAdd, kOperandIsNode, chain, kOperandIsValue, one);
  ValueCell result{};
  ASSERT_EQ(r.Fold(chain, result), kOk);
  EXPECT_EQ(Shown(result), "BIGINT " + std::to_string(kNodes + 1));
}

// Records shared between operands (or in a cycle) are no tree: folding them
// could double a text at every level, so they are refused, not folded.
TEST(ConstantFolding, SharedOrCyclicRecordsAreRefused) {
  Records r(0x10000);
  uint32_t shared = r.Binary(oc::kConcat, r.Text("ab"), r.Text("cd"));
  for (int i = 0; i < 40; ++i) shared = r.Node(oc::kConcat, kOperandIsNode, shared, kOperandIsNode, shared);
  ValueCell result{};
  EXPECT_EQ(r.Fold(shared, result), kInvalidData);

  const uint32_t one = r.Int(1);
  const uint32_t loop = r.Binary(oc::kAdd, one, one);
  ExprNodeRecord node = LoadRecord<ExprNodeRecord>(r.document.ConvertOffset2Addr(loop));
  node.left_kind = kOperandIsNode;
  node.left = loop;
  std::memcpy(r.document.ConvertOffset2Addr(loop), &node, sizeof node);
  EXPECT_EQ(r.Fold(loop, result), kInvalidData);
}

}  // namespace
}  // namespace trelun
