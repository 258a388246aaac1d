#pragma once
// The records the binder writes into a statement document: the bound form
// of a select item (the parser's SelectItem with the shown column filled
// in) and the read-table list of a bound query. Part of the document's
// wire format: packed, every offset fixed.
#include <cstddef>
#include <cstdint>

#include "core/session/from_records.h"
#include "core/session/insert_records.h"  // kJsonDocumentColumn
#include "core/session/query_records.h"
#include "core/session/update_delete_records.h"

namespace trelun {

#pragma pack(push, 1)

// A select item once bound: the bytes the parser leaves free name the
// column the item shows.
struct BoundSelectItem {
  uint8_t expression_class;
  uint8_t column;           // 1-based column shown; 254 the JSON document column
  uint8_t hidden;
  uint8_t text_size;
  uint8_t alias_size;
  uint8_t table_number;     // 1-based table number of the shown column
  uint8_t aggregate_slots;  // aggregate calls numbered inside a mixed item
  uint8_t object_kind;      // kind of the shown column's table
  int32_t object_id;        // its object; -29 for a derived table
  uint32_t text;
  uint32_t alias;
  uint32_t expression;
  uint32_t next;
};
static_assert(sizeof(BoundSelectItem) == sizeof(SelectItem));
static_assert(offsetof(BoundSelectItem, column) == offsetof(SelectItem, marker));
static_assert(offsetof(BoundSelectItem, hidden) == offsetof(SelectItem, hidden));
static_assert(offsetof(BoundSelectItem, text_size) == offsetof(SelectItem, text_size));
static_assert(offsetof(BoundSelectItem, alias_size) == offsetof(SelectItem, alias_size));
static_assert(offsetof(BoundSelectItem, table_number) == 5);
static_assert(offsetof(BoundSelectItem, aggregate_slots) == 6);
static_assert(offsetof(BoundSelectItem, object_kind) == 7);
static_assert(offsetof(BoundSelectItem, object_id) == 8);
static_assert(offsetof(BoundSelectItem, text) == offsetof(SelectItem, text));
static_assert(offsetof(BoundSelectItem, alias) == offsetof(SelectItem, alias));
static_assert(offsetof(BoundSelectItem, expression) == offsetof(SelectItem, expression));
static_assert(offsetof(BoundSelectItem, next) == offsetof(SelectItem, next));

// A FROM item (TableRef) once bound: the object it names.
struct BoundTableRef {
  int32_t object_id;     // -29 for derived tables and CTE references
  uint8_t kind;          // the object's kind; 6 a derived table, 8 a CTE reference
  uint8_t table_number;
  uint8_t name_size;
  uint8_t alias_size;
  uint8_t derived;       // 1 once a derived table is bound to the derived-table object
  uint8_t reserved9[3];
  uint32_t name;
  uint32_t alias;
  uint32_t schema;
  uint32_t hints;
  uint32_t next;
};
static_assert(sizeof(BoundTableRef) == sizeof(TableRef));
static_assert(offsetof(BoundTableRef, object_id) == offsetof(TableRef, reserved0));
static_assert(offsetof(BoundTableRef, kind) == offsetof(TableRef, kind));
static_assert(offsetof(BoundTableRef, table_number) == offsetof(TableRef, table_number));
static_assert(offsetof(BoundTableRef, derived) == offsetof(TableRef, reserved8));
static_assert(offsetof(BoundTableRef, name) == offsetof(TableRef, name));
static_assert(offsetof(BoundTableRef, schema) == offsetof(TableRef, schema));
static_assert(offsetof(BoundTableRef, next) == offsetof(TableRef, next));

// One table a bound query reads; new entries go in front.
struct ReadTableEntry {
  int32_t object_id;
  uint8_t object_kind;
  uint8_t reserved5[3];
  uint32_t next;  // 0 ends the list
};
static_assert(sizeof(ReadTableEntry) == 12);
static_assert(offsetof(ReadTableEntry, object_kind) == 4);
static_assert(offsetof(ReadTableEntry, reserved5) == 5);
static_assert(offsetof(ReadTableEntry, next) == 8);

// An assignment once bound: an UPDATE's SET item (AssignmentRecord) or
// an INSERT's value cell (InsertValueCell), which share this form in the
// bytes the parser leaves free: the column it sets and that column's
// object, where its value comes from and which columns the value reads.
struct BoundAssignment {
  uint8_t expression_class;
  uint8_t json_document;
  uint8_t position;      // see kAssignedBy*; else the source query's select item (0-based)
  uint8_t name_size;
  uint8_t column;        // 1-based column set; 254 the JSON document column; 0 unbound
  uint8_t table_number;
  uint8_t reserved6;
  uint8_t object_kind;   // kind of the object of the column set
  uint32_t column_references;  // SetColumnReferences of the value, 0 when it reads no column
  uint32_t name;
  int32_t object_id;     // the object of the column set
  uint32_t value;
  uint32_t next;
};
static_assert(sizeof(BoundAssignment) == sizeof(AssignmentRecord));
static_assert(offsetof(BoundAssignment, column) == offsetof(AssignmentRecord, reserved4));
static_assert(offsetof(BoundAssignment, table_number) == offsetof(AssignmentRecord, table_number));
static_assert(offsetof(BoundAssignment, object_id) == offsetof(AssignmentRecord, reserved16));
static_assert(offsetof(BoundAssignment, position) == offsetof(AssignmentRecord, reserved2));
static_assert(offsetof(BoundAssignment, object_kind) == 7);
static_assert(offsetof(BoundAssignment, column_references) == 8);
static_assert(offsetof(BoundAssignment, name) == offsetof(AssignmentRecord, name));
static_assert(offsetof(BoundAssignment, value) == offsetof(AssignmentRecord, value));
static_assert(offsetof(BoundAssignment, next) == offsetof(AssignmentRecord, next));

// BoundAssignment::position of an item the binder added: the NULL that
// asks for the next auto-increment value, and a column's DEFAULT or ON
// UPDATE value.
inline constexpr uint8_t kAssignedByAutoIncrement = 255;
inline constexpr uint8_t kAssignedByDefault = 254;

// The columns a SET value reads: `count` handles of the value's column
// operands (ColumnReference records) at `references`, in table-number
// order. The row query computes them once per row.
struct SetColumnReferences {
  uint32_t count;
  uint32_t references;  // uint32_t[count]
};
static_assert(sizeof(SetColumnReferences) == 8);
static_assert(offsetof(SetColumnReferences, references) == 4);

// The first bytes every write target record starts with (InsertRecord,
// UpdateStatementRecord, DeleteStatementRecord, TargetTableRecord): the
// table and, once bound, the indexes the executor maintains for it.
struct BoundTargetHead {
  uint32_t reserved0;
  uint32_t table;       // TableRef (a companion's: BoundTableRef without names)
  uint32_t index_list;  // first IndexMaintenanceRecord, 0 when the table has none
};
static_assert(sizeof(BoundTargetHead) == 12);
static_assert(offsetof(BoundTargetHead, table) == 4);
static_assert(offsetof(BoundTargetHead, index_list) == 8);

// One index of a write target that the executor keeps up to date, in the
// table's index order. The executor finds the index by its id: a document
// carries no catalogue address.
struct IndexMaintenanceRecord {
  int32_t index_id;
  uint8_t reserved4[8];  // stays zero
  uint8_t key_type;      // IndexKeyType
  uint8_t method;        // the index file's kind
  uint8_t key_kind;      // 0 plain, 1 primary key, 2 unique
  uint8_t reserved15;
  uint32_t next;
};
static_assert(sizeof(IndexMaintenanceRecord) == 20);
static_assert(offsetof(IndexMaintenanceRecord, reserved4) == 4);
static_assert(offsetof(IndexMaintenanceRecord, key_type) == 12);
static_assert(offsetof(IndexMaintenanceRecord, method) == 13);
static_assert(offsetof(IndexMaintenanceRecord, key_kind) == 14);
static_assert(offsetof(IndexMaintenanceRecord, next) == 16);

#pragma pack(pop)

// The object id every derived table, CTE reference and expanded view is
// bound to.
inline constexpr int32_t kDerivedTableObjectId = -29;

}  // namespace trelun
