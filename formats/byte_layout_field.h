#pragma once
// LAYOUT_LOAD and LAYOUT_STORE (formats/layout_field.h) over std::byte
// memory, as shared regions and file blocks are held.
#include <cstddef>
#include <cstdint>

#include "formats/layout_field.h"

namespace trelun::formats {

inline const uint8_t* LayoutBytes(const std::byte* base) { return reinterpret_cast<const uint8_t*>(base); }
inline uint8_t* LayoutBytes(std::byte* base) { return reinterpret_cast<uint8_t*>(base); }

}  // namespace trelun::formats

#define BYTE_LAYOUT_LOAD(base, Struct, member) LAYOUT_LOAD(::trelun::formats::LayoutBytes(base), Struct, member)
#define BYTE_LAYOUT_STORE(base, Struct, member, value) \
  LAYOUT_STORE(::trelun::formats::LayoutBytes(base), Struct, member, value)
