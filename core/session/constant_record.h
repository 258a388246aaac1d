#pragma once
// A folded value as a constant OperandRecord of the statement document, as
// both parsers store the constants they fold.
#include <cstdint>

#include "core/document/base_bson.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

// kOk and the record's offset; kInvalidDataType for a type a constant
// cannot hold; kOutOfMemory. A BIGINT of the INT range is stored as the
// INT a literal of that value is; a text keeps a closing NUL its length
// counts.
[[nodiscard]] int32_t WriteConstantRecord(CBaseBson& document, const ValueCell& value, uint32_t& offset);

}  // namespace trelun
