#pragma once
// Generated names of keys, indexes and foreign keys: a proposed name that a
// key of the table already uses gets the smallest free "_N" suffix.
#include <cstdint>

#include "server/catalog/dictionary/object_info.h"

namespace trelun {

// A name split at its last "_": base and a positive suffix number, or the
// whole name and 0 when the suffix is not a positive integer.
struct NameSuffixEntry {
  char m_sBase[kObjectNameSize];  // NUL padded
  int32_t m_nNumber;
};

// The entries of one table's keys, in storage the caller provides.
struct NameSuffixList {
  NameSuffixEntry* entries;
  int32_t count;
  int32_t capacity;
};

// Room for a generated name and its terminator.
using GeneratedName = char[kObjectNameSize + 1];

// Appends the entry of `name`. kOk; kOutOfMemory when the list is full;
// kBadArgument when the name does not fit a name field.
[[nodiscard]] int32_t CollectNameSuffix(NameSuffixList* list, const char* name);

// The proposed name when no collected key has that name, else proposed_N
// with the smallest free N from 2 to 255 that no key of base `proposed`
// uses. kOk; kFailed (1) when
// 2 to 255 are all taken; kBadArgument when the result would not fit a
// name field.
[[nodiscard]] int32_t MakeUniqueIndexName(const NameSuffixList& list, const char* proposed, GeneratedName out);

// <table>_ibfk_<N> with the table name in small letters and the smallest N
// from 1 to 255 that none of the table's foreign keys uses. A long table
// name is shortened (never cut inside a UTF-8 character) so that the name
// fits its field with any N. kOk; kFailed (1) when 1 to 255 are taken.
[[nodiscard]] int32_t MakeForeignKeyName(const ObjectInfo& object, GeneratedName out);

}  // namespace trelun
