#pragma once
// The bytes of a text cell before its first NUL, never beyond its length:
// a VARCHAR normally ends with one NUL that its length counts, but a cell
// made elsewhere may carry several or none, and no reader may run past the
// length either way.

#include <cstring>
#include <string_view>

#include "core/values/cell/value_cell.h"

namespace trelun {

inline std::string_view TextBeforeNul(const ValueCell& cell) {
  const char* text = cell.Text();
  if (text == nullptr || cell.length == 0) return {};
  const void* nul = std::memchr(text, 0, cell.length);
  return {text, nul == nullptr ? cell.length : static_cast<size_t>(static_cast<const char*>(nul) - text)};
}

}  // namespace trelun
