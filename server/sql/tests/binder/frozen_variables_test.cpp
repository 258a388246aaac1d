// Variables frozen at bind: a statement that assigns no variable reads
// each once, and every row sees that value; one that assigns a variable
// reads them row by row. Queries never freeze.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/conversions/value_accessors.h"
#include "server/sql/evaluator/execution_services.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/evaluator/frozen_variable.h"
#include "server/sql/tests/binder/binder_fixture.h"

namespace trelun::testing {
namespace {

// Session values standing in for the execution: @N is 5, @E the empty
// text, anything else NULL; reads are counted.
class TestValues : public ExecutionServices {
 public:
  int32_t GetConstantValue(const OperandRecord&, const uint8_t* payload, bool, CTrelunBufferPool&,
                           ValueCell& out) override {
    ++reads;
    const char* name = reinterpret_cast<const char*>(payload);
    if (std::strcmp(name, "N") == 0) {
      out = IntCell(5);
    } else if (std::strcmp(name, "E") == 0) {
      out = BytesCell(ValueType::Varchar, "", 1);
    } else {
      out = NullCell();
    }
    return kOk;
  }
  int32_t SetVariableValue(const OperandRecord&, const uint8_t*, const ValueCell&) override { return kOk; }
  int32_t CallFunction(CTrelunBufferPool&, uint8_t, const FunctionArgList&, const ValueCell*, ValueCell&,
                       RandomState*) override {
    return kUnderDevelopment;
  }
  int32_t GetTableObject(int32_t, uint8_t, const ObjectInfo*&) override { return kUnderDevelopment; }
  int reads = 0;
};

class FrozenVariables : public BinderFixture {
 protected:
  void SetUp() override {
    BinderFixture::SetUp();
    services_.values = &values_;
  }
  // Binds `sql` (a query), then freezes as a statement of another class
  // does; the kinds of the items' operands and their values.
  void BindAndFreeze(const std::string& sql, std::vector<uint8_t>& kinds, std::vector<std::string>& shown) {
    ASSERT_EQ(Parse(sql), 0) << sql;
    CExecutePlanManager manager;
    Attach(manager, Session(0, true));
    ASSERT_EQ(manager.BuildExecutePlan(), kOk) << sql << " " << message_;
    ASSERT_EQ(manager.FreezeVariables(), kOk) << sql;
    for (const BoundSelectItem& item : Items(Block())) {
      kinds.push_back(FirstOperandKind(item.expression));
      ExprEvaluator evaluator;
      evaluator.arena = &document_;
      ValueCell value{};
      const bool frozen = kinds.back() == static_cast<uint8_t>(OperandKind::kFrozenVariable);
      if (!frozen) {
        shown.emplace_back("per row");
        continue;
      }
      ASSERT_EQ(evaluator.EvaluateExpression(item.expression, value), kOk) << sql;
      char text[kValueTextSize] = {};
      (void)ValueToText(value, text);
      if (value.type == ValueType::Null) {
        shown.emplace_back("NULL");
      } else {
        shown.emplace_back(value.type == ValueType::Varchar ? "'" + std::string(value.Text()) + "'" : text);
      }
    }
  }
  // The kind of the operand an item's expression starts with.
  uint8_t FirstOperandKind(uint32_t expression) {
    const ExprNodeRecord node = Read<ExprNodeRecord>(expression);
    const uint32_t operand = node.left_kind == kOperandIsValue ? node.left : Read<ExprNodeRecord>(node.left).left;
    return Read<OperandRecord>(operand).kind;
  }
  TestValues values_;
};

TEST_F(FrozenVariables, EachIsReadOnceUnlessTheStatementAssignsOne) {
  constexpr auto kFrozen = static_cast<uint8_t>(OperandKind::kFrozenVariable);
  constexpr auto kUser = static_cast<uint8_t>(OperandKind::kUserVariable);
  struct Case {
    const char* sql;
    std::vector<uint8_t> kinds;
    std::vector<std::string> shown;
    int reads;
  } const cases[] = {
      {"SELECT @n + 1, @e, @z FROM t", {kFrozen, kFrozen, kFrozen}, {"6", "''", "NULL"}, 3},
      {"SELECT @n * 2, @n FROM t WHERE a = @n", {kFrozen, kFrozen}, {"10", "5"}, 3},
      // An assignment anywhere keeps every read per row.
      {"SELECT @n := @n + 1, @e FROM t", {kUser, kUser}, {"per row", "per row"}, 0},
  };
  for (const Case& c : cases) {
    values_.reads = 0;
    std::vector<uint8_t> kinds;
    std::vector<std::string> shown;
    BindAndFreeze(c.sql, kinds, shown);
    EXPECT_EQ(kinds, c.kinds) << c.sql;
    EXPECT_EQ(shown, c.shown) << c.sql;
    EXPECT_EQ(values_.reads, c.reads) << c.sql;
  }
}

TEST_F(FrozenVariables, QueriesReadTheirVariablesPerRow) {
  ASSERT_EQ(BindAsSystem("SELECT @n + 1 FROM t"), kOk) << message_;
  EXPECT_EQ(FirstOperandKind(Items(Block()).at(0).expression), static_cast<uint8_t>(OperandKind::kUserVariable));
  EXPECT_EQ(values_.reads, 0);
}

}  // namespace
}  // namespace trelun::testing
