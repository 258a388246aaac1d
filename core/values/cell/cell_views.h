#pragma once
// Read-only views of a cell's payload: the text of a VARCHAR without its
// terminating NUL (the length counts it), and the parts of a DATE or TIME.
#include <cstring>
#include <string_view>

#include "core/values/cell/value_cell.h"

namespace trelun {

inline std::string_view TextOf(const ValueCell& cell) {
  if (cell.Text() == nullptr || cell.length == 0) return {};
  return std::string_view(cell.Text(), cell.length - 1);
}

inline DateParts DatePartsOf(const ValueCell& cell) {
  DateParts d;
  std::memcpy(&d, cell.payload, sizeof d);
  return d;
}

inline TimeParts TimePartsOf(const ValueCell& cell) {
  TimeParts t;
  std::memcpy(&t, cell.payload, sizeof t);
  return t;
}

}  // namespace trelun
