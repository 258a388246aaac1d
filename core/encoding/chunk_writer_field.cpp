// Writing typed values into a chunk writer: the stored form of a value, kept
// apart from the byte writer so the memory code does not depend on the value
// cell.
#include "core/common/result_codes.h"
#include "core/memory/chunk_writer.h"
#include "core/values/cell/fixed_value_width.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

int CChunkWriter::WriteField(const ValueCell& cell, int typeIndex) {
  const auto type = static_cast<ValueType>(typeIndex + 1);
  const void* data = cell.payload;
  uint32_t n = FixedValueWidth(type);
  if (n == 0) {
    switch (type) {
      case ValueType::Varchar:
      case ValueType::Blob:
      case ValueType::Json:
        data = cell.Text();
        n = cell.length;
        if (n > 0 && data == nullptr) return kNullArgument;
        break;
      case ValueType::Null:
        return kOk;
      default:
        return kInvalidDataType;
    }
  }
  if (n == 0) return kOk;
  const int rc = Write(data, n);
  if (rc == kOk) m_nTotal += n;
  return rc;
}

}  // namespace trelun
