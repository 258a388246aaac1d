// Function calls: argument counts, omitted arguments, aggregates with their
// folding and nesting rule, sub-codes, and calls parsed elsewhere.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/thread.h"
#include "server/sql/front/function_calls.h"
#include "server/sql/tests/expressions/expression_fixture.h"

namespace trelun {
namespace {

class Calls : public testing::ExpressionFixture {};

TEST_F(Calls, Trees) {
  struct Case {
    const char* text;
    const char* tree;
  };
  const Case cases[] = {
      {"NOW()", "f50()"},
      {"NOW(3)", "f50(3)"},
      {"CURRENT_TIMESTAMP", "f50()"},
      {"RAND()", "f156(<omitted>)"},
      {"RAND(7)", "f156(7)"},
      {"ROUND(x)", "f70(x,<omitted>)"},
      {"ROUND(x, 2)", "f70(x,2)"},
      {"LOCATE('a', s)", "f182('a',s,<omitted>)"},
      {"EXPORT_SET(1, 'y', 'n')", "f178(1,'y','n',<omitted>,<omitted>)"},
      {"TO_CHAR(d)", "f54(d,'')"},
      {"FROM_UNIXTIME(n)", "f170(n,<omitted>)"},
      {"FROM_UNIXTIME(n, '%Y')", "f170(n,'%Y')"},
      {"POSITION('a' IN s)", "f142('a',s)"},
      {"JSON_OBJECT()", "f110()"},
      {"JSON_OBJECT('a', 1)", "f110('a',1)"},
      {"JSON_SET(doc)", "f125(doc)"},
      {"COUNT(*)", "f80(*)"},
      {"COUNT(DISTINCT a)", "f80DISTINCT(a)"},
      {"COUNT(DISTINCT a, b + 1)", "f80DISTINCT(a,+(b,1))"},
      {"SUM(1 + 2)", "f84(3)"},
      {"MAX(NOW())", "f83(f50())"},
      {"MAX(RAND())", "f83(f156(<omitted>))"},
      {"SUM(x) + COUNT(y)", "+(f84(x),f80(y))"},
      {"COUNT(x) * 2", "*(f80(x),2)"},
      {"YEAR(d) * 100 + MONTH(d)", "+(*(f168[7](d),100),f168[8](d))"},
      {"LN(x) + LOG10(y)", "+(f153[30](x),f153[32](y))"},
      {"PERIOD_ADD(p, 1)", "f168[28](p,1)"},
      {"ABS(-a)", "f61(u-(a))"},
      {"IF(a, 1, 2)", "f196(a,1,2)"},
      {"INTERVAL(1, 2, 3)", "f234(1,2,3)"},
      {"CASE WHEN a THEN b END", "f133(<omitted>,a,b)"},
      {"CAST(a AS CHAR)", "f174[6](a,6)"},
      {"d + INTERVAL 1 DAY", "+(d,f198[6](1,6))"},
      {"INTERVAL 2 MONTH + d", "+(f198[8](2,8),d)"},
      {"DATE_ADD(d, INTERVAL (1 + 2) HOUR)", "f144[5](d,f198[5](+(1,2),5))"},
      {"d - INTERVAL '1:30' HOUR_MINUTE", "-(d,f198[16]('1:30',16))"},
      {"EXTRACT(YEAR_MONTH FROM d)", "f203('YEAR_MONTH',d)"},
      {"TIMESTAMPADD(FRAC_SECOND, 1, d)", "f218[2](2,1,d)"},
      {"ADDDATE(d, 3)", "f144[6](d,3)"},
      {"ADDDATE(d, INTERVAL(1, 2))", "f144[6](d,f234(1,2))"},
      {"DATE_SUB(d, INTERVAL 1 YEAR_MONTH)", "f145[21](d,f198[21](1,21))"},
      {"TIMESTAMPDIFF(MICROSECOND, a, b)", "f219(1,a,b)"},
      {"GET_FORMAT(DATE, 'EUR')", "f206(12,'EUR')"},
      {"DATE '2021-01-01'", "f147('2021-01-01')"},
      {"TIMESTAMP '2021-01-01 10:00:00'", "f217('2021-01-01 10:00:00')"},
      {"DATE(x)", "f147(x)"},
      {"SUBSTRING(s, 2)", "f136(s,2,<omitted>)"},
      {"SUBSTRING(s FROM 2 FOR 3)", "f136(s,2,3)"},
      {"TRIM(s)", "f167(3,<omitted>,s)"},
      {"TRIM(LEADING 'x' FROM s)", "f167(1,'x',s)"},
      {"TRIM(FROM s)", "f167(3,<omitted>,s)"},
      {"CONVERT(a USING gbk)", "f173[6](a,2054)"},
      {"CAST(a AS DECIMAL(10, 2))", "f174[240](a,133872)"},
      {"CAST(a AS CHAR(10) CHARACTER SET gbk)", "f174[6](a,722950)"},
      {"CAST(a AS DATETIME(3))", "f174[4](a,772)"},
      {"CAST(a AS DATETIME)", "f174[4](a,4)"},
      // ROW(...) reads as the row in parentheses.
      {"ROW(a, b) = (1, 2)", "=(,(a,b),,(1,2))"},
      {"ROW(a, ROW(b, 1)) IN (ROW(1, (2, 3)))", "IN(,(a,,(b,1)),[,(1,,(2,3))])"},
      {"CASE x WHEN 1 THEN 'p' ELSE 'q' END", "f133(x,1,'p','q')"},
      {"CASE WHEN a THEN CASE b WHEN 1 THEN 2 END END + 1", "+(f133(<omitted>,a,f133(b,1,2)),1)"},
      {"MOD(7, 2)", "f65(7,2)"},
      {"7 MOD 2", "%(7,2)"},
      {"UPPER(a) COLLATE utf8_bin", "f73(a)"},
      {"CONCAT(a, 'x', 1)", "f132(a,'x',1)"},
      // VALUES(column) is a call like any other: it binds tighter than the
      // operators around it, wherever it stands.
      {"VALUES(a)", "f248(a)"},
      {"VALUES(a) + a", "+(f248(a),a)"},
      {"b * VALUES(b) - 1", "-(*(b,f248(b)),1)"},
      {"(VALUES(a)) + VALUES(b) * 2", "+(f248(a),*(f248(b),2))"},
      {"IFNULL(VALUES(c), 0)", "f232(f248(c),0)"},
      {"VALUES(t.c) + 1", "+(f248(c),1)"},
      // A function word not followed by "(" is a name, but for the calls
      // without arguments, CASE, INTERVAL and the typed literals.
      {"day", "day"},
      {"day + month * year", "+(day,*(month,year))"},
      {"hour - 1", "-(hour,1)"},
      {"date", "date"},
      {"time", "time"},
      {"timestamp", "timestamp"},
      {"week", "week"},
      {"rand", "rand"},
      {"DAY(d) + day", "+(f168[9](d),day)"},
      {"CURRENT_DATE", "f58()"},
      {"CURTIME", "f146()"},
      {"UTC_TIMESTAMP", "f225()"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Parse(c.text), 0) << c.text;
    EXPECT_EQ(Tree(), c.tree) << c.text;
  }
}

TEST_F(Calls, Failures) {
  struct Case {
    const char* text;
    int32_t code;
  };
  const Case cases[] = {
      {"NOW(1, 2)", 517},
      {"ROUND()", 517},
      {"ROUND(1, 2, 3)", 517},
      // An odd count of JSON_OBJECT is MySQL's parameter-count error.
      {"JSON_OBJECT('a')", kJsonObjectArgumentCount},
      {"JSON_OBJECT('a', 1, 'b')", kJsonObjectArgumentCount},
      {"JSON_SET(doc, '$.a')", 517},
      {"XML_EXTRACT('<a/>')", 517},
      {"COUNT()", 517},
      {"COUNT(DISTINCT)", 517},
      // Only COUNT(DISTINCT ...) takes a list.
      {"COUNT(a, b)", 517},
      {"SUM(DISTINCT a, b)", 517},
      {"COUNT(DISTINCT a,)", 515},
      {"ABS(", 517},
      {"ABS(1", 517},
      {"COUNT(SUM(x))", 1502},
      {"SUM(1 + MAX(x))", 1502},
      {"CHECKCHILD(x)", 1502},
      {"ABS(1) 2", 514},
      {"VALUES()", 517},
      {"VALUES(a, b)", 517},
      {"VALUES(a) b", 514},
      // Its argument names a column, nothing else.
      {"VALUES(1)", 517},
      {"VALUES(a + 1)", 517},
      {"VALUES((a))", 517},
      {"VALUES(a.b.c.d)", 517},
      {"VALUES(a.)", 517},
      {"CONCAT(1, , 2)", 515},
      {"CONCAT(1, 2, )", 515},
      {"(COUNT(BINARY))", 515},
      {"ABS(_utf8)", 515},
      // Pending: forms whose parsing is not built answer 99 ("under
      // development"); the work that builds each one replaces its row.
      {"SUBSTRING(s FOR 2)", 517},
      {"SUBSTRING(s)", 532},
      {"SUBSTRING(s FROM 1 FROM 2)", 517},
      {"SUBSTRING(s, 1, 2, 3)", 532},
      {"TRIM('a' FROM 'b' FROM c)", 532},
      {"TRIM(LEADING s)", 517},
      {"my_function(1)", 1823},  // no stored function of that name
      // A sequence value names a sequence and then NEXTVAL or CURRVAL.
      {"seq.FOO", 562},
      {"abcdefghijabcdefghijabcdefghij12.NEXTVAL", 517},
      // Date calls: an INTERVAL operand outside date arithmetic, a typed
      // literal that is no value, units a call does not take.
      {"INTERVAL 1 DAY", 516},
      {"CAST(a AS DATETIME(7))", 1810},
      {"CHAR(65 USING nosuch)", 85},
      {"CHAR(USING utf8)", 515},
      {"CAST(a AS DATETIME(x))", 517},
      {"CAST(a AS DATETIME(3)", 517},
      // ROW needs two members and its ")".
      {"ROW(a)", 515},
      {"ROW(a, b", 515},
      {"ROW()", 515},
      {"DATE 'abc'", 1814},
      {"TIME 'x'", 1814},
      {"EXTRACT(FRAC_SECOND FROM d)", 513},
      {"EXTRACT(YEAR d)", 513},
      {"EXTRACT(d)", 513},
      {"TIMESTAMPADD(DAY_HOUR, 1, d)", 513},
      {"TIMESTAMPDIFF(DAY, a)", 532},
      {"TIMESTAMPDIFF(DAY, a, b, c)", 532},
      {"GET_FORMAT(YEAR, 'EUR')", 516},
      {"GET_FORMAT(DATE 'EUR')", 513},
      {"d + INTERVAL 1", 517},
      {"d + INTERVAL 1) DAY", 517},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.text), c.code) << c.text;
}

TEST_F(Calls, AggregateFlagsAndSpareEntry) {
  ASSERT_EQ(Parse("COUNT(DISTINCT a)"), 0);
  FunctionArgEntry entries[2];
  const FunctionArgList head = Arguments(state_.root, entries, 2);
  EXPECT_EQ(head.count, 1);
  EXPECT_EQ(head.call_flag, 1);
  EXPECT_EQ(range_.aggregate_seen, 1);
  ASSERT_EQ(Parse("ABS(x)"), 0);
  EXPECT_EQ(range_.aggregate_seen, 0);
  ASSERT_EQ(Parse("SUM(1 + 2)"), 0);
  Arguments(state_.root, entries, 1);
  EXPECT_EQ(entries[0].kind, kArgIsOperand);
  EXPECT_EQ(Operand(entries[0].offset).type, 1);  // INT 3
}

TEST_F(Calls, LockFunctionsMarkTheStatement) {
  parser_.usesLockFunction = 0;
  ASSERT_EQ(Parse("GET_LOCK('a', 1)"), 0);
  EXPECT_EQ(parser_.usesLockFunction, 1);
}

TEST_F(Calls, ColumnNamedLikeAFunctionIsAColumn) {
  ASSERT_EQ(parser_.columnNames.Insert("JSON_TYPE", 1), 0);
  ASSERT_EQ(Parse("json_type + 1"), 0);
  EXPECT_EQ(Tree(), "+(json_type,1)");
}

TEST_F(Calls, DeepNestingIsRefused) {
  std::string calls;
  for (int i = 0; i < 300; ++i) calls += "ABS(";
  calls += "1";
  for (int i = 0; i < 300; ++i) calls += ")";
  EXPECT_EQ(Parse(calls), 515);
  EXPECT_EQ(parser_.expressionDepth, 0);
  std::string lists = "1";
  for (int i = 0; i < 300; ++i) lists = "x IN (" + lists + ")";
  EXPECT_EQ(Parse(lists), 515);
  std::string fine;
  for (int i = 0; i < 200; ++i) fine += "ABS(";
  fine += "1";
  for (int i = 0; i < 200; ++i) fine += ")";
  EXPECT_EQ(Parse(fine), 0);
}

// The server's threads get at least 1 MB of stack ("threadstacksize"): the
// deepest nesting the parser takes must fit in it.
TEST_F(Calls, TheDeepestNestingFitsTheSmallestThreadStack) {
  std::string calls;
  std::string lists = "1";
  for (int i = 0; i < 255; ++i) {
    calls += "ABS(";
    lists = "x IN (" + lists + ")";
  }
  calls += "1" + std::string(255, ')');
  const size_t before = platform::DefaultThreadStackSize();
  ASSERT_TRUE(platform::SetDefaultThreadStackSize(1u << 20));
  int32_t call_result = -1;
  int32_t list_result = -1;
  std::thread([&] {
    call_result = Parse(calls);
    list_result = Parse(lists);
  }).join();
  ASSERT_TRUE(platform::SetDefaultThreadStackSize(before));
  EXPECT_EQ(call_result, 0);
  EXPECT_EQ(list_result, 0);
}

TEST_F(Calls, ManyArguments) {
  std::string call = "CONCAT(1";
  for (int i = 0; i < 99; ++i) call += ", 1";
  ASSERT_EQ(Parse(call + ")"), 0);
  FunctionArgEntry entries[100];
  EXPECT_EQ(Arguments(state_.root, entries, 100).count, 100);
  // 255 arguments fill the record's one-byte count; one more is refused
  // as a parameter count, not as a syntax error.
  std::string most = "CONCAT(1";
  for (int i = 0; i < 254; ++i) most += ", 1";
  ASSERT_EQ(Parse(most + ")"), 0);
  FunctionArgEntry all[255];
  EXPECT_EQ(Arguments(state_.root, all, 255).count, 255);
  EXPECT_EQ(Parse(most + ", 1)"), kJsonFunctionArgumentCount);
  std::string tooMany = "CONCAT(1";
  for (int i = 0; i < 299; ++i) tooMany += ", 1";
  EXPECT_EQ(Parse(tooMany + ")"), kJsonFunctionArgumentCount);
}

}  // namespace
}  // namespace trelun

