#pragma once
// DROP TABLE and TRUNCATE. Both take the table's object lock, then the
// dictionary lock, and release both on every path. A drop releases the
// table's storage first (its rows, then its keys) and only then marks its
// records and saves the system file: a drop that fails before that leaves
// the table whole and usable.
#include <cstdint>

#include "server/catalog/schema/schema_call.h"

namespace trelun {

// One name of a DROP TABLE or TRUNCATE statement.
struct DropTarget {
  const char* name = nullptr;
  const char* database = nullptr;  // null or empty: the session's current one
  bool if_exists = false;
  bool temporary_only = false;  // DROP TEMPORARY TABLE: a permanent table is none
};

// Drops the table with this id: its storage, its key, CHECK and table
// records, its descriptors. kOk (also for a system object, which stays, and
// a table gone meanwhile); kNullArgument when no object has the id;
// kUnderDevelopment for a view or a table with triggers or foreign keys
// (their records' writers are not built: nothing is dropped); the lock's
// or the storage's failure (the table stays whole).
[[nodiscard]] int32_t DropObjectById(const SchemaServices& services, const SchemaCall& call, int32_t object_id);

// DROP TABLE a, b, ...: drops every named table that exists. A name that
// is no table (missing, or a view) is passed over: with IF EXISTS the
// statement notes kUnknownTable; without, once the others are dropped it
// fails with kUnknownTable and "db.name" of each such name, joined by
// commas, as the error argument (cut before 256 bytes). A table whose
// drop fails ends the statement with that failure (the tables dropped
// before it stay dropped). *dropped counts the tables dropped.
[[nodiscard]] int32_t DropTables(const SchemaServices& services, const SchemaCall& call, const DropTarget* targets,
                                 int32_t count, int32_t* dropped);

// TRUNCATE: empties the table's rows and keys, keeps the table and its
// records, and restarts its auto-increment counter at the instance's
// start value (1 when that is not positive). Under the table's lock, and
// before its storage changes, the emptying is recorded in the services'
// log (durable before the rows go; no other statement on the table comes
// between).
// kTableNotFound (the name as the error argument) for a missing table or
// a view; kOk for a system object (nothing done); the lock's, the
// storage's or the log's failure.
[[nodiscard]] int32_t TruncateTable(const SchemaServices& services, const SchemaCall& call, const DropTarget& target);

// What TRUNCATE does to the table's storage, also run by a recovery at the
// place the table was emptied: its keys and rows emptied, its counter
// restarted. 0 or the storage's failure.
[[nodiscard]] int32_t EmptyTableStorage(const SchemaServices& services, ObjectInfo& table, SessionTransaction* session);

}  // namespace trelun
