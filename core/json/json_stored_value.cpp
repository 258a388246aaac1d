#include "core/json/json_stored_value.h"

#include "core/json/json_document.h"
#include "core/json/json_key_index.h"

namespace trelun {

int32_t MakeStoredJsonValue(CTrelunBufferPool& pool, const char* text, int32_t length, const uint8_t** bytes,
                            uint32_t* size) {
  CTrelunJson document(pool);
  if (const int32_t code = document.Parse(text, length); code != kOk) return code;
  if (const int32_t code = document.Normalize(); code != kOk) return code;
  const int64_t stored = GetKeyIndexSize(document);
  if (stored >= CTrelunBufferPool::kMaxRequest) return kOutOfMemory;
  auto* out = static_cast<uint8_t*>(pool.Alloc(static_cast<uint32_t>(stored)));
  if (out == nullptr) return kOutOfMemory;
  WriteJsonKeyIndex(document, out);
  *bytes = out;
  *size = static_cast<uint32_t>(stored);
  return kOk;
}

}  // namespace trelun
