#include "core/encoding/column_type_fit.h"

#include "core/common/result_codes.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/conversions/value_accessors.h"
#include "core/values/conversions/value_conversions.h"

namespace trelun {
namespace {

bool KeepsTypeFor(ValueType held, ValueType target) {
  return held == target || target == ValueType::Json || held == ValueType::None || held == ValueType::Null ||
         (held == ValueType::Int && (target == ValueType::TinyInt || target == ValueType::SmallInt)) ||
         (held == ValueType::Varchar && (target == ValueType::Char || target == ValueType::Clob));
}

// The text's bytes become the BLOB's; the NUL that ends a text is not data.
void TextToBlobInPlace(ValueCell& cell) {
  if (cell.length > 0 && cell.Text() != nullptr && cell.Text()[cell.length - 1] == '\0') --cell.length;
  cell.type = ValueType::Blob;
  cell.sign = 0;
  cell.scale = 0;
  cell.collation = 0;
}

[[nodiscard]] int32_t FitBinarySource(CTrelunBufferPool* arena, ValueCell& cell) {
  // Numbers, dates, times and DECIMALs: the fixed-width kinds of cells.
  if (GetTypeStorageClass(cell.type) == kStorageFixed) return EnsureType(cell, arena, ValueType::Blob, nullptr);
  if (cell.type == ValueType::Varchar) TextToBlobInPlace(cell);
  return kOk;
}

}  // namespace

int32_t ConvertValueToFieldType(CTrelunBufferPool* arena, ValueType target, bool blobSource,
                                const TableFieldInfo* column, ValueCell& cell) {
  if (target == ValueType::Blob) {
    if (blobSource) return FitBinarySource(arena, cell);
    if (cell.type == ValueType::None || cell.type == ValueType::Blob || cell.type == ValueType::Null) return kOk;
    return ConvertValueForColumn(cell, arena, target, nullptr);
  }
  if (column != nullptr && column->m_nMySQLType == kMySqlTypeBit) {
    if (cell.type == target || cell.type == ValueType::Null || cell.type == ValueType::None) return kOk;
    return ChangeIntegerType(cell, target);
  }
  return EnsureType(cell, arena, target, column);
}

int32_t EnsureTypePool(ValueCell& cell, CTrelunBufferPool* pool, ValueType target, bool round, bool force) {
  if (KeepsTypeFor(cell.type, target)) return kOk;
  return ChangeValueType(cell, pool, target, round, force);
}

}  // namespace trelun
