#pragma once
// A column definition that carries only an ENUM or SET member list, for
// tests of the value layer.
#include "core/catalog_base/table_field_info.h"

namespace trelun::testing_support {

inline TableFieldInfo MemberColumn(const char* const* members, int32_t count) {
  TableFieldInfo column{};
  // The catalogue owns its lists; tests lend constant ones that nothing frees.
  column.m_pEnumNames = const_cast<char**>(members);
  column.m_nEnumCount = count;
  return column;
}

}  // namespace trelun::testing_support
