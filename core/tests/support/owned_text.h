#pragma once
// Text cells that own a heap copy of their text (the length counts the NUL).
#include <cstdlib>
#include <cstring>

#include "core/values/cell/value_cell_ops.h"

namespace trelun::testing {

inline char* HeapText(const char* text) {
  size_t n = std::strlen(text) + 1;
  char* p = static_cast<char*>(std::malloc(n));
  std::memcpy(p, text, n);
  return p;
}

inline ValueCell OwnedText(const char* text) {
  ValueCell cell{};
  SetTextValue(cell, HeapText(text), static_cast<uint32_t>(std::strlen(text) + 1));
  return cell;
}

}  // namespace trelun::testing
