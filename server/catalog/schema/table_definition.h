#pragma once
// A CREATE TABLE definition read out of the statement arena: the table
// record, its columns in order, its keys in the order they were declared
// (the parser chains them newest first), its CHECK constraints. Every
// handle is checked against the arena before a byte behind it is read.
#include <cstdint>
#include <vector>

#include "core/document/base_bson.h"
#include "core/session/ddl_records.h"
#include "core/session/foreign_key_records.h"

namespace trelun {

// A FOREIGN KEY element: the key, its columns, the table it references and
// that table's columns as written (none: all of them).
struct ForeignKeyDefinition {
  ForeignKeyRecord key{};
  std::vector<ForeignKeyColumn> columns;
  ReferencedTableRecord table{};
  std::vector<ReferencedColumn> referenced;
};

struct TableDefinition {
  CBaseBson* arena = nullptr;
  uint32_t table_handle = 0;
  CreateTableRecord table{};
  std::vector<ColumnDefinition> columns;
  std::vector<uint32_t> key_handles;
  std::vector<ObjectKeyRecord> keys;
  std::vector<uint32_t> check_handles;
  std::vector<CheckConstraintRecord> checks;
  std::vector<ForeignKeyDefinition> foreign_keys;  // in the order written
};

// kOk; kNullArgument when a handle does not resolve or a chain loops;
// kOutOfMemory.
[[nodiscard]] int32_t ReadTableDefinition(CBaseBson& arena, uint32_t table, TableDefinition* out);

// `n` bytes at `handle`, or null when they do not lie wholly in the arena
// (n 0: an empty text).
const uint8_t* ArenaBytes(const CBaseBson& arena, uint32_t handle, int64_t n);

// The written-back fields of the definition's records.
void WriteBackTable(const TableDefinition& definition, uint64_t data_id, int32_t object_id);
void WriteBackKey(const TableDefinition& definition, size_t k, uint64_t data_id, int32_t key_id, uint8_t slot);
void WriteBackCheck(const TableDefinition& definition, size_t k, int32_t check_id);
int32_t DefinedId(const uint8_t (&head)[12]);

}  // namespace trelun
