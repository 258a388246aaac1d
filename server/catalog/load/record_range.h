#pragma once
// The bytes a stored offset may point into: a block, a piece's data or an
// expression. Every offset and length read from a record is checked here
// before a byte behind it is touched.
#include <cstdint>

#include "core/memory/unaligned.h"

namespace trelun {

struct RecordRange {
  uint8_t* data = nullptr;
  int64_t size = 0;

  // True when `length` bytes at `offset` lie wholly inside.
  bool Holds(int64_t offset, int64_t length) const {
    return offset >= 0 && length >= 0 && offset <= size && length <= size - offset;
  }
  uint8_t* At(int64_t offset) const { return data + offset; }
  // The bytes from `offset` on; empty when the offset is outside.
  RecordRange From(int64_t offset) const {
    return Holds(offset, 0) ? RecordRange{data + offset, size - offset} : RecordRange{};
  }
  template <typename T>
  T Load(int64_t offset) const {
    return LoadUnaligned<T>(data, static_cast<size_t>(offset));
  }
};

}  // namespace trelun
