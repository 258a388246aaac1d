// Column definitions through both grammars (ALTER TABLE and a CREATE TABLE
// body), their value records, and the marking of a generated column's
// column references.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "server/sql/front/mark_own_table_columns.h"
#include "server/sql/tests/ddl_parser/ddl_fixture.h"

namespace trelun {
namespace {

// A refused definition gives its code only; the fields are not looked at.
struct TypeFields {
  // The code the parser must return, with 0 for an accepted definition. It has no initializer of
  // its own, so a row written as {546} sets just this field and the six after it keep their zeros.
  int32_t rc;
  uint8_t code = 0;
  // Signed because LONGTEXT is expected as -1. It is not always the number written: a bare INT
  // gives 11 and TIMESTAMP(3) gives 23.
  int32_t length = 0;
  // A DECIMAL without arguments is expected with length 255 and scale 127, which keeps it apart
  // from DECIMAL(10) with its scale of 0.
  int8_t scale = 0;
  uint8_t charset = 0;
  // Stays 0 unless COLLATE or BINARY picks a collation: TEXT ASCII in a body has charset 11 and
  // collation 0 here.
  uint8_t collation = 0;
  // Set for the number, time, BIT and BINARY(16) rows. A text column with a _bin collation still
  // has 0.
  uint8_t binary = 0;
};

// Two expectations, because the grammars part in places. A bare CHAR has length 0 and charset 33
// in ALTER, but length 1 and charset 0 in a body; FLOAT(7) is refused by the first and taken by
// the second.
struct GrammarCase {
  const char* definition;
  TypeFields alter;
  TypeFields body;
};

void ExpectFields(const ColumnDefinition& c, const TypeFields& want, const std::string& where) {
  // Without this return the zeros of a refused row would be compared with whatever the parser left
  // in the column.
  if (want.rc != 0) return;
  EXPECT_EQ(c.type_code, want.code) << where;
  // EXPECT_EQ binds its arguments by reference; the unary plus hands it a temporary value instead
  // of the record's own field.
  EXPECT_EQ(+c.length, want.length) << where;
  EXPECT_EQ(c.scale, want.scale) << where;
  EXPECT_EQ(c.charset, want.charset) << where;
  EXPECT_EQ(c.collation, want.collation) << where;
  EXPECT_EQ(c.binary, want.binary) << where;
}

using ColumnDefinitionTest = testing::DdlFixture;

// Where a text type names no set, ALTER settles on charset 33 at once, while a body leaves 0 so
// that the table's own set can still be filled in.
TEST_F(ColumnDefinitionTest, OneTableThroughBothGrammars) {
  // Inner braces run rc, code, length, scale, charset, collation, binary. So {0, 253, 10, 0, 28,
  // 87, 0} is accepted with type 253, length 10, scale 0, charset 28, collation 87 and no binary
  // flag. For DECIMAL, 65 digits pass and 66 do not; 300 cut to one byte would be 44 and within
  // that bound, so its row catches a range check made after narrowing.
  const GrammarCase cases[] = {
      {"INT UNSIGNED ZEROFILL", {0, 3, 11, 0, 63, 0, 1}, {0, 3, 11, 0, 63, 0, 1}},
      {"INT(5)", {0, 3, 5, 0, 63, 0, 1}, {0, 3, 5, 0, 63, 0, 1}},
      {"TIMESTAMP(3)", {0, 7, 23, 3, 63, 0, 1}, {0, 7, 23, 3, 63, 0, 1}},
      {"TIME(0)", {0, 11, 9, 0, 63, 0, 1}, {0, 11, 9, 0, 63, 0, 1}},
      {"TIME(7)", {546}, {546}},
      {"VARCHAR(10) CHARACTER SET gbk COLLATE gbk_bin", {0, 253, 10, 0, 28, 87, 0}, {0, 253, 10, 0, 28, 87, 0}},
      // A collation alone names its set.
      {"VARCHAR(10) COLLATE utf8mb4_bin", {0, 253, 10, 0, 45, 46, 0}, {0, 253, 10, 0, 45, 46, 0}},
      {"CHAR(3) COLLATE latin1_bin", {0, 254, 3, 0, 8, 47, 0}, {0, 254, 3, 0, 8, 47, 0}},
      {"TEXT COLLATE ascii_bin", {0, 252, 65535, 0, 11, 65, 0}, {0, 252, 65535, 0, 11, 65, 0}},
      {"VARCHAR(5) CHARACTER SET latin1 COLLATE utf8mb4_bin", {847}, {847}},  // MySQL's 1253
      {"VARCHAR(5) COLLATE nosuch_ci", {846}, {846}},                        // MySQL's 1273
      {"CHAR", {0, 254, 0, 0, 33, 0, 0}, {0, 254, 1, 0, 0, 0, 0}},
      {"VARCHAR", {546}, {0, 253, 255, 0, 0, 0, 0}},
      {"FLOAT(7)", {546}, {0, 4, 7, 0, 63, 0, 1}},
      {"FLOAT(7, 3)", {0, 4, 7, 3, 63, 0, 1}, {0, 4, 7, 3, 63, 0, 1}},
      {"REAL", {0, 5, 0, 0, 63, 0, 1}, {0, 5, 0, 0, 63, 0, 1}},
      {"DECIMAL", {0, 0, 255, 127, 63, 0, 1}, {0, 0, 255, 127, 63, 0, 1}},
      {"DECIMAL(10)", {0, 0, 10, 0, 63, 0, 1}, {0, 0, 10, 0, 63, 0, 1}},
      {"DECIMAL(65, 30)", {0, 0, 65, 30, 63, 0, 1}, {0, 0, 65, 30, 63, 0, 1}},
      {"DECIMAL(66)", {546}, {546}},
      {"DECIMAL(300, 2)", {546}, {546}},
      {"DECIMAL(10, 11)", {546}, {546}},
      {"BINARY(16) NOT NULL", {0, 254, 16, 0, 33, 83, 1}, {0, 254, 16, 0, 0, 83, 1}},
      // BINARY after a text type is the set's _bin collation (a body's
      // column of the table's set takes it with the set).
      {"TEXT BINARY", {0, 252, 65535, 0, 33, 83, 0}, {0, 252, 65535, 0, 0, 0, 0}},
      {"CHAR(5) BINARY", {0, 254, 5, 0, 33, 83, 0}, {0, 254, 5, 0, 0, 0, 0}},
      {"VARCHAR(5) CHARACTER SET latin1 BINARY", {0, 253, 5, 0, 8, 47, 0}, {0, 253, 5, 0, 8, 47, 0}},
      {"VARCHAR(5) BINARY CHARACTER SET gbk", {0, 253, 5, 0, 28, 87, 0}, {0, 253, 5, 0, 28, 87, 0}},
      {"VARCHAR(5) BINARY COLLATE utf8mb4_unicode_ci", {0, 253, 5, 0, 45, 224, 0}, {0, 253, 5, 0, 45, 224, 0}},
      {"TEXT ASCII", {0, 252, 65535, 0, 33, 0, 0}, {0, 252, 65535, 0, 11, 0, 0}},
      {"LONGTEXT", {0, 251, -1, 0, 33, 0, 0}, {0, 251, -1, 0, 0, 0, 0}},
      {"BIT", {0, 16, 1, 0, 63, 0, 1}, {0, 16, 1, 0, 63, 0, 1}},
      {"JSON", {0, 245, 2147483647, 0, 33, 0, 0}, {0, 245, 2147483647, 0, 0, 0, 0}},
      {"BOGUS", {546}, {504}},
      {"VARBINARY (", {504}, {546}},
      {"INT DEFAULT a + 1", {504}, {0, 3, 11, 0, 63, 0, 1}},
  };
  for (const GrammarCase& row : cases) {
    // ALTER gets a fresh record, but the body parse below reuses the one ALTER filled. A field
    // that BodyColumn failed to write would keep ALTER's value: for CHAR, length 0 and charset 33
    // have to become 1 and 0.
    ColumnDefinition column{};
    uint32_t slot = 0;
    EXPECT_EQ(AlterColumn(row.definition, column, slot), row.alter.rc) << "ALTER " << row.definition;
    ExpectFields(column, row.alter, std::string("ALTER ") + row.definition);
    EXPECT_EQ(BodyColumn(row.definition, column), row.body.rc) << "body " << row.definition;
    ExpectFields(column, row.body, std::string("body ") + row.definition);
  }
}

// Compares the records as raw bytes, so a field that is set by mistake fails here even though no
// other check names it. A new field with a value of its own has to be added to the expected
// record.
TEST_F(ColumnDefinitionTest, IntUnsignedZerofillByteForByte) {
  ColumnDefinition expected{};
  // A body numbers its columns from 1, and this is the body's first column.
  expected.number = 1;
  expected.type_code = 3;
  expected.nullable = 1;
  expected.zerofill = 1;
  expected.is_unsigned = 1;
  expected.charset = 63;
  expected.binary = 1;
  expected.length = 11;
  // Copies the one letter without a NUL; the rest of the field keeps its initial value, and memcmp
  // compares that as well.
  std::memcpy(expected.name, "c", 1);
  ColumnDefinition column{};
  ASSERT_EQ(BodyColumn("INT UNSIGNED ZEROFILL", column), 0);
  EXPECT_EQ(std::memcmp(&column, &expected, sizeof expected), 0);
  uint32_t slot = 0;
  ASSERT_EQ(AlterColumn("INT UNSIGNED ZEROFILL", column, slot), 0);
  // The number is the one difference between the grammars for this definition. The column still
  // held 1 from the body parse, so ALTER has to write the 0 itself.
  expected.number = 0;
  EXPECT_EQ(std::memcmp(&column, &expected, sizeof expected), 0);
}

// The value list is read straight from the arena: a count, then records of 8 bytes, with value n
// at offset 4 + 8 * n.
TEST_F(ColumnDefinitionTest, EnumValuesAreNumberedFromOne) {
  ColumnDefinition column{};
  uint32_t slot = 0;
  ASSERT_EQ(AlterColumn("ENUM('a', 'bc')", column, slot), 0);
  EXPECT_EQ(column.type_code, 247);
  const auto head = Read<EnumValueListHead>(column.values);
  // Two values give a count of 3, because the empty entry that comes before value 1 is counted
  // too.
  EXPECT_EQ(+head.count, 3);
  EXPECT_EQ(+head.none.length, 0);
  const uint8_t* list = arena_.ConvertOffset2Addr(column.values);
  // Value 1 lies at 4 + 8 = 12 and value 2 at 4 + 16 = 20.
  const auto first = LoadRecord<EnumValuePair>(list + 4 + 8);
  const auto second = LoadRecord<EnumValuePair>(list + 4 + 16);
  // Lengths include the closing NUL: 'a' takes 2 bytes and 'bc' takes 3.
  EXPECT_EQ(+first.length, 2);
  EXPECT_EQ(Text(first.text), "a");
  EXPECT_EQ(+second.length, 3);
  EXPECT_EQ(Text(second.text), "bc");

  // Something other than a quoted value where one is due gives 513, as in ENUM(a) or after a
  // trailing comma. A missing parenthesis or comma between values gives 504.
  EXPECT_EQ(AlterColumn("ENUM(a)", column, slot), 513);
  EXPECT_EQ(AlterColumn("ENUM 'a'", column, slot), 504);
  EXPECT_EQ(AlterColumn("SET('a' 'b')", column, slot), 504);
  EXPECT_EQ(AlterColumn("SET('a', )", column, slot), 513);
  EXPECT_EQ(AlterColumn("ENUM('a'", column, slot), 504);
}

// One DefaultValueRecord carries both clauses, each with its own text, expression area and root,
// so filling one half must leave the other intact.
TEST_F(ColumnDefinitionTest, DefaultAndOnUpdateFillBothHalves) {
  for (const char* definition : {"DATETIME DEFAULT NOW() ON UPDATE CURRENT_TIMESTAMP",
                                 "TIMESTAMP DEFAULT NOW() ON UPDATE CURRENT_TIMESTAMP"}) {
    ColumnDefinition column{};
    uint32_t slot = 0;
    ASSERT_EQ(AlterColumn(definition, column, slot), 0) << definition;
    EXPECT_EQ(column.has_default, 1);
    const auto value = Read<DefaultValueRecord>(column.default_value);
    EXPECT_EQ(Text(value.text), "NOW()");
    // The two text sizes are not counted alike. NOW() has 5 bytes and gives 7 here, while
    // CURRENT_TIMESTAMP has 17 and gives 18 in update_text_size.
    EXPECT_EQ(+value.text_size, 7);
    EXPECT_GT(+value.area_size, 1);
    // The default's expression area begins right behind its record, whereas the update area is
    // found through a handle of its own.
    EXPECT_EQ(arena_.ConvertOffset2Addr(column.default_value + sizeof(DefaultValueRecord))[0], 'Q');
    EXPECT_NE(+value.root, 0u);
    EXPECT_GT(+value.update_area_size, 1);
    EXPECT_EQ(arena_.ConvertOffset2Addr(value.update_area)[0], 'Q');
    EXPECT_NE(+value.update_root, 0u);
    EXPECT_EQ(Text(value.update_text), "CURRENT_TIMESTAMP");
    EXPECT_EQ(+value.update_text_size, 18);
    EXPECT_EQ(BodyColumn(definition, column), 0) << definition;
    EXPECT_EQ(Text(Read<DefaultValueRecord>(column.default_value).update_text), "CURRENT_TIMESTAMP");
  }
  ColumnDefinition column{};
  uint32_t slot = 0;
  // ON UPDATE is refused on an INT in both grammars, although the same two clauses pass on
  // DATETIME and TIMESTAMP above.
  EXPECT_EQ(AlterColumn("INT DEFAULT NOW() ON UPDATE CURRENT_TIMESTAMP", column, slot), 504);
  EXPECT_EQ(BodyColumn("INT DEFAULT NOW() ON UPDATE CURRENT_TIMESTAMP", column), 504);
  EXPECT_EQ(AlterColumn("DATETIME DEFAULT NOW() ON UPDATE TOMORROW", column, slot), 504);
  // ON UPDATE without DEFAULT: a body attribute; in ALTER the word ends the list.
  ASSERT_EQ(BodyColumn("TIMESTAMP ON UPDATE CURRENT_TIMESTAMP", column), 0);
  // Set although no DEFAULT was written, because the ON UPDATE text lives in the default's record.
  // The flag alone therefore does not prove that the column has a default value.
  EXPECT_EQ(column.has_default, 1);
  EXPECT_EQ(Text(Read<DefaultValueRecord>(column.default_value).update_text), "CURRENT_TIMESTAMP");
  int32_t next = 0;
  ASSERT_EQ(AlterColumn("TIMESTAMP ON UPDATE CURRENT_TIMESTAMP", column, slot, &next), 0);
  // The position counts words, not bytes: 1 is just behind TIMESTAMP at word 0, so ON is left to
  // the caller.
  EXPECT_EQ(next, 1);
}

TEST_F(ColumnDefinitionTest, DefaultTextAndNull) {
  ColumnDefinition column{};
  uint32_t slot = 0;
  ASSERT_EQ(AlterColumn("CHAR(3) DEFAULT 'abc' NOT NULL", column, slot), 0);
  const auto value = Read<DefaultValueRecord>(column.default_value);
  // The quotes are part of the kept text: 'abc' is 5 bytes with them, and the size is again two
  // more.
  EXPECT_EQ(+value.text_size, 7);
  EXPECT_EQ(Text(value.text), "'abc'");
  EXPECT_EQ(column.nullable, 0);
  // DEFAULT NULL: nothing in ALTER, an empty record in a body.
  ASSERT_EQ(AlterColumn("INT DEFAULT NULL", column, slot), 0);
  // After ALTER the record looks as if no DEFAULT clause had been written at all.
  EXPECT_EQ(column.has_default, 0);
  EXPECT_EQ(+column.default_value, 0u);
  ASSERT_EQ(BodyColumn("INT DEFAULT NULL", column), 0);
  // In a body the flag is set and the record exists, but its area is empty. Code that reads the
  // expression behind the record has to look at area_size first.
  EXPECT_EQ(column.has_default, 1);
  const auto empty = Read<DefaultValueRecord>(column.default_value);
  EXPECT_EQ(+empty.area_size, 0);
  EXPECT_EQ(+empty.text, 0u);
  EXPECT_EQ(AlterColumn("INT DEFAULT", column, slot), 504);
  // NOT is not taken as a value, so the clause fails instead of passing the word on as the next
  // attribute.
  EXPECT_EQ(AlterColumn("INT DEFAULT NOT NULL", column, slot), 504);
}

TEST_F(ColumnDefinitionTest, GeneratedColumnKeepsItsTextAndMarksItsColumns) {
  ColumnDefinition column{};
  ASSERT_EQ(BodyColumn("INT AS (a + b) STORED NOT NULL", column), 0);
  EXPECT_EQ(column.generated, 1);
  EXPECT_EQ(column.nullable, 0);
  // The same values handle leads to the value list of an ENUM and to the record of a generated
  // column. A column that would need both, ENUM('x') AS (a), is refused below.
  const auto generated = Read<GeneratedColumnRecord>(column.values);
  EXPECT_EQ(Text(generated.text), "a + b");
  EXPECT_EQ(+generated.text_size, 6);
  // Root and operand positions count from the start of this area, not from the start of the arena,
  // so the area is added to each one before it is read.
  const uint32_t area = column.values + sizeof(GeneratedColumnRecord);
  EXPECT_EQ(arena_.ConvertOffset2Addr(area)[0], 'Q');
  const auto node = Read<ExprNodeRecord>(area + generated.root);
  for (uint32_t operand : {node.left, node.right}) {
    const uint8_t* record = arena_.ConvertOffset2Addr(area + operand);
    EXPECT_EQ(record[offsetof(OperandRecord, table_number)], 1);
    // Byte 6 is checked by its bare offset, so a change to the layout of OperandRecord has to be
    // followed here by hand.
    EXPECT_EQ(record[6], 1);
  }
  uint32_t slot = 0;
  ASSERT_EQ(AlterColumn("INT GENERATED ALWAYS AS (a * 2) VIRTUAL UNIQUE", column, slot), 0);
  EXPECT_EQ(column.generated, 1);
  // UNIQUE made an index definition, and slot holds its handle.
  EXPECT_NE(slot, 0u);
  // ALTER insists on ALWAYS after GENERATED; a body takes the column without it.
  EXPECT_EQ(AlterColumn("INT GENERATED AS (a * 2)", column, slot), 504);
  EXPECT_EQ(BodyColumn("INT GENERATED AS (b * 2) VIRTUAL", column), 0);
  EXPECT_EQ(AlterColumn("ENUM('x') AS (a)", column, slot), 504);
  EXPECT_EQ(AlterColumn("INT AS a", column, slot), 504);
  EXPECT_EQ(AlterColumn("INT AS (a", column, slot), 504);
}

TEST_F(ColumnDefinitionTest, AttributesOfEachGrammar) {
  struct Case {
    const char* definition;
    // A 0 here does not prove that the whole text was read. ALTER can stop at a word it does not
    // take, as it does for ON UPDATE, and the position where it stopped is not checked in this
    // test. A body has to account for that word, hence pairs such as 0 and 806.
    int32_t alter;
    int32_t body;
  };
  const Case cases[] = {
      {"INT NOT", 504, 504},
      {"INT PRIMARY", 504, 504},
      {"INT COMMENT", 504, 504},
      {"INT COMMENT 'x'", 0, 0},
      {"INT COLUMN_FORMAT FIXED STORAGE DISK", 0, 0},
      {"INT STORAGE TAPE", 504, 504},
      {"VARCHAR(3) AUTO_INCREMENT", 504, 504},
      {"BIGINT AUTO_INCREMENT", 0, 0},
      // A column's REFERENCES is read and makes no key, in both grammars;
      // a word after it is the column's next attribute.
      {"INT REFERENCES p (x) ON DELETE SET NULL", 0, 0},
      {"INT NOT NULL REFERENCES p x", 0, 806},
      {"INT REFERENCES p (x) ON DELETE SET DEFAULT", 819, 819},
      {"INT CHARSET utf8", 0, 806},
      {"INT CHARACTER SET", 0, 504},
      {"INT PRIMARY KEY PRIMARY KEY", 818, 818},
  };
  for (const Case& row : cases) {
    ColumnDefinition column{};
    uint32_t slot = 0;
    EXPECT_EQ(AlterColumn(row.definition, column, slot), row.alter) << row.definition;
    EXPECT_EQ(BodyColumn(row.definition, column), row.body) << row.definition;
  }
}

// Each key attribute becomes an IndexDefinition put in front of the chain, so the PRIMARY KEY
// written last is found first and leads on to UNIQUE, whose next of 0 ends the chain.
TEST_F(ColumnDefinitionTest, AlterKeyAttributesMakeIndexDefinitions) {
  ColumnDefinition column{};
  uint32_t slot = 0;
  ASSERT_EQ(AlterColumn("VARCHAR(10) UNIQUE PRIMARY KEY", column, slot), 0);
  // A CREATE TABLE body differs here: PRIMARY KEY clears the flag there.
  EXPECT_EQ(column.nullable, 1);  // ALTER keeps it
  const auto primary = Read<IndexDefinition>(slot);
  EXPECT_EQ(primary.uniqueness, 1);
  EXPECT_EQ(primary.key_type, 28);
  EXPECT_STREQ(primary.key_columns[0], "c");
  const auto unique = Read<IndexDefinition>(primary.next);
  EXPECT_EQ(unique.uniqueness, 2);
  EXPECT_EQ(+unique.next, 0u);
  // A column type that cannot be keyed.
  EXPECT_EQ(AlterColumn("BLOB KEY", column, slot), 318);
}

// The tree is built by hand so that both ways down, through a nested node and through a call's
// argument list, are taken in one walk.
TEST_F(ColumnDefinitionTest, WalkMarksColumnsInSubExpressionsAndCalls) {
  // (col + 5) + f(col2): a node over a sub-expression and a call.
  uint8_t* head = nullptr;
  uint32_t headHandle = 0;
  // Allocated before the other records and not read again. The nodes then lie behind it, away from
  // position 0, which the walk takes for an empty tree.
  ASSERT_EQ(AllocRecord(arena_, StatementRecord::kStatementHead, head, headHandle), 0);
  auto operand = [&](OperandKind kind) {
    uint8_t* place = nullptr;
    uint32_t handle = 0;
    // ASSERT_EQ would return without a value, which a lambda returning a handle cannot do; hence
    // EXPECT_EQ here and in node.
    EXPECT_EQ(AllocRecord(arena_, static_cast<uint32_t>(sizeof(OperandRecord)), place, handle), 0);
    OperandRecord record{};
    record.kind = static_cast<uint8_t>(kind);
    StoreRecord(place, record);
    return handle;
  };
  // What left and right point to depends on the kind beside them: an operand, another node, or the
  // argument list of a call.
  auto node = [&](uint8_t leftKind, uint32_t left, uint8_t rightKind, uint32_t right) {
    uint8_t* place = nullptr;
    uint32_t handle = 0;
    EXPECT_EQ(AllocRecord(arena_, StatementRecord::kExprNode, place, handle), 0);
    ExprNodeRecord record{};
    record.left_kind = leftKind;
    record.right_kind = rightKind;
    record.left = left;
    record.right = right;
    StoreRecord(place, record);
    return handle;
  };
  const uint32_t column = operand(OperandKind::kColumn);
  const uint32_t literal = operand(OperandKind::kLiteral);
  const uint32_t argument = operand(OperandKind::kColumn);
  const uint32_t inner = node(kOperandIsValue, column, kOperandIsValue, literal);
  uint8_t* place = nullptr;
  uint32_t entry = 0;
  ASSERT_EQ(AllocRecord(arena_, static_cast<uint32_t>(sizeof(FunctionArgEntry)), place, entry), 0);
  StoreRecord(place, FunctionArgEntry{kArgIsOperand, {}, argument});
  uint32_t list = 0;
  ASSERT_EQ(AllocRecord(arena_, FunctionArgListSize(1, false), place, list), 0);
  // The count has to match the single entry handle stored behind the list's head. The walk gets
  // from the call to the list, then the entry, then the operand.
  place[0] = 1;
  StoreRecord(place + sizeof(FunctionArgList), entry);
  const uint32_t call = node(kOperandIsCall, list, kNoRightOperand, 0);
  const uint32_t root = node(kOperandIsNode, inner, kOperandIsNode, call);
  // Positions here are arena handles: the expression's bytes are the whole arena.
  const ExprBytes expr{arena_.GetBuffer(), arena_.Length()};
  ASSERT_EQ(MarkColumnsOfExpression(expr, root), 0);
  EXPECT_EQ(Read<OperandRecord>(column).table_number, 1);
  EXPECT_EQ(Read<OperandRecord>(argument).table_number, 1);
  // The literal is reached on the same walk but stays 0, since only column operands are to be
  // marked.
  EXPECT_EQ(Read<OperandRecord>(literal).table_number, 0);
  EXPECT_EQ(MarkColumnsOfExpression(expr, 0), 0);
  // A tree that refers to itself ends with a code, not a crash.
  uint8_t* self = arena_.ConvertOffset2Addr(inner);
  // Position and kind are changed together: with the kind still saying value, the node's bytes
  // would be taken for an operand and there would be no loop to detect.
  StoreRecord(self + offsetof(ExprNodeRecord, left), inner);
  self[offsetof(ExprNodeRecord, left_kind)] = kOperandIsNode;
  EXPECT_EQ(MarkColumnsOfExpression(expr, inner), 515);
}

}  // namespace
}  // namespace trelun
