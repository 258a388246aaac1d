#pragma once
// Byte layout of the circular store of the prepared-statement cache. Each
// block starts with a 10-byte header at a store offset (offsets 0 to 7 are
// never used); the block's data follows the header.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace trelun {

#pragma pack(push, 1)
struct SqlStoreBlockHeader {
  uint32_t size;   // data bytes; 0 for an end marker
  uint32_t next;   // store offset of the next newer block's header, 0 for none
  uint8_t state;   // 1 in use, 0 free (also 0 for an end marker)
  uint8_t marker;  // always kSqlStoreMarker
};
#pragma pack(pop)
static_assert(sizeof(SqlStoreBlockHeader) == 10);
static_assert(offsetof(SqlStoreBlockHeader, next) == 4);
static_assert(offsetof(SqlStoreBlockHeader, state) == 8);
static_assert(offsetof(SqlStoreBlockHeader, marker) == 9);

inline constexpr uint8_t kSqlStoreMarker = 255;
inline constexpr uint8_t kSqlStoreInUse = 1;
inline constexpr int32_t kSqlStoreFirstOffset = 8;

inline SqlStoreBlockHeader ReadStoreHeader(const uint8_t* store, int32_t offset) {
  SqlStoreBlockHeader h;
  std::memcpy(&h, store + offset, sizeof h);
  return h;
}

inline void WriteStoreHeader(uint8_t* store, int32_t offset, const SqlStoreBlockHeader& h) {
  std::memcpy(store + offset, &h, sizeof h);
}

}  // namespace trelun
