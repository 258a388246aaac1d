#pragma once
// The records the binder writes into a statement document: the bound form
// of a select item (the parser's SelectItem with the shown column filled
// in) and the read-table list of a bound query. Part of the document's
// wire format: packed, every offset fixed.
#include <cstddef>
#include <cstdint>

#include "core/session/from_records.h"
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

// An assignment of UPDATE (or INSERT ... SET) once bound: the column it
// sets and that column's object, in the bytes the parser leaves free.
struct BoundAssignment {
  uint8_t expression_class;
  uint8_t json_document;
  uint8_t reserved2;
  uint8_t name_size;
  uint8_t column;        // 1-based column set; 254 the JSON document column; 0 unbound
  uint8_t table_number;
  uint8_t reserved6[6];
  uint32_t name;
  int32_t object_id;     // the object of the column set
  uint32_t value;
  uint32_t next;
};
static_assert(sizeof(BoundAssignment) == sizeof(AssignmentRecord));
static_assert(offsetof(BoundAssignment, column) == offsetof(AssignmentRecord, reserved4));
static_assert(offsetof(BoundAssignment, table_number) == offsetof(AssignmentRecord, table_number));
static_assert(offsetof(BoundAssignment, object_id) == offsetof(AssignmentRecord, reserved16));
static_assert(offsetof(BoundAssignment, value) == offsetof(AssignmentRecord, value));
static_assert(offsetof(BoundAssignment, next) == offsetof(AssignmentRecord, next));

#pragma pack(pop)

// The object id every derived table, CTE reference and expanded view is
// bound to.
inline constexpr int32_t kDerivedTableObjectId = -29;
// The column number of a table's JSON document column.
inline constexpr uint8_t kJsonDocumentColumn = 254;

}  // namespace trelun
