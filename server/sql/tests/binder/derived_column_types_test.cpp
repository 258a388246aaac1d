// The column types CREATE TABLE ... AS SELECT gives its expressions, rule by
// rule, against the types MySQL 5.7 makes for the same select list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/sql/binder/derived_column_types.h"

namespace trelun {
namespace {

DerivedColumnShape Shape(uint8_t type_code, int32_t length, int8_t scale = 0, bool nullable = true,
                         bool is_unsigned = false) {
  DerivedColumnShape shape;
  shape.type_code = type_code;
  shape.length = length;
  shape.scale = scale;
  shape.nullable = nullable;
  shape.is_unsigned = is_unsigned;
  return shape;
}

// As SHOW CREATE TABLE would write the column's type and nullability.
std::string Written(const DerivedColumnShape& s) {
  std::string type;
  switch (s.type_code) {
    case 3: type = "int(" + std::to_string(s.length) + ")"; break;
    case 8: type = "bigint(" + std::to_string(s.length) + ")"; break;
    case 5: type = "double"; break;
    case 246: type = "decimal(" + std::to_string(s.length) + "," + std::to_string(s.scale) + ")"; break;
    case 253: type = "varchar(" + std::to_string(s.length) + ")"; break;
    case 252: type = "text"; break;
    default: type = "type " + std::to_string(s.type_code) + "(" + std::to_string(s.length) + ")";
  }
  if (s.is_unsigned) type += " unsigned";
  return type + (s.nullable ? "" : " NOT NULL");
}

TEST(DerivedColumnTypes, AggregatesAsMySqlTypesThem) {
  const DerivedColumnShape decimal_10_2 = Shape(246, 10, 2);
  const DerivedColumnShape decimal_60_5 = Shape(246, 60, 5);
  const DerivedColumnShape decimal_65_30 = Shape(246, 65, 30);
  const DerivedColumnShape int_11 = Shape(3, 11);
  const DerivedColumnShape unsigned_int_10 = Shape(3, 10, 0, true, true);
  const DerivedColumnShape bigint_20 = Shape(8, 20, 0, false);
  const DerivedColumnShape double_column = Shape(5, 22);
  const DerivedColumnShape text_column = Shape(253, 20);
  struct Case {
    const char* what;
    DerivedColumnShape shape;
    const char* written;
  };
  const Case cases[] = {
      {"SUM(decimal(10,2))", SumShape(decimal_10_2), "decimal(32,2)"},
      {"SUM(decimal(60,5)), capped", SumShape(decimal_60_5), "decimal(65,5)"},
      {"SUM(int(11))", SumShape(int_11), "decimal(32,0)"},
      {"SUM(int(10) unsigned)", SumShape(unsigned_int_10), "decimal(32,0)"},
      {"SUM(bigint(20)) of a NOT NULL column", SumShape(bigint_20), "decimal(41,0)"},
      {"SUM(double)", SumShape(double_column), "double"},
      {"SUM(varchar)", SumShape(text_column), "double"},
      {"AVG(decimal(10,2))", AverageShape(decimal_10_2), "decimal(14,6)"},
      {"AVG(int(11))", AverageShape(int_11), "decimal(14,4)"},
      {"AVG(decimal(65,30)), both capped", AverageShape(decimal_65_30), "decimal(65,30)"},
      {"AVG(double)", AverageShape(double_column), "double"},
      {"COUNT", CountShape(), "bigint(21) NOT NULL"},
      {"MAX(bigint(20) NOT NULL)", ExtremeShape(bigint_20), "bigint(20)"},
      {"MIN(decimal(10,2))", ExtremeShape(decimal_10_2), "decimal(10,2)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Written(c.shape), c.written) << c.what;
}

TEST(DerivedColumnTypes, StringFunctionsAreAsLongAsTheirArguments) {
  const DerivedColumnShape status = Shape(247, 8);  // ENUM whose longest member has 8 characters
  const DerivedColumnShape x = TextShape(1, false);   // 'x'
  const DerivedColumnShape name = Shape(253, 40, 0, false);
  const DerivedColumnShape price = Shape(246, 10, 2);
  const DerivedColumnShape day = Shape(10, 10);
  const DerivedColumnShape wide = Shape(253, 400);
  struct Case {
    const char* what;
    std::vector<DerivedColumnShape> arguments;
    const char* written;
  };
  const Case cases[] = {
      {"CONCAT(enum, 'x')", {status, x}, "varchar(9)"},
      {"CONCAT(name NOT NULL, 'x')", {name, x}, "varchar(41) NOT NULL"},
      {"CONCAT(decimal(10,2)): sign, digits, point", {price}, "varchar(12)"},
      {"CONCAT(date, int(11))", {day, Shape(3, 11)}, "varchar(21)"},
      {"CONCAT(varchar(400), varchar(400)): past 512, TEXT", {wide, wide}, "text"},
      {"CONCAT of 512 characters stays VARCHAR", {wide, Shape(253, 112)}, "varchar(512)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Written(ConcatShape(c.arguments)), c.written) << c.what;
  EXPECT_EQ(Written(TextShape(ShownCharacters(status), status.nullable)), "varchar(8)") << "UPPER(enum)";
}

}  // namespace
}  // namespace trelun
