#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/memory/arena_pool.h"
#include "core/parse/decimal_truth.h"
#include "core/parse/expr_parse_state.h"
#include "core/parse/literal_charset.h"
#include "core/parse/operator_tables.h"
#include "core/values/cell/fresh_cells.h"

namespace trelun {
namespace {

TEST(OperatorTables, PrioritiesAndKinds) {
  struct Case {
    uint8_t code, priority, kind;
  } cases[] = {
      {1, 15, 1},   {2, 15, 1},   {3, 16, 1},   {5, 16, 1},   {17, 16, 1},  {6, 14, 1},   {7, 9, 2},
      {10, 20, 2},  {11, 20, 2},  {9, 9, 2},    {16, 9, 2},   {19, 9, 2},   {25, 9, 2},   {27, 9, 2},   {31, 9, 2},   {35, 9, 2},
      {12, 4, 1},   {15, 13, 1},  {18, 18, 1},  {43, 18, 1},  {38, 18, 5},  {39, 19, 3},  {40, 7, 3},
      {41, 5, 3},   {42, 8, 3},   {44, 6, 3},   {45, 11, 5},  {46, 17, 5},  {47, 10, 5},  {48, 12, 5},
      {49, 12, 5},  {107, 19, 1}, {108, 19, 1}, {50, 20, 4},  {56, 20, 4},  {58, 20, 4},  {92, 20, 4},
      {105, 20, 4}, {109, 20, 4}, {117, 20, 4}, {119, 20, 4}, {199, 20, 4}, {202, 20, 4}, {227, 20, 4},
      {230, 20, 4}, {247, 20, 4}, {248, 20, 4}, {254, 20, 4}, {0, 0, 0},    {13, 0, 0},   {14, 0, 0},   {26, 0, 0},
      {28, 0, 0},   {30, 0, 0},   {36, 0, 0},   {37, 0, 0},   {57, 0, 0},   {93, 0, 0},   {104, 0, 0},
      {118, 0, 0},  {255, 0, 0},
      // FOUND_ROWS and ROW_COUNT are calls like the other functions (with
      // priority 0 they could not be called); SHA2, TO_BASE64, SHA1,
      // FROM_BASE64, COLLATION, ANY_VALUE, BENCHMARK and COERCIBILITY likewise; REGEXP
      // stands where a comparison stands.
      {78, 20, 4},  {79, 20, 4},  {200, 20, 4}, {201, 20, 4}, {229, 20, 4}, {249, 20, 4}, {252, 20, 4}, {253, 20, 4},
      {228, 9, 1},
  };
  for (const Case& c : cases) {
    OperatorEntry e{0, 99, 99};
    SetOperatorPriority(&e, c.code);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.priority, c.priority) << int{c.code};
    EXPECT_EQ(e.kind, c.kind) << int{c.code};
  }
}

TEST(OperatorTables, Arities) {
  struct Case {
    uint8_t code;
    int32_t arity;
  } cases[] = {
      {10, 1},  {11, 1},  {18, 1},  {38, 1},  {39, 1},  {42, 1},  {43, 1},  {7, 2},   {0, 2},
      {40, 2},  {93, 2},  {255, 2}, {27, 11}, {50, 11}, {92, 11}, {131, 11}, {199, 11}, {202, 11},
      {227, 11}, {230, 11}, {247, 11}, {248, 11}, {254, 11}, {105, 10}, {106, 10}, {109, 10}, {117, 10}, {119, 10},
      {128, 10}, {130, 10}, {107, 2}, {118, 2}, {200, 11}, {201, 11}, {228, 11}, {229, 11},
      {249, 11}, {252, 11}, {253, 11},
  };
  for (const Case& c : cases) EXPECT_EQ(GetOperatorArity(c.code), c.arity) << int{c.code};
}

TEST(ExprParseState, InitAndFreeUseTheInlineSlots) {
  ExprParseState state;
  state.target_type = 3;
  state.sub_code = 1;
  int x[100];
  for (int& v : x) {
    state.operators.Push(&v);
    state.postfix.Push(&v);
  }
  EXPECT_EQ(state.operators.Capacity(), 128);
  ExprParseState::Free(&state);
  EXPECT_EQ(state.operators.Capacity(), 64);
  EXPECT_EQ(state.postfix.Capacity(), 64);
  EXPECT_EQ(ExprParseState::Init(&state), &state);
  EXPECT_EQ(state.operators.Count(), 0);
  EXPECT_EQ(state.postfix.GetCount(), 0);
  EXPECT_EQ(state.target_type, kNoTargetColumnType);
  EXPECT_EQ(state.sub_code, 0);
}

TEST(DecimalIsNonZero, LooksAtTheLimbsInUse) {
  ValueCell cell = TypeOnlyCell(ValueType::Decimal);
  EXPECT_EQ(DecimalIsNonZero(cell), 0);  // empty DECIMAL
  cell.SetLimbCount(2);
  EXPECT_EQ(DecimalIsNonZero(cell), 0);
  cell.SetLimb(1, 7);
  EXPECT_EQ(DecimalIsNonZero(cell), 1);
  cell.SetLimbCount(1);
  EXPECT_EQ(DecimalIsNonZero(cell), 0);
}

TEST(ConvertLiteralCharset, ConvertsFromTheClientsCharacterSet) {
  CTrelunBufferPool arena;
  const char gbk[] = "\xD6\xD0\xCE\xC4";  // 中文
  struct Case {
    uint8_t collation;
    const char* text;
    const char* expected;
  } cases[] = {
      {28, gbk, "中文"},        {87, gbk, "中文"},       {24, gbk, "中文"},
      {248, gbk, "中文"},       {8, "caf\xE9", "café"},  {94, "\xE9t\xE9", "été"},
      {86, gbk, "中文"},        {249, gbk, "中文"},      {5, "\xE9", "é"},
      {15, "\xE9", "é"},        {31, "\xE9", "é"},        {47, "\xE9", "é"},
      {48, "\xE9", "é"},        {49, "\xE9", "é"},
      {33, gbk, gbk},           {45, gbk, gbk},          {46, gbk, gbk},
      {83, gbk, gbk},           {224, gbk, gbk},         {63, gbk, gbk},
      {28, "plain", "plain"},
  };
  for (const Case& c : cases) {
    LiteralToken token{c.text, static_cast<int32_t>(std::strlen(c.text)), kQuotedStringToken};
    ASSERT_EQ(ConvertLiteralCharset(c.collation, &token, &arena), kOk) << int{c.collation};
    EXPECT_EQ(std::string(token.text, static_cast<size_t>(token.length)), c.expected) << int{c.collation};
    if (std::strcmp(c.text, c.expected) == 0) {
      EXPECT_EQ(token.text, c.text);  // untouched
    }
  }
  LiteralToken name{gbk, 4, 1};  // not a quoted string
  EXPECT_EQ(ConvertLiteralCharset(28, &name, &arena), kOk);
  EXPECT_EQ(name.text, gbk);
  LiteralToken broken{"\xD6", 1, kQuotedStringToken};
  EXPECT_EQ(ConvertLiteralCharset(28, &broken, &arena), kCharsetConversionFailed);
}

}  // namespace
}  // namespace trelun
