/*
 * Resolves arena handles to memory, byte ranges through ArenaBytes and texts through
 * ReadArenaText, which calls it for each byte.
 */
#include "server/system/accounts/account_arena.h"

#include "core/document/base_bson.h"

namespace trelun {

const uint8_t* ArenaBytes(const CBaseBson* arena, uint32_t handle, size_t size) {
  if (arena == nullptr || handle == 0 || size == 0 || handle > UINT32_MAX - size) return nullptr;
  const uint8_t* first = arena->ConvertOffset2Addr(handle);
  // The last byte must lie exactly size - 1 behind the first, so a range that is not contiguous in
  // memory is refused.
  const uint8_t* last = arena->ConvertOffset2Addr(static_cast<uint32_t>(handle + size - 1));
  if (first == nullptr || last != first + size - 1) return nullptr;
  return first;
}

bool ReadArenaText(const CBaseBson* arena, uint32_t handle, std::string_view* text) {
  *text = {};
  if (handle == 0) return true;
  const char* first = reinterpret_cast<const char*>(ArenaBytes(arena, handle, 1));
  if (first == nullptr) return false;
  // Index 4096 may still be the NUL. The view returned points into the arena.
  for (size_t n = 0; n <= kMaxPasswordText && handle <= UINT32_MAX - n; ++n) {
    const uint8_t* at = ArenaBytes(arena, static_cast<uint32_t>(handle + n), 1);
    if (at == nullptr || at != reinterpret_cast<const uint8_t*>(first) + n) return false;
    if (*at == 0) {
      *text = std::string_view(first, n);
      return true;
    }
  }
  return false;
}

}  // namespace trelun
