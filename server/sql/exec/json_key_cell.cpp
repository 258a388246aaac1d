#include "server/sql/exec/json_key_cell.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/json/json_text_compare.h"
#include "core/values/cell/cell_text.h"
#include "core/values/cell/fresh_cells.h"

namespace trelun {

int32_t MakeJsonKeyCell(const ValueCell& value, std::vector<unsigned char>& scratch, CTrelunBufferPool& pool,
                        ValueCell& key, bool* container) {
  // Byte 7 of other types is no owner flag.
  key = value;
  if (value.OwnsBuffer()) key.owner = 0;
  *container = false;
  if (!value.IsJsonText()) return kOk;
  scratch.clear();
  const int32_t code = AppendJsonTextSortKey(TextBeforeNul(value), scratch, container);
  if (code == kOutOfMemory) return kOutOfMemory;
  if (code != kOk) return kOk;
  const auto size = static_cast<uint32_t>(scratch.size());
  auto* bytes = static_cast<char*>(pool.Alloc(size));
  if (bytes == nullptr) return kOutOfMemory;
  std::memcpy(bytes, scratch.data(), size);
  key = BytesCell(ValueType::Blob, bytes, size);
  return kOk;
}

}  // namespace trelun
