#include "server/sql/functions/function_call.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"

namespace trelun {

int32_t SetPoolText(CTrelunBufferPool& pool, std::string_view text, ValueCell& result) {
  char* copy = text.size() < CTrelunBufferPool::kMaxRequest
                   ? static_cast<char*>(pool.Alloc(static_cast<uint32_t>(text.size() + 1)))
                   : nullptr;
  if (copy == nullptr) {
    ReplaceValue(result, NullCell());
    return kOutOfMemory;
  }
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  result.SetStringRef(copy, static_cast<uint32_t>(text.size() + 1), 0);
  return kOk;
}

}  // namespace trelun