namespace trelun {
namespace {

// A call that looks ahead for its parts stays inside the range it is given:
// the same words with more after the range answer as the words alone do.
TEST_F(Calls, LookAheadStaysInsideTheRange) {
  const char* texts[] = {"INTERVAL",      "INTERVAL (1)",    "DATE",         "TIME",       "1 + INTERVAL 1",
                         "CAST(1 AS",     "GROUP_CONCAT(a",  "SUBSTRING(a",  "IF",         "TIMESTAMP"};
  for (const char* text : texts) {
    const int32_t alone = Parse(text);
    const int32_t count = list_.count;
    Words(std::string(text) + " ) DAY '2020-01-01' ( 1 ) END", &list_);
    ExprParseState::Free(&state_);
    StartExpressionState(state_, arena_, parser_, list_);
    TokenRange range{};
    range.end = count;
    EXPECT_EQ(ParseSqlExpression(state_, range, 0), alone) << text;
    EXPECT_EQ(state_.token_end, -1) << text;
  }
}

// A call whose parser fails after queuing some of its steps takes them
// back, whichever parser it was.
TEST_F(Calls, AFailedCallLeavesNoStep) {
  const char* texts[] = {"GROUP_CONCAT(a ORDER BY b SEPARATOR 1)", "GROUP_CONCAT(a, )", "CASE WHEN a THEN 1 WHEN END",
                         "CAST(a + AS SIGNED)",  "SUBSTRING(a FROM )", "TRIM(LEADING 'x' FROM )",
                         "EXTRACT(DAY FROM )",   "TIMESTAMPADD(DAY, 1, )", "ABS(1 +)", "CONCAT(a, (b)"};
  for (const char* text : texts) {
    Words(text, &list_);
    ExprParseState::Free(&state_);
    StartExpressionState(state_, arena_, parser_, list_);
    state_.token_end = list_.count;
    const uint8_t code = GetFunctionCode(state_, 0);
    ASSERT_NE(code, 0) << text;
    TokenRange range{};
    range.end = list_.count;
    uint8_t kind = 0;
    EXPECT_NE(ParseFunctionCall(state_, range, code, kind), 0) << text;
    EXPECT_EQ(state_.postfix.GetCount(), 0) << text;
    EXPECT_EQ(state_.operators.Count(), 0) << text;
  }
}

}  // namespace
}  // namespace trelun
