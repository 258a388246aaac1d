#pragma once
// The first records of CREATE, DROP and ALTER statements and the records
// their dispatchers write. They travel in the statement buffer and in the
// native protocol as they are, so every byte is fixed: packed,
// little-endian, read and written through LoadRecord / StoreRecord. The
// records the CREATE TABLE parser owns keep their home in ddl_records.h
// and statement_records.h; the names below are the ones the dispatchers
// and the schema manager speak of.
#include <cstddef>
#include <cstdint>

#include "core/session/admin_statement_records.h"
#include "core/session/ddl_records.h"
#include "core/session/statement_records.h"

namespace trelun {

// The head record of CREATE INDEX, CREATE and DROP TABLESPACE, DROP INDEX
// and every ALTER: a group, an action and the handle of a detail record.
using DdlObjectRecord = ObjectNameRecord;
// The table of CREATE TABLE.
using TableDefinition = CreateTableRecord;
// The tablespace of CREATE, ALTER and DROP TABLESPACE: DROP writes its
// state 1.
using TablespaceRecord = AlterSystemFile;
inline constexpr int32_t kDropTablespaceState = kAlterSystemFileState;

// DdlObjectRecord groups (byte 0).
inline constexpr uint8_t kDdlGroupObject = 1;      // object or index
inline constexpr uint8_t kDdlGroupTablespace = 2;  // tablespace or system
inline constexpr uint8_t kDdlGroupUser = 3;
inline constexpr uint8_t kDdlGroupTable = 4;       // ALTER TABLE and CREATE INDEX
inline constexpr uint8_t kDdlGroupDatabase = 33;
// DdlObjectRecord actions (byte 1) the dispatchers write.
inline constexpr uint8_t kDdlActionCreateTablespace = 2;  // the tablespace parser makes it 4
inline constexpr uint8_t kDdlActionAlterSystem = 2;
inline constexpr uint8_t kDdlActionDropIndex = 3;
// ALTER INDEX … RENAME TO and … REBUILD (group kDdlGroupObject), their
// IndexDefinition the detail.
inline constexpr uint8_t kDdlActionRenameIndex = 14;
inline constexpr uint8_t kDdlActionRebuildIndex = 15;
inline constexpr uint8_t kDdlActionAlterUser = 3;
inline constexpr uint8_t kDdlActionDropTablespace = 5;
inline constexpr uint8_t kDdlActionAddIndex = 23;
inline constexpr uint8_t kDdlActionAlterColumns = 22;  // ALTER TABLE's column clauses
inline constexpr uint8_t kDdlActionAlterDatabase = 33;

// CreateRecord kinds (byte 0).
inline constexpr uint8_t kCreateKindObject = 1;  // object, graph object or graph table
inline constexpr uint8_t kCreateKindAccount = 3;  // user or role
inline constexpr uint8_t kCreateKindView = 5;
inline constexpr uint8_t kCreateKindDatabase = 9;

// Sizes of the detail records whose layouts belong to the kind parsers.
inline constexpr uint32_t kDatabaseRecordSize = sizeof(DatabaseOptions);
inline constexpr uint32_t kAccountDefinitionSize = static_cast<uint32_t>(StatementRecord::kUserAccount);

#pragma pack(push, 1)

// AlterAction and kAlterAddIndex live with the statement records
// (core/session/ddl_records.h): the system table kind reads them.


// An object or one part of a graph object. The CREATE OBJECT parser fills
// its columns; the CREATE dispatcher writes the fields named here.
struct ObjectDefinition {
  uint8_t reserved0[12];
  uint8_t part_kind;        // 1 object, 2 node part, 3 relation part
  uint8_t reserved13[2];
  uint8_t graph_table;      // 1 in the node part of a GRAPHTABLE
  char graph_name[32];      // node part only; no NUL when the name fills it
  uint8_t reserved48[6];
  uint8_t storage;          // 2 an object, 4 a graph part
  uint8_t reserved55[8];
  uint32_t relation_part;   // in the node part: the relation part's record
  uint8_t reserved67[4];
};
static_assert(sizeof(ObjectDefinition) == static_cast<uint32_t>(StatementRecord::kColumnDefinition));
static_assert(offsetof(ObjectDefinition, part_kind) == 12);
static_assert(offsetof(ObjectDefinition, reserved13) == 13);
static_assert(offsetof(ObjectDefinition, graph_table) == 15);
static_assert(offsetof(ObjectDefinition, graph_name) == 16);
static_assert(offsetof(ObjectDefinition, reserved48) == 48);
static_assert(offsetof(ObjectDefinition, storage) == 54);
static_assert(offsetof(ObjectDefinition, reserved55) == 55);
static_assert(offsetof(ObjectDefinition, relation_part) == 63);
static_assert(offsetof(ObjectDefinition, reserved67) == 67);

inline constexpr uint8_t kObjectPart = 1;
inline constexpr uint8_t kNodePart = 2;
inline constexpr uint8_t kRelationPart = 3;
inline constexpr uint8_t kObjectStorage = 2;
inline constexpr uint8_t kGraphPartStorage = 4;

// CREATE [OR REPLACE] [options] VIEW: the CreateRecord's definition. The
// SELECT is kept as text (select_offset, select_length into the copy of
// the statement at `text`) and parsed again where the view is made and
// wherever it is read; the parse records of CREATE hold no query.
struct CreateViewRecord {
  uint32_t object_id;        // 0 from the parser
  uint32_t column_names;     // handle of column_count 64-byte names, 0 none
  uint8_t column_count;
  uint8_t reserved9[3];
  char name[64];             // NUL-padded; a name of 64 bytes fills it
  uint32_t select_length;
  uint32_t schema;           // handle of the database name written before the view name, 0 none
  uint8_t or_replace;
  uint8_t database_number;   // the parser's current database
  uint16_t select_offset;
  uint32_t text;             // handle of the statement's text
  uint32_t text_length;
  uint8_t reserved96[4];
  uint32_t options;          // handle of the ViewOptions, 0 none
  uint32_t query_head;       // 0: no nested query
};
static_assert(sizeof(CreateViewRecord) == 108);
static_assert(offsetof(CreateViewRecord, column_names) == 4);
static_assert(offsetof(CreateViewRecord, column_count) == 8);
static_assert(offsetof(CreateViewRecord, name) == 12);
static_assert(offsetof(CreateViewRecord, select_length) == 76);
static_assert(offsetof(CreateViewRecord, schema) == 80);
static_assert(offsetof(CreateViewRecord, or_replace) == 84);
static_assert(offsetof(CreateViewRecord, database_number) == 85);
static_assert(offsetof(CreateViewRecord, select_offset) == 86);
static_assert(offsetof(CreateViewRecord, text) == 88);
static_assert(offsetof(CreateViewRecord, text_length) == 92);
static_assert(offsetof(CreateViewRecord, options) == 100);
static_assert(offsetof(CreateViewRecord, query_head) == 104);

inline constexpr uint32_t kViewColumnNameRoom = 64;

// ALGORITHM and SQL SECURITY written before VIEW; DEFINER is read for its
// form and not kept.
// What DEFINER = wrote.
inline constexpr uint8_t kViewDefinerNone = 0;     // no DEFINER: the creator
inline constexpr uint8_t kViewDefinerCurrent = 1;  // CURRENT_USER
inline constexpr uint8_t kViewDefinerNamed = 2;    // an account: definer_user @ definer_host

struct ViewOptions {
  uint8_t algorithm;  // 0 UNDEFINED, 1 MERGE, 2 TEMPTABLE
  uint8_t security;   // 0 DEFINER, 1 INVOKER
  uint8_t definer;    // kViewDefiner*
  uint8_t reserved3;
  uint32_t definer_user;  // handles of the named account's user and host ("%" when none was written)
  uint32_t definer_host;
  uint8_t reserved12[60];
};
static_assert(sizeof(ViewOptions) == 72);

// DropRecord and its kinds live with the statement records
// (core/session/ddl_records.h): the system table kind reads them.


// One column name of ALTER OBJECT ... DROP NODE (...) or DROP RELATION
// (...); the ADD form writes the type bytes.
struct ObjectColumnName {
  uint8_t reserved0;
  uint8_t type_code;
  uint8_t length;
  uint8_t nullable;
  char name[kColumnNameField];  // no NUL when the name fills it
  uint32_t next;
};
static_assert(sizeof(ObjectColumnName) == static_cast<uint32_t>(StatementRecord::kColumnDetail));
static_assert(offsetof(ObjectColumnName, type_code) == 1);
static_assert(offsetof(ObjectColumnName, length) == 2);
static_assert(offsetof(ObjectColumnName, nullable) == 3);
static_assert(offsetof(ObjectColumnName, name) == 4);
static_assert(offsetof(ObjectColumnName, next) == 36);

// Where the ALTER OBJECT record keeps its column-name list.
inline constexpr size_t kColumnListCountOffset = 8;
inline constexpr size_t kColumnListFirstOffset = 140;

#pragma pack(pop)

}  // namespace trelun
