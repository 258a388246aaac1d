#pragma once
// The column type an expression of a select list makes, as MySQL 5.7
// derives it when CREATE TABLE ... AS SELECT stores the expression: from
// the shapes of its arguments, before any row is read. SUM of DECIMAL(p,s)
// is DECIMAL(p+22,s), AVG adds 4 to both, COUNT is BIGINT(21) NOT NULL,
// MIN and MAX keep their argument's type, and the string functions are as
// long as their arguments make them (an ENUM by its longest member).
#include <cstdint>
#include <span>

namespace trelun {

// What a column is, in the terms of a column definition: the MySQL type
// code, the declared length (characters of a text, display width of an
// integer, precision of a DECIMAL), the scale.
struct DerivedColumnShape {
  uint8_t type_code = 253;  // VARCHAR
  int32_t length = 255;
  int8_t scale = 0;
  bool nullable = true;
  bool is_unsigned = false;
};

// MySQL's bounds: DECIMAL precision and scale, and the longest text a
// VARCHAR column of a derived table holds before it becomes TEXT.
inline constexpr int32_t kDerivedDecimalPrecision = 65;
inline constexpr int8_t kDerivedDecimalScale = 30;
inline constexpr int32_t kDerivedLongestVarchar = 512;

// Whether a shape holds an exact number (an integer type or DECIMAL).
bool IsExactNumberShape(const DerivedColumnShape& shape);
// Whether a shape holds text (CHAR, VARCHAR, TEXT, ENUM, SET).
bool IsTextShape(const DerivedColumnShape& shape);
// The characters a value of the shape shows at most.
int32_t ShownCharacters(const DerivedColumnShape& shape);

// The aggregates over one argument.
DerivedColumnShape SumShape(const DerivedColumnShape& argument);
DerivedColumnShape AverageShape(const DerivedColumnShape& argument);
DerivedColumnShape CountShape();
DerivedColumnShape ExtremeShape(const DerivedColumnShape& argument);  // MIN, MAX

// A text of at most `characters` characters: VARCHAR, or TEXT past the
// longest VARCHAR.
DerivedColumnShape TextShape(int32_t characters, bool nullable);

// CONCAT: as long as its arguments together; NULL when any may be.
DerivedColumnShape ConcatShape(std::span<const DerivedColumnShape> arguments);

}  // namespace trelun
