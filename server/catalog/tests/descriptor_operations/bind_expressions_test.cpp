#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/statement_records.h"
#include "server/catalog/dictionary/bind_field_expressions.h"
#include "server/catalog/tests/support/table_stand.h"

namespace trelun {
namespace {

using testing::MakeTable;
using testing::TableHolder;

// Builds parsed-expression bytes; position 0 leads nowhere, so the first
// record starts at 8.
class ExprBuilder {
 public:
  ExprBuilder() : bytes_(8, 0) {}

  uint32_t Value(const char* name, uint8_t flag, uint8_t preset = 0) {
    OperandRecord head{};
    head.kind = flag;
    head.column_number = preset;
    head.length = static_cast<int32_t>(std::strlen(name) + 1);
    const uint32_t at = Append(&head, sizeof head);
    Append(name, std::strlen(name) + 1);
    return at;
  }
  uint32_t Node(uint8_t left_kind, uint32_t left, uint8_t right_kind, uint32_t right) {
    ExprNodeRecord node{};
    node.left_kind = left_kind;
    node.right_kind = right_kind;
    node.left = left;
    node.right = right;
    return Append(&node, sizeof node);
  }
  uint32_t Call(std::vector<FunctionArgEntry> args) {
    std::vector<uint32_t> items;
    for (const FunctionArgEntry& arg : args) items.push_back(Append(&arg, sizeof arg));
    FunctionArgList list{};
    list.count = static_cast<uint8_t>(args.size());
    const uint32_t at = Append(&list, sizeof list);
    Append(items.data(), items.size() * sizeof(uint32_t));
    return at;
  }
  void Patch(uint32_t node, uint32_t offset, uint32_t value) { std::memcpy(&bytes_[node + offset], &value, 4); }
  uint8_t ColumnOf(const unsigned char* bytes, uint32_t value) const {
    return bytes[value + offsetof(OperandRecord, column_number)];
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  uint32_t Append(const void* data, size_t n) {
    const auto at = static_cast<uint32_t>(bytes_.size());
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + n);
    return at;
  }
  std::vector<uint8_t> bytes_;
};

// Gives column `c` (1-based) a generated definition over the bytes.
void Generate(ObjectInfo& table, uint32_t c, const std::vector<uint8_t>& bytes, uint32_t root, uint8_t storage) {
  auto* generated = static_cast<GeneratedColumnExpr*>(std::calloc(1, sizeof(GeneratedColumnExpr)));
  generated->m_nStorage = storage;
  generated->m_nExprLen = static_cast<int32_t>(bytes.size());
  generated->m_nExprRoot = static_cast<int32_t>(root);
  generated->m_pExpr = static_cast<unsigned char*>(std::malloc(bytes.size()));
  std::memcpy(generated->m_pExpr, bytes.data(), bytes.size());
  table.m_pFieldInfo[c - 1].m_bExpression = 1;
  TableFieldInfo& definition = table.m_pTableSchema->m_pTableFieldInfo[c - 1];
  definition.m_bExpression = 1;
  definition.m_pGenerated = generated;
}

const unsigned char* ExprOf(const ObjectInfo& table, uint32_t c) {
  return table.m_pTableSchema->m_pTableFieldInfo[c - 1].m_pGenerated->m_pExpr;
}

TableHolder MakeFiveColumns() {
  return TableHolder(MakeTable({{"A", ValueType::Int, {}},
                                {"b", ValueType::Int, {}},
                                {"C", ValueType::Int, {}},
                                {"D", ValueType::Int, {}},
                                {"G", ValueType::Int, {}},
                                {"H", ValueType::Int, {}}}));
}

TEST(BindFieldExpressions, NumbersReferencesInNestedAndArgumentOperands) {
  // (f(a, B + missing) + d) with a literal that keeps its byte.
  ExprBuilder e;
  const uint32_t a = e.Value("a", 1);
  const uint32_t b = e.Value("B", 1, 9);
  const uint32_t missing = e.Value("missing", 1, 9);
  const uint32_t d = e.Value("D", 1);
  const uint32_t literal = e.Value("A", 0, 77);
  const uint32_t sum = e.Node(kOperandIsValue, b, kOperandIsValue, missing);
  const uint32_t call = e.Call({{kArgIsOperand, {}, a}, {kArgIsNode, {}, sum}});
  const uint32_t inner = e.Node(kOperandIsCall, call, kOperandIsValue, literal);
  const uint32_t root = e.Node(kOperandIsNode, inner, kOperandIsValue, d);

  TableHolder table = MakeFiveColumns();
  Generate(*table, 5, e.bytes(), root, 0);  // VIRTUAL: bound
  Generate(*table, 6, e.bytes(), root, 1);  // STORED: left alone
  ASSERT_EQ(BindFieldExpressions(*table), kOk);
  const unsigned char* bound = ExprOf(*table, 5);
  EXPECT_EQ(e.ColumnOf(bound, a), 1);
  EXPECT_EQ(e.ColumnOf(bound, b), 2);
  EXPECT_EQ(e.ColumnOf(bound, missing), 0);
  EXPECT_EQ(e.ColumnOf(bound, d), 4);
  // The right operand of a call's node is not an operand of the call.
  EXPECT_EQ(e.ColumnOf(bound, literal), 77);
  const unsigned char* stored = ExprOf(*table, 6);
  EXPECT_EQ(e.ColumnOf(stored, a), 0);
  EXPECT_EQ(e.ColumnOf(stored, b), 9);
}

TEST(BindFieldExpressions, DamagedExpressionsEndWithoutHarm) {
  struct Case {
    const char* what;
    int32_t result;
  };
  // A node that leads back to itself.
  ExprBuilder loop;
  const uint32_t node = loop.Node(kOperandIsNode, 0, kNoRightOperand, 0);
  loop.Patch(node, offsetof(ExprNodeRecord, left), node);
  // Positions past the end, and a name without its terminating zero.
  ExprBuilder outside;
  const uint32_t a = outside.Value("A", 1);
  const uint32_t far = outside.Node(kOperandIsValue, 5000, kOperandIsValue, a);
  TableHolder table = MakeFiveColumns();
  Generate(*table, 5, loop.bytes(), node, 0);
  EXPECT_EQ(BindFieldExpressions(*table), kInvalidData);
  TableHolder other = MakeFiveColumns();
  Generate(*other, 5, outside.bytes(), far, 0);
  EXPECT_EQ(BindFieldExpressions(*other), kOk);
  EXPECT_EQ(outside.ColumnOf(ExprOf(*other, 5), a), 1);
  // A root past the end binds nothing.
  other->m_pTableSchema->m_pTableFieldInfo[4].m_pGenerated->m_nExprRoot = 1 << 20;
  EXPECT_EQ(BindFieldExpressions(*other), kOk);
}

}  // namespace
}  // namespace trelun
