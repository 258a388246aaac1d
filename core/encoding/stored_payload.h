#pragma once
// The stored payload of a value: what rows, log records and index keys keep
// of a cell without the cell around it. The width follows from the type; all
// numbers are little-endian.
//
//   INT, TIME, DATE              4 bytes, the 32-bit payload
//   BIGINT, DOUBLE, DATETIME     8 bytes, the 64-bit payload
//   VARCHAR, BLOB, JSON          the bytes the cell points to (its length)
//   NULL                         nothing
//   DECIMAL                      the packed form (2 to 18 bytes)
#include <cstdint>

#include "core/common/result_codes.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

// Writes the cell's payload at destination, which holds GetValueDataSize(cell)
// bytes. Returns kOk, kInvalidDataType for a type without a stored payload,
// or the code of the DECIMAL packing. `written` (may be null) receives the byte count.
[[nodiscard]] int32_t StoreToBuffer(unsigned char* destination, const ValueCell& cell, int32_t* written = nullptr);

// Clears the cell, then sets it from a stored payload of the given type and
// length. Text, BLOB and JSON cells refer to the source bytes (not owned), so
// the source must outlive the cell. Returns kOk, kInvalidDataType for a type
// without a stored payload, kInvalidData when the source is shorter than the
// type's width, or kDecimalLoadFailed for a packed DECIMAL that does not
// decode.
[[nodiscard]] int32_t LoadFromBuffer(ValueType type, const unsigned char* source, uint32_t length, ValueCell& cell);

// The type a cell holds for a column type: CHAR, VARCHAR, CLOB and BLOB
// columns hold VARCHAR; TINYINT and SMALLINT hold INT; others their own type.
ValueType GetBaseValueType(ValueType columnType);

}  // namespace trelun
