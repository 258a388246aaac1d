#pragma once
// RENAME TABLE of a list of pairs as one change: every pair is checked
// against the names the pairs before it leave (the old name present, the
// new one free, both databases known) before anything is written, so a
// swap through a third name works and a refused statement renames nothing.
// Then each table's record takes its new name and database, the system
// file is saved once, and the descriptors follow; rows and keys stay where
// they are, found by the table's id.
#include <cstdint>
#include <span>

#include "server/catalog/schema/schema_call.h"

namespace trelun {

struct RenamePair {
  const char* database = nullptr;  // null or empty: the session's current one
  const char* name = nullptr;
  const char* new_database = nullptr;
  const char* new_name = nullptr;
};

// kOk; kTableNotFound or kTableAlreadyExists ("db.name" as the error
// argument) or kUnknownDatabase (its name), with nothing renamed; the
// locks' or the save's failure, with nothing renamed.
[[nodiscard]] int32_t RenameTables(const SchemaServices& services, const SchemaCall& call,
                                   std::span<const RenamePair> pairs);

}  // namespace trelun
