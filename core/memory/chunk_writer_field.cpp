// Writing typed values into a chunk writer: kept apart from the byte writer
// so the memory code itself does not depend on the value cell.
#include "core/memory/chunk_writer.h"
#include "core/common/result_codes.h"
#include "core/values/fixed_value_width.h"
#include "core/values/value_cell.h"

namespace trelun {
int CChunkWriter::WriteField(const ValueCell& cell, int typeIndex) {
  const void* data = nullptr;
  uint32_t n = 0;
  const auto type = static_cast<ValueType>(typeIndex + 1);
  switch (type) {
    case ValueType::Int:
    case ValueType::Time:
    case ValueType::Date:
    case ValueType::Bigint:
    case ValueType::Double:
    case ValueType::DateTime:
      data = cell.payload;
      n = FixedValueWidth(type);
      break;
    case ValueType::Varchar:
    case ValueType::Blob:
    case ValueType::Json:
      data = cell.Text();
      n = cell.length;
      if (n > 0 && data == nullptr) return kNullArgument;
      break;
    case ValueType::Null:
      return 0;
    default:
      return kInvalidDataType;
  }
  if (n == 0) return 0;
  const int rc = Write(data, n);
  if (rc == 0) m_nTotal += n;
  return rc;
}

}  // namespace trelun
