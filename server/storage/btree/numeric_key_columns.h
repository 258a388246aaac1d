#pragma once
// The stored form of the columns of a numeric index key: each value at a
// fixed width, little-endian, back to back in key order, the row's DataID
// (BIGINT) last. Every column's NULL pattern is the smallest value of its
// encoding, so NULL orders below every value; for the integer columns that
// pattern is also the column's smallest value, and only the row tells the
// two apart. An UNSIGNED integer column stores its value with the top bit
// of its width flipped, so that the signed order of the stored bytes is the
// unsigned order of the values and its NULL pattern shares the value 0.
// A DOUBLE or DATETIME −0.0 is written as +0.0, so the double NULL pattern
// (the bits of −0.0) stands for NULL alone.
#include <cstdint>

#include "core/values/cell/value_cell.h"
#include "server/storage/btree/key_conditions.h"

namespace trelun {

struct NumericKeyColumn {
  ValueType type = ValueType::Int;
  uint16_t precision = 0;   // DECIMAL columns
  int32_t row_column = 0;   // the column's number in the table's rows
  bool is_unsigned = false;  // TINYINT, SMALLINT, INT and BIGINT UNSIGNED
};

// Bytes a column takes; 0 for a type the numeric keys do not store.
int32_t NumericColumnWidth(const NumericKeyColumn& column);
// INT, TINYINT, SMALLINT and BIGINT: NULL shares the smallest value's bytes.
bool NullSharesMinimum(ValueType type);
// An integer column that stores its values unsigned.
bool IsUnsignedInteger(const NumericKeyColumn& column);

void WriteNumericNull(const NumericKeyColumn& column, uint8_t* out);
void WriteNumericMax(const NumericKeyColumn& column, uint8_t* out);
bool IsNumericNull(const NumericKeyColumn& column, const uint8_t* bytes);
bool IsNumericMax(const NumericKeyColumn& column, const uint8_t* bytes);

// Writes a value in the column's encoding (a NULL cell as the NULL
// pattern). kInvalidDataType, nothing written, for a value the column
// cannot take.
[[nodiscard]] int32_t EncodeNumericValue(const NumericKeyColumn& column, const ValueCell& value, uint8_t* out);
// Reads a stored value as its bytes say, the NULL pattern included (an
// integer column's smallest value). Unsigned values read as the rows give
// them: INT above 2^31-1 as a BIGINT cell, BIGINT above 2^63-1 as a BIGINT
// cell marked unsigned.
void DecodeNumericBytes(const NumericKeyColumn& column, const uint8_t* bytes, ValueCell& cell);
// Reads a stored value; the NULL pattern gives a NULL cell.
void DecodeNumericValue(const NumericKeyColumn& column, const uint8_t* bytes, ValueCell& cell);
// -1, 0 or 1 as stored value a is below, equal to or above stored value b.
int32_t CompareNumericStored(const NumericKeyColumn& column, const uint8_t* a, const uint8_t* b);

// The columns of one index, with their offsets in a stored key.
class NumericKeyColumns {
 public:
  // False when a column type has no numeric encoding or there are too many
  // columns; the last column must be the DataID.
  [[nodiscard]] bool Init(const NumericKeyColumn* columns, int32_t count);
  int32_t count() const { return count_; }
  int32_t width() const { return width_; }
  const NumericKeyColumn& column(int32_t i) const { return columns_[i]; }
  int32_t offset(int32_t i) const { return offsets_[i]; }

 private:
  int32_t count_ = 0;
  int32_t width_ = 0;
  NumericKeyColumn columns_[kMaxKeyConditions];
  int32_t offsets_[kMaxKeyConditions] = {};
};

}  // namespace trelun
