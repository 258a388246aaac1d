// The text functions against MySQL 5.7's results, their caps and their
// edge cases.
#include <gtest/gtest.h>

#include <string>

#include "core/values/cell/fresh_cells.h"
#include "core/parse/function_codes.h"
#include "core/common/diagnostics_area.h"
#include "server/sql/tests/functions/fake_session.h"
#include "server/sql/tests/functions/function_oracle.h"

namespace trelun {
namespace {

using testing::OracleRow;

class TextFunctions : public testing::FunctionOracle {};

TEST_F(TextFunctions, AgreeWithMysql) {
  const OracleRow rows[] = {
      {"CONCAT('a', 1, 2.5)", "a12.5", kText},
      {"CONCAT('a', NULL)", "NULL", kNull},
      {"CONCAT_WS(',', 'a', NULL, 'b')", "a,b", kText},
      {"CONCAT_WS(NULL, 'a')", "NULL", kNull},
      {"LENGTH('héllo')", "6", kInt},
      {"CHAR_LENGTH('héllo')", "5", kInt},
      {"BIT_LENGTH('héllo')", "48", kInt},
      {"CHAR_LENGTH(1.5)", "3", kInt},
      {"CHAR_LENGTH(-1.50)", "5", kInt},
      {"CHAR_LENGTH(-5)", "2", kInt},
      {"LENGTH(X'616263')", "3", kInt},
      {"SUBSTRING('héllo', 2, 2)", "él", kText},
      {"SUBSTRING('abc', 0)", "", kText},
      {"SUBSTRING('abc', 4)", "", kText},
      {"SUBSTRING('abc', -1)", "c", kText},
      {"SUBSTRING('abc', -3, 2)", "ab", kText},
      {"SUBSTRING('abc', -4)", "", kText},
      {"SUBSTRING('abc', 2, 0)", "", kText},
      {"SUBSTRING('abc', 1.5)", "bc", kText},
      {"SUBSTRING('abcdef' FROM 2 FOR 3)", "bcd", kText},
      {"SUBSTRING('abcdef' FROM -2)", "ef", kText},
      {"SUBSTR('abcdef', 3)", "cdef", kText},
      {"MID('abcdef', 2, 3)", "bcd", kText},
      {"LEFT('abc', 5)", "abc", kText},
      {"LEFT('héllo', 2)", "hé", kText},
      {"LEFT('abc', -1)", "", kText},
      {"RIGHT('abc', 0)", "", kText},
      {"RIGHT('héllo', 4)", "éllo", kText},
      {"RIGHT('abc', 9)", "abc", kText},
      {"LOWER('ABC')", "abc", kText},
      {"UPPER('abc')", "ABC", kText},
      {"UPPER('straße')", "STRAßE", kText},
      {"LOWER('ÀÉÎ')", "àéî", kText},
      {"UPPER('ǆσé')", "ǄΣÉ", kText},
      {"LOWER(12)", "12", kText},
      {"LOWER(NULL)", "NULL", kNull},
      {"LTRIM('  a  ')", "a  ", kText},
      {"RTRIM('  a  ')", "  a", kText},
      {"LTRIM('\t\n x')", "\t\n x", kText},
      {"TRIM(NULL FROM 'x')", "NULL", kNull},
      {"TRIM(BOTH 'ab' FROM 'abababcab')", "c", kText},
      {"TRIM(LEADING 'x' FROM 'xxaxx')", "axx", kText},
      {"TRIM(TRAILING 'x' FROM 'xxaxx')", "xxa", kText},
      {"TRIM('' FROM 'xax')", "xax", kText},
      {"TRIM('  a  ')", "a", kText},
      {"TRIM(LEADING FROM '  a  ')", "a  ", kText},
      {"TRIM(FROM '  a  ')", "a", kText},
      {"REPLACE('aaa', 'aa', 'b')", "ba", kText},
      {"REPLACE('abc', '', 'x')", "abc", kText},
      {"REPLACE('aXbx', 'x', 'yy')", "aXbyy", kText},
      {"REPLACE('', 'a', 'b')", "", kText},
      {"LOCATE('c', 'abc', 3)", "3", kInt},
      {"LOCATE('é', 'ééé', 3)", "3", kInt},
      {"LOCATE('B', 'abc')", "2", kInt},
      {"LOCATE('b', 'abc', 3)", "0", kInt},
      {"LOCATE('', 'abc')", "1", kInt},
      {"LOCATE('', 'abc', 4)", "4", kInt},
      {"LOCATE('', 'abc', 5)", "0", kInt},
      {"LOCATE('a', 'abc', 0)", "0", kInt},
      {"LOCATE('b', X'616263')", "2", kInt},
      {"UPPER(X'616263')", "abc", kText},
      {"LOCATE('B', X'616263')", "0", kInt},
      {"INSTR('foobar', 'BAR')", "4", kInt},
      {"INSTR('héllo', 'l')", "3", kInt},
      {"STRCMP('a', 'a ')", "0", kInt},
      {"STRCMP('a', 'B')", "-1", kInt},
      {"STRCMP('b', 'a')", "1", kInt},
      {"LPAD('hi', 4, '?!')", "?!hi", kText},
      {"LPAD('hi', 1, '?!')", "h", kText},
      {"LPAD('hé', 5, 'ñx')", "ñxñhé", kText},
      {"RPAD('hi', 5, 'ab')", "hiaba", kText},
      {"LPAD('hi', 5, '')", "NULL", kNull},
      {"LPAD('hi', -1, 'x')", "NULL", kNull},
      {"REPEAT('ab', 3)", "ababab", kText},
      {"REPEAT('ab', 2.5)", "ababab", kText},
      {"REPEAT('ab', -1)", "", kText},
      {"REPEAT('ab', 20000000)", "NULL", kNull},
      {"REPEAT('', 3000000)", "", kText},
      {"REVERSE('héllo')", "olléh", kText},
      {"SUBSTRING_INDEX('a.b.c', '.', 2)", "a.b", kText},
      {"SUBSTRING_INDEX('a.b.c', '.', -2)", "b.c", kText},
      {"SUBSTRING_INDEX('a.b.c', '.', 3)", "a.b.c", kText},
      {"SUBSTRING_INDEX('a.b.c', '.', -3)", "a.b.c", kText},
      {"SUBSTRING_INDEX('a.b.c', '.', 0)", "", kText},
      {"SUBSTRING_INDEX('a.b.c', '', 1)", "", kText},
      {"SUBSTRING_INDEX('aXbxc', 'x', 1)", "aXb", kText},
      {"INSERT('Quadratic', 3, 4, 'What')", "QuWhattic", kText},
      {"INSERT('abc', 2, 100, 'x')", "ax", kText},
      {"INSERT('abc', 2, -1, 'x')", "ax", kText},
      {"INSERT('abc', 4, 1, 'x')", "abc", kText},
      {"INSERT('héllo', 2, 1, 'e')", "hello", kText},
      {"ASCII('')", "0", kInt},
      {"ASCII('a')", "97", kInt},
      {"ORD('a')", "97", kBigint},
      {"ORD('é')", "50089", kBigint},
      {"QUOTE(NULL)", "NULL", kText},
      {"QUOTE('it''s')", "'it\\'s'", kText},
      {"QUOTE('a\\\\b')", "'a\\\\b'", kText},
      {"SPACE(3)", "   ", kText},
      {"SPACE(-3)", "", kText},
      {"MD5(X'616263')", "900150983cd24fb0d6963f7d28e17f72", kText},
  };
  Check(rows, std::size(rows));
}

// Text results stop at the session's max_allowed_packet: a longer one is
// NULL with warning 1301 naming the function and the bound. The size is
// known before any memory is taken, also for counts near 2^63.
TEST_F(TextFunctions, ResultsStopAtTheSessionsLargestPacket) {
  testing::FakeSession session;
  session.largest_result_text = 4194304;
  session_view_ = &session;
  ValueCell value{};
  ASSERT_EQ(Evaluate("REPEAT('ab', 2097152)", value), 0);
  ASSERT_EQ(value.type, ValueType::Varchar);
  EXPECT_EQ(TextOf(value).size(), 4194304U);
  EXPECT_EQ(TextOf(value).substr(4194300), "abab");
  ASSERT_EQ(Evaluate("LPAD('a', 4194304, 'x')", value), 0);
  ASSERT_EQ(value.type, ValueType::Varchar);
  EXPECT_EQ(TextOf(value).size(), 4194304U);
  EXPECT_EQ(TextOf(value).back(), 'a');
  ASSERT_EQ(Evaluate("SPACE(2000000)", value), 0);
  EXPECT_EQ(TextOf(value), std::string(2000000, ' '));
  const struct {
    const char* sql;
    const char* name;
  } overlong[] = {
      {"REPEAT('ab', 2097153)", "repeat"},
      {"REPEAT('x', 4611686018427387904)", "repeat"},
      {"REPEAT('xy', 9223372036854775807)", "repeat"},
      {"LPAD('a', 4194305, 'x')", "lpad"},
      {"RPAD('a', 9223372036854775807, 'x')", "rpad"},
      {"SPACE(4194305)", "space"},
      {"CONCAT(REPEAT('a', 4194304), 'b')", "concat"},
      {"REPLACE(REPEAT('a', 3000000), 'a', 'bb')", "replace"},
  };
  for (const auto& c : overlong) {
    DiagnosticsArea area;
    DiagnosticsScope scope(&area);
    EXPECT_EQ(Shown(c.sql), "NULL:NULL") << c.sql;
    ASSERT_EQ(area.kept(), 1U) << c.sql;
    EXPECT_EQ(area.condition(0).code, 1301) << c.sql;
    EXPECT_EQ(area.condition(0).Message(), std::string("Result of ") + c.name +
                                               "() was larger than max_allowed_packet (4194304) - truncated")
        << c.sql;
  }
  // A larger bound lets the same calls through.
  session.largest_result_text = 33554432;
  ASSERT_EQ(Evaluate("REPEAT('ab', 2097153)", value), 0);
  EXPECT_EQ(TextOf(value).size(), 4194306U);
  ASSERT_EQ(Evaluate("LPAD('a', 5000000, 'x')", value), 0);
  EXPECT_EQ(TextOf(value).size(), 5000000U);
}

// Folding keeps a long text result for run time, where the session's own
// bound applies, and folds a short one.
TEST_F(TextFunctions, FoldingLeavesLongResultsForRunTime) {
  ValueCell args[2] = {BytesCell(ValueType::Varchar, "ab", 3), IntCell(40000)};
  ValueCell value{};
  EXPECT_EQ(FoldFunctionCall(pool_, function_code::kRepeat, 0, args, 2, value), kInvalidFunctionType);
  args[1] = IntCell(100);
  ASSERT_EQ(FoldFunctionCall(pool_, function_code::kRepeat, 0, args, 2, value), kOk);
  EXPECT_EQ(TextOf(value).size(), 200U);
}

// A text that holds a NUL or Ctrl-Z keeps it, and QUOTE escapes both.
TEST_F(TextFunctions, QuoteEscapesNulAndCtrlZ) {
  const char input[] = {'a', 26, 0, '\'', 'b'};
  const ValueCell arg = BytesCell(ValueType::Varchar, input, sizeof input + 1);
  ValueCell value{};
  const FunctionArgList list{1, 0, 0, 0};
  ASSERT_EQ(CallFunction(pool_, nullptr, function_code::kQuote, list, &arg, value), 0);
  EXPECT_EQ(TextOf(value), std::string("'a\\Z\\0\\'b'"));
  // A stray continuation byte is a character of its own.
  const ValueCell reversed_input = BytesCell(ValueType::Varchar, "\x80h\xC3\xA9z", 6);
  ASSERT_EQ(CallFunction(pool_, nullptr, function_code::kReverse, list, &reversed_input, value), 0);
  EXPECT_EQ(TextOf(value), std::string("z\xC3\xA9h\x80"));
}

}  // namespace
}  // namespace trelun
