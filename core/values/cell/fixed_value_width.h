#pragma once
// Payload bytes of the types whose stored form has one fixed width.
#include <cstdint>

#include "core/values/cell/value_cell.h"

namespace trelun {

// 4 for INT, TIME and DATE; 8 for BIGINT, DOUBLE and DATETIME; 0 for every
// other type (their size depends on the value).
constexpr uint32_t FixedValueWidth(ValueType type) {
  switch (type) {
    case ValueType::Int:
    case ValueType::Time:
    case ValueType::Date:
      return 4;
    case ValueType::Bigint:
    case ValueType::Double:
    case ValueType::DateTime:
      return 8;
    default:
      return 0;
  }
}

static_assert(FixedValueWidth(ValueType::Int) == sizeof(int32_t));
static_assert(FixedValueWidth(ValueType::Time) == sizeof(TimeParts));
static_assert(FixedValueWidth(ValueType::Date) == sizeof(DateParts));
static_assert(FixedValueWidth(ValueType::Bigint) == sizeof(int64_t));
static_assert(FixedValueWidth(ValueType::Double) == sizeof(double));

}  // namespace trelun
