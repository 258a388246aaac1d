#pragma once
// Bringing a value to the type of the column it is about to be stored in.
#include <cstdint>

#include "core/catalog_base/table_field_info.h"
#include "core/memory/arena_pool.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

// Converts the cell in place for a column of the target type; converted
// text comes from the arena. blobSource marks a value on its way into a BLOB
// column from a binary source: numbers, dates and DECIMALs become their
// bytes, a VARCHAR becomes a BLOB of its bytes without the terminating NUL,
// anything else stays. BIT columns (MySQL type 16) read text as a big-endian
// number. The column's definition (may be null) resolves ENUM and SET
// members. Returns kOk or the conversion's code (kOutOfMemory, kNullArgument,
// kTypeConversionRefused, kDataTruncated).
[[nodiscard]] int32_t ConvertValueToFieldType(CTrelunBufferPool* arena, ValueType target, bool blobSource,
                                              const TableFieldInfo* column, ValueCell& cell);

// Converts the cell in place to the target with the general conversion
// (ChangeValueType), converted text from the pool, unless the cell already
// serves the target: same type, a JSON target, none or NULL, INT for TINYINT
// or SMALLINT, VARCHAR for CHAR or CLOB. Returns kOk or the conversion's code.
[[nodiscard]] int32_t EnsureTypePool(ValueCell& cell, CTrelunBufferPool* pool, ValueType target, bool round,
                                     bool force);

}  // namespace trelun
