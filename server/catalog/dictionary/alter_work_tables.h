#pragma once
// The tables an ALTER TABLE works with while it copies a table's rows: the
// new table before the swap and the old one after it, under names no user
// table can have. They are never listed, and a start drops any that a crash
// left behind.
#include <cstring>

#include "server/catalog/dictionary/object_info.h"

namespace trelun {

inline constexpr char kAlterTablePrefix[] = "#alter-";

inline bool IsAlterWorkTable(const ObjectInfo& object) {
  constexpr size_t kPrefixLength = sizeof kAlterTablePrefix - 1;
  return std::strncmp(object.m_sObjectName, kAlterTablePrefix, kPrefixLength) == 0;
}

}  // namespace trelun
