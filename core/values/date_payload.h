#pragma once
// The DATE and TIME payloads of a cell as their part structures.

#include <cstring>

#include "core/values/value_cell.h"

namespace trelun {

inline DateParts DatePartsOf(const ValueCell& cell) {
  DateParts date;
  const uint32_t parts = cell.Parts();
  std::memcpy(&date, &parts, sizeof date);
  return date;
}

inline TimeParts TimePartsOf(const ValueCell& cell) {
  TimeParts time;
  const uint32_t parts = cell.Parts();
  std::memcpy(&time, &parts, sizeof time);
  return time;
}

}  // namespace trelun
