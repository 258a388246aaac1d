// Operand records byte for byte: literals of every form, variables,
// columns and their qualifiers, and the failures of the operand readers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "server/sql/front/placeholder_list.h"
#include "server/sql/tests/expressions/expression_fixture.h"

namespace trelun {
namespace {

// Parses one operand at a time and reads back what the parse left in the arena: the fixed head
// through Operand(), the variable part through Payload(). LoneOperand() leads from the last parse
// to its record, so the tests assert a zero code before they look at one. Session, seam and parser
// fields decide how a text reads, which is why the later tests set them before parsing and change
// them between texts. Two tests go around Parse(): they split the words, start the state and call
// a single reader.
class Operands : public testing::ExpressionFixture {};

TEST_F(Operands, RecordHeadsAndSizes) {
  struct Case {
    const char* text;
    uint8_t type, kind;
    // A negative length means the field is not compared, as in the two DECIMAL rows; a size of 0
    // leaves out the arena check in the same way.
    int32_t length;
    uint32_t size;  // record bytes
    uint8_t introducer;
  };
  // The integer types change one value early: 2147483646 is stored in 4 bytes as type 1, while
  // 2147483647, which would still fit, already takes 8 bytes as type 2. The length of a string
  // counts its terminating zero, so '' gives 1 and 'ab' gives 3; wait_timeout likewise gives 13
  // for 12 letters.
  const Case cases[] = {
      {"2147483646", 1, 0, 4, 29, 0},
      {"2147483647", 2, 0, 8, 33, 0},
      {"123456789012345678", 2, 0, 8, 33, 0},
      {"1234567890123456789", 2, 0, 8, 33, 0},   // 19 digits within 2^63: BIGINT
      {"18446744073709551615", 2, 0, 8, 33, 0},  // to 2^64 - 1: BIGINT UNSIGNED
      {"18446744073709551616", 240, 0, -1, 0, 0},  // beyond: DECIMAL
      {"1.5", 240, 0, -1, 0, 0},
      {"2e5", 3, 0, 8, 32, 0},
      {"1e-5", 3, 0, 8, 32, 0},
      {"''", 6, 0, 1, 25, 0},
      {"'ab'", 6, 0, 3, 28, 0},
      {"NULL", 10, 0, 0, 25, 0},
      {"TRUE", 1, 0, 4, 28, 255},
      {"FALSE", 1, 0, 4, 28, 255},
      {"b'101'", 2, 0, 8, 32, 3},
      {"0b0101", 2, 0, 8, 32, 4},
      {"0x1F", 127, 0, 5, 29, 0},
      {"X'41'", 6, 0, 2, 26, 255},
      {"?", 0, 2, 4, 28, 0},
      {"@x", 6, 7, 2, 29, 0},
      {"@longname", 6, 7, 9, 33, 0},
      {"@@global.wait_timeout", 6, 9, 13, 37, 0},
      {"@@session.autocommit", 6, 10, 11, 35, 0},
      {"@@x", 6, 8, 4, 29, 0},
      {"col", 0, 1, 4, 28, 0},
  };
  for (const Case& c : cases) {
    // The arena's use is taken before the parse, so that the difference afterwards is what this
    // one text cost, whatever earlier rows left there.
    const uint32_t before = arena_.GetUsedSize();
    ASSERT_EQ(Parse(c.text), 0) << c.text;
    const uint32_t operand = LoneOperand();
    const OperandRecord r = Operand(operand);
    EXPECT_EQ(r.type, c.type) << c.text;
    EXPECT_EQ(r.kind, c.kind) << c.text;
    if (c.length >= 0) {
      EXPECT_EQ(r.length, c.length) << c.text;
    }
    EXPECT_EQ(r.introducer, c.introducer) << c.text;
    // Only an integer above 2^63 - 1 is marked unsigned.
    EXPECT_EQ(r.unsigned_integer, std::string_view(c.text) == "18446744073709551615" ? 1 : 0) << c.text;
    // A lone operand costs its record and one tree node: 2147483646 must add 29 bytes plus the
    // size of ExprNodeRecord. Any further allocation during the parse would break the sum.
    if (c.size != 0) {
      EXPECT_EQ(arena_.GetUsedSize() - before, c.size + sizeof(ExprNodeRecord)) << c.text;
    }
  }
}

TEST_F(Operands, PayloadValues) {
  ASSERT_EQ(Parse("2147483646"), 0);
  int32_t i;
  // Payload() gives a byte pointer without a promise of alignment, so numbers are copied out and
  // not read through a cast. The count must match the stored width: 4 bytes for type 1, 8 for
  // types 2 and 3.
  std::memcpy(&i, Payload(LoneOperand()), 4);
  EXPECT_EQ(i, 2147483646);
  ASSERT_EQ(Parse("2147483647"), 0);
  int64_t b;
  std::memcpy(&b, Payload(LoneOperand()), 8);
  EXPECT_EQ(b, 2147483647);
  ASSERT_EQ(Parse("2e5"), 0);
  double d;
  std::memcpy(&d, Payload(LoneOperand()), 8);
  EXPECT_EQ(d, 200000.0);
  ASSERT_EQ(Parse("1e-5"), 0);
  std::memcpy(&d, Payload(LoneOperand()), 8);
  // The comparison is exact, so the reader has to reach the same double as the C++ literal; a
  // result off by the last bit fails.
  EXPECT_EQ(d, 0.00001);
  ASSERT_EQ(Parse("b'101'"), 0);
  std::memcpy(&b, Payload(LoneOperand()), 8);
  // Binary 101 is 4 + 1 = 5, held in the 8-byte integer form.
  EXPECT_EQ(b, 5);
  ASSERT_EQ(Parse("X'41'"), 0);
  // Comparing two bytes takes in the terminating zero after 0x41, which a length of 2 promises.
  EXPECT_EQ(std::memcmp(Payload(LoneOperand()), "A\0", 2), 0);
  ASSERT_EQ(Parse("@@global.wait_timeout"), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(Payload(LoneOperand())), "wait_timeout");
  ASSERT_EQ(Parse("@`my var`"), 0);
  // The name of a user variable is folded to upper case, whereas the column name below and the
  // system variable above keep the case they were written in.
  EXPECT_STREQ(reinterpret_cast<const char*>(Payload(LoneOperand())), "MY VAR");
  ASSERT_EQ(Parse("`c d`"), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(Payload(LoneOperand())), "c d");
  EXPECT_EQ(Operand(LoneOperand()).length, 6);  // the token's length, quotes counted
}

TEST_F(Operands, Failures) {
  struct Case {
    const char* text;
    int32_t code;
  };
  // Hexadecimal literals fail in two ways: an odd count of digits gives 1801, a character that is
  // no digit gives 25. Two adjacent strings are refused when Parse() gets the text alone; the
  // Trees tests pass a second argument of 1 to have them joined.
  const Case cases[] = {
      {"X'414'", 1801}, {"X'ZZ'", 25},  {"X'41 4'", 25}, {"b'12'", 1500},    {"@", 505},
      {"@@", 505},      {"@@x.y", 515}, {"1 2", 515},    {"'a' 'b'", 515},
      {"t.", 505},      {"t.c d", 515}, {"s.zz", 505},   {"1e400", 515},
      // A qualifier that names no table reads as a sequence's name: the
      // word after "." is then neither NEXTVAL nor CURRVAL.
      {"q.c", 562},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.text), c.code) << c.text;
  // The loop ended on another failure, so the odd-digit literal is parsed again before its message
  // argument is read.
  EXPECT_EQ(Parse("X'414'"), 1801);
  EXPECT_STREQ(parser_.messageArgument, "X'414'");
}

TEST_F(Operands, QualifiedColumnsStarsAndJson) {
  struct Case {
    const char* text;
    uint8_t table, all_columns, column_number, path_form;
    const char* name;
  };
  // Both t and a lead to table 1 and u to table 2, while 0 stands for a column without a
  // qualifier. A path that starts at "$" gives column number 254 and path form 1; the arrows keep
  // the column's name and differ by form, 11 for -> and 12 for ->>.
  const Case cases[] = {
      {"t.c", 1, 0, 0, 0, "c"},
      {"a.c", 1, 0, 0, 0, "c"},
      {"u.c", 2, 0, 0, 0, "c"},
      {"s.t.c", 1, 0, 0, 0, "c"},
      {"t.*", 1, 1, 0, 0, ""},
      {"t.$.a", 1, 0, 254, 1, nullptr},
      {"$", 0, 0, 254, 1, nullptr},
      {"c->'$.a'", 0, 0, 0, 11, "c"},
      {"c->>'$.a'", 0, 0, 0, 12, "c"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Parse(c.text), 0) << c.text;
    const OperandRecord r = Operand(LoneOperand());
    EXPECT_EQ(r.kind, 1) << c.text;
    EXPECT_EQ(r.table_number, c.table) << c.text;
    EXPECT_EQ(r.all_columns, c.all_columns) << c.text;
    EXPECT_EQ(r.column_number, c.column_number) << c.text;
    EXPECT_EQ(r.path_form, c.path_form) << c.text;
    // A null name leaves the payload unchecked, which is not the same as "": t.* must have an
    // empty name.
    if (c.name != nullptr) {
      EXPECT_STREQ(reinterpret_cast<const char*>(Payload(LoneOperand())), c.name) << c.text;
    }
  }
  // A schema followed by one name reads as table-or-alias and column; s is
  // no table.
  EXPECT_EQ(Parse("s.t"), 505);
  ASSERT_EQ(Parse("c->>'$.a'"), 0);
  const uint8_t* p = Payload(LoneOperand());
  // The column's name comes first with its zero, "c" in 2 bytes, so the path starts at offset 2.
  // With "$.a" and its own zero in 4 more bytes the length is 6.
  EXPECT_STREQ(reinterpret_cast<const char*>(p + 2), "$.a");
  EXPECT_EQ(Operand(LoneOperand()).length, 6);
  // With this flag set on the state, the same t.* that parsed above is refused.
  state_.no_star_flag = 1;
  Words("t.*", &list_);
  TokenRange r{};
  r.end = list_.count;
  EXPECT_EQ(ParseSqlExpression(state_, r, 0), 505);
}

TEST_F(Operands, ReaderStopsAtItsLastTokenAndAcceptsTheOuterJoinMark) {
  Words("node t.c (+) = 1", &list_);
  StartExpressionState(state_, arena_, parser_, list_);
  TokenRange range{};
  // The range opens at word 1, so "node" stands before it and is not part of the operand.
  range.first = 1;
  range.end = list_.count;
  uint32_t offset = 0;
  ASSERT_EQ(ParseExpressionItem(state_, range, offset, 0), 0);
  // Words count from 0: node, t, ".", c. The reader leaves first on the last word of the name, not
  // behind it, so a caller has to step on by itself.
  EXPECT_EQ(range.first, 3);  // the column name
  EXPECT_EQ(seams_.last_mode, kTableSlotNodeMode);
  EXPECT_EQ(Operand(offset).table_number, 1);
}

TEST_F(Operands, LikePatternsAndEscapes) {
  ASSERT_EQ(Parse("c LIKE 'a%'"), 0);
  const ExprNodeRecord like = Node(state_.root);
  EXPECT_EQ(like.op, 7);
  const OperandRecord pattern = Operand(like.right);
  const uint8_t* p = Payload(like.right);
  EXPECT_EQ(p[0], 3);  // a literal token, then "%"
  // One more byte follows the token for "%", so that token sits at length - 2.
  EXPECT_EQ(p[pattern.length - 2], 1);
  EXPECT_EQ(Parse("c LIKE 'a!%' ESCAPE '!'"), 0);
  // The escape must be a single character; '!!' is refused even though the pattern has nothing to
  // escape.
  EXPECT_EQ(Parse("c LIKE 'a' ESCAPE '!!'"), 515);
  EXPECT_EQ(Parse("c NOT LIKE 'a%'"), 0);
  // NOT LIKE has an operator code of its own, 16 beside 7, and is not a NOT node above a LIKE as
  // with BETWEEN.
  EXPECT_EQ(Node(state_.root).op, 16);
}

TEST_F(Operands, ClientCharsetConversion) {
  session_.collation = 28;  // gbk
  ASSERT_EQ(Parse("'\xc4\xe3'"), 0);  // one Chinese character in GBK
  EXPECT_STREQ(reinterpret_cast<const char*>(Payload(LoneOperand())), "\xe4\xbd\xa0");
  // A second parse of the same tokens converts the client's bytes again.
  TokenRange again{};
  again.end = list_.count;
  // This works only if the first parse left the token's bytes as the client sent them. Had it
  // converted them in place, the second would read UTF-8 as GBK.
  ASSERT_EQ(ParseSqlExpression(state_, again, 0), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(Payload(LoneOperand())), "\xe4\xbd\xa0");
  // The introducer switches the conversion off: the two GBK bytes must arrive unchanged although
  // the session still uses collation 28.
  ASSERT_EQ(Parse("_binary '\xc4\xe3'"), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(Payload(LoneOperand())), "\xc4\xe3");
  EXPECT_EQ(Operand(LoneOperand()).introducer, 63);  // the binary set
  EXPECT_EQ(state_.binary_flag, 1);
  // Under a utf8 collation the three bytes are already in the stored form and pass through as they
  // are.
  session_.collation = 33;
  ASSERT_EQ(Parse("'\xe4\xbd\xa0'"), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(Payload(LoneOperand())), "\xe4\xbd\xa0");
}

// The data-loading column list reads "@" operands token by token: the text
// loses the source's spacing, and ";" may not follow.
TEST_F(Operands, VariableFlagReadsTokenByToken) {
  struct Case {
    const char* text;
    int32_t code;
    const char* heading;
  };
  const Case cases[] = {
      {"@ a", 0, "@a"},
      {"@@ GLOBAL . x", 0, "@@GLOBAL.x"},
      {"@a ;", 515, nullptr},
  };
  for (const Case& c : cases) {
    Words(c.text, &list_);
    StartExpressionState(state_, arena_, parser_, list_);
    TokenRange range{};
    range.end = list_.count;
    TokenRange item = range;
    uint32_t offset = 0;
    EXPECT_EQ(ParseVariableOperand(state_, item, offset), c.code) << c.text;
    // The failing row has no heading, and its text is not compared.
    if (c.heading != nullptr) {
      EXPECT_STREQ(state_.text, c.heading) << c.text;
    }
  }
}

TEST_F(Operands, ParametersAreListedInOrder) {
  PlaceholderList parameters;
  parser_.parameters = &parameters;
  ASSERT_EQ(Parse("? + ?"), 0);
  EXPECT_EQ(parameters.InTextOrder().size(), 2u);
  // The list is local to this test, so the parser's pointer to it is cleared before the list goes
  // away.
  parser_.parameters = nullptr;
}

TEST_F(Operands, TriggerRowsAndRoutineVariables) {
  parser_.definitionKeyword = 203;  // inside a trigger definition NEW and OLD stay keywords
  // The keyword alone is not enough: until the seam reports a trigger, NEW.x fails with 10044.
  EXPECT_EQ(Parse("NEW.x"), 10044);
  seams_.in_trigger = true;
  ASSERT_EQ(Parse("NEW.x"), 0);
  EXPECT_EQ(Operand(LoneOperand()).kind, 5);
  EXPECT_EQ(Operand(LoneOperand()).column_number, 3);
  EXPECT_EQ(Parse("NEW.y"), 554);
  EXPECT_STREQ(parser_.messageArgument, "y");
  seams_.trigger_event = 2;  // an event without an old row
  EXPECT_EQ(Parse("OLD.x"), 10045);
  // The trigger settings are taken back first, so that the names below are looked up for a routine
  // and nothing else.
  parser_.definitionKeyword = 0;
  seams_.in_trigger = false;
  seams_.in_routine = true;
  ASSERT_EQ(Parse("v"), 0);
  EXPECT_EQ(Operand(LoneOperand()).kind, 4);
  // Inside a routine an unknown bare name is an error that carries the name; it does not fall back
  // to a column operand, as "col" does elsewhere.
  EXPECT_EQ(Parse("w"), 10019);
  EXPECT_STREQ(parser_.messageArgument, "w");
}

}  // namespace
}  // namespace trelun
