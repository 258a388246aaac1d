// GROUP_CONCAT's clauses become leading arguments of an ordinary aggregate
// call: DISTINCT, the direction, the key and the separator, then the
// expressions.
#include <gtest/gtest.h>

#include <string>

#include "core/common/result_codes.h"
#include "server/sql/tests/functions/function_oracle.h"

namespace trelun {
namespace {

class GroupConcatParse : public testing::FunctionOracle {
 protected:
  // The tree of `sql`, or "error N".
  std::string Parsed(const std::string& sql) {
    Rebind();
    uint8_t* head = nullptr;
    uint32_t head_offset = 0;
    EXPECT_EQ(AllocRecord(arena_, 88, head, head_offset), 0);
    const int32_t code = Parse(sql);
    return code == kOk ? Tree() : "error " + std::to_string(code);
  }
};

// Parsed trees: f85(DISTINCT, direction, key, separator, expressions...).
TEST_F(GroupConcatParse, ClausesBecomeLeadingArguments) {
  const struct {
    const char* sql;
    const char* tree;
  } cases[] = {
      {"GROUP_CONCAT(a)", "f85(0,0,'',',',a)"},
      {"GROUP_CONCAT(DISTINCT a, b ORDER BY c DESC SEPARATOR ';')", "f85(1,2,c,';',a,b)"},
      {"group_concat(distinct a order by c asc separator ';')", "f85(1,1,c,';',a)"},
      {"GROUP_CONCAT(a ORDER BY b)", "f85(0,1,b,',',a)"},
      {"GROUP_CONCAT(a ORDER BY b + 1)", "f85(0,1,+(b,1),',',a)"},
      {"GROUP_CONCAT(a + 1, (b) SEPARATOR '')", "f85(0,0,'','',+(a,1),b)"},
      {"GROUP_CONCAT(CONCAT(a, ','), b SEPARATOR ', ')", "f85(0,0,'',', ',f132(a,','),b)"},
      {"1 + GROUP_CONCAT(a)", "+(1,f85(0,0,'',',',a))"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Parsed(c.sql), c.tree) << c.sql;
  }
}

TEST_F(GroupConcatParse, MisplacedClausesAreRefused) {
  const struct {
    const char* sql;
    int32_t code;
  } cases[] = {
      {"GROUP_CONCAT a", 515},  // a word without "(" is a name: two names in a row
      {"GROUP_CONCAT(a", kFunctionError},
      {"GROUP_CONCAT(a ORDER b)", kFunctionError},
      {"GROUP_CONCAT(a ORDER BY b, c)", kFunctionError},
      {"GROUP_CONCAT(a ORDER BY b ASC DESC)", kFunctionError},
      {"GROUP_CONCAT(a SEPARATOR)", kFunctionError},
      {"GROUP_CONCAT(a SEPARATOR 1)", kFunctionError},
      {"GROUP_CONCAT(a SEPARATOR ';' b)", kFunctionError},
      {"GROUP_CONCAT(a SEPARATOR ';' ORDER BY a)", kFunctionError},
      {"GROUP_CONCAT()", kExpectedExpression},
      {"GROUP_CONCAT(a,)", kExpectedExpression},
      {"GROUP_CONCAT(DISTINCT)", kExpectedExpression},
      {"GROUP_CONCAT(a ORDER BY)", kExpectedExpression},
      {"GROUP_CONCAT(SUM(a))", kInvalidFunctionType},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Parsed(c.sql), "error " + std::to_string(c.code)) << c.sql;
  }
}

}  // namespace
}  // namespace trelun
