#pragma once
// Bytes a value takes in its stored forms: the data of a value, one value of
// a serialized column-statistics record, and one column entry of the stored
// row format.
#include <cstdint>

#include "core/common/result_codes.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

// Bytes of the value's stored form: 4 for INT, TIME, DATE; 8 for BIGINT,
// DOUBLE, DATETIME; the length of text, BLOB and JSON; the packed size of a
// DECIMAL; 0 otherwise.
int32_t GetValueDataSize(const ValueCell& cell);

// The data bytes of a value: 4 for INT, TIME, DATE; 8 for BIGINT, DOUBLE,
// DATETIME; the length of text, BLOB and JSON (30, 31); the packed size of a
// DECIMAL, by its declared precision (byte 7) when it has one, else by its
// digits; 0 for any other type.
int32_t GetFieldDataSize(const ValueCell& cell);

// The bytes of one value in a serialized column-statistics record of a
// column of `column_type`: 0 for a NULL or absent value; 4 for INT, TIME,
// DATE; 8 for BIGINT, DOUBLE, DATETIME; text and JSON length + 1, or + 5
// above 250 bytes; 1 for TINYINT and SMALLINT; the packed size of a DECIMAL;
// 0 for any other type (BLOB included).
int32_t GetStatValueStoreSize(const ValueCell& cell, ValueType column_type);

// The bytes of a column entry in the stored row format, for a column of
// `column_type` holding a value of `length` bytes (DECIMAL: of declared
// `precision`): kOk with *size set, kOk with *size unchanged for NULL, or
// kInvalidDataType for a type without a stored form.
[[nodiscard]] int32_t GetRowFieldLength(uint8_t precision, uint32_t length, int32_t* size, ValueType column_type);

}  // namespace trelun
