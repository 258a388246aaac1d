#pragma once
// The foreign keys of a new table, checked against the tables they
// reference before anything is written: each referenced table found (or,
// with FOREIGN_KEY_CHECKS=0, left pending under its name), its columns
// named, a B-tree key on it that leads with them, types that compare,
// and no SET NULL on a NOT NULL column.
#include <cstdint>
#include <vector>

#include "server/catalog/load/foreign_key_record.h"
#include "server/catalog/schema/table_definition.h"

namespace trelun {

class CDictionaryManage;
struct ObjectInfo;

struct PlannedForeignKey {
  StoredForeignKeyRecord record{};  // the owner's id and the key's id come when it is written
  ObjectInfo* parent = nullptr;     // null for the new table itself and for a pending key
  bool self = false;                // the key references the new table
};

// kOk with one plan a key; kForeignKeyInvalid (MySQL 1215) for a key that
// cannot be made, kForeignKeyNameExists for a name two keys share.
[[nodiscard]] int32_t PlanNewTableKeys(const CDictionaryManage& dictionary, const TableDefinition& d,
                                       uint8_t database_no, bool checks, std::vector<PlannedForeignKey>* out);

struct SchemaServices;
struct DatabaseInfo;
struct ForeignKeyInfo;
class SchemaChange;

// The stored record a DataID names: kOk, or the lookup's failure.
[[nodiscard]] int32_t ReadForeignKeyRecord(const SchemaServices& services, uint64_t data_id,
                                           StoredForeignKeyRecord* out);

// The release of an entry taken off a list (context: the dictionary).
void RetireForeignKey(void* dictionary, ForeignKeyInfo* entry);

// The keys that waited for a table of this name, linked to the table just
// registered: records rewritten through `change` (saved by the caller),
// entries replaced, mirrored entries added. A key whose columns the table
// cannot serve stays pending.
[[nodiscard]] int32_t LinkPendingKeys(const SchemaServices& services, SchemaChange& change, ObjectInfo& table);

}  // namespace trelun
