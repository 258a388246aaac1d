#pragma once
// The records UPDATE and DELETE leave in the statement document: the
// statement record, one TargetTableRecord per further table (UPDATE: each
// further table of its list; DELETE: each further target), the SET
// assignments, and the path record of an assignment to the whole JSON
// document. The rows to change are chosen by the statement's QueryBlock.
// Part of the document's wire format: packed, every offset fixed; the
// reserved bytes stay zero at parse time and are the binder's.
#include <cstddef>
#include <cstdint>

namespace trelun {

// AssignmentRecord::json_document: the target is the JSON column or a path in it.
inline constexpr uint8_t kAssignJsonDocument = 254;
// AssignmentRecord::expression_class of an aggregate call (refused in SET).
inline constexpr uint8_t kAggregateValueClass = 3;

#pragma pack(push, 1)

struct UpdateStatementRecord {
  uint32_t reserved0;
  uint32_t first_table;        // TableRef of the list's first table
  uint8_t reserved8[48];
  uint32_t next_target;        // TargetTableRecord of the second table, 0 none
  uint8_t ignore;              // 1: IGNORE, errors of the row changes become warnings
  uint8_t reserved61[3];
  uint32_t block;              // QueryBlock choosing the rows
  int32_t assignment_count;
  uint32_t first_assignment;   // AssignmentRecord
  uint32_t highest_column;     // the binder's
};
static_assert(sizeof(UpdateStatementRecord) == 80);
static_assert(offsetof(UpdateStatementRecord, first_table) == 4);
static_assert(offsetof(UpdateStatementRecord, reserved8) == 8);
static_assert(offsetof(UpdateStatementRecord, next_target) == 56);
static_assert(offsetof(UpdateStatementRecord, ignore) == 60);
static_assert(offsetof(UpdateStatementRecord, block) == 64);
static_assert(offsetof(UpdateStatementRecord, assignment_count) == 68);
static_assert(offsetof(UpdateStatementRecord, first_assignment) == 72);
static_assert(offsetof(UpdateStatementRecord, highest_column) == 76);

struct DeleteStatementRecord {
  uint32_t reserved0;
  uint32_t first_table;        // TableRef of the first table whose rows go
  uint8_t reserved8[48];
  uint32_t next_target;        // TargetTableRecord of the second, 0 none
  uint8_t ignore;              // 1: IGNORE, errors of the row changes become warnings
  uint8_t reserved61[3];
  uint32_t block;              // QueryBlock choosing the rows
};
static_assert(sizeof(DeleteStatementRecord) == 68);
static_assert(offsetof(DeleteStatementRecord, first_table) == 4);
static_assert(offsetof(DeleteStatementRecord, reserved8) == 8);
static_assert(offsetof(DeleteStatementRecord, next_target) == 56);
static_assert(offsetof(DeleteStatementRecord, ignore) == 60);
static_assert(offsetof(DeleteStatementRecord, block) == 64);

// Begins like the two statement records.
struct TargetTableRecord {
  uint32_t reserved0;
  uint32_t table;              // TableRef
  uint8_t reserved8[48];
  uint32_t next;               // next TargetTableRecord, 0 last
};
static_assert(sizeof(TargetTableRecord) == 60);
static_assert(offsetof(TargetTableRecord, table) == 4);
static_assert(offsetof(TargetTableRecord, reserved8) == 8);
static_assert(offsetof(TargetTableRecord, next) == 56);

struct AssignmentRecord {
  uint8_t expression_class;    // of the value's root
  uint8_t json_document;       // kAssignJsonDocument, else 0
  uint8_t reserved2;
  uint8_t name_size;           // column token length + 1, low 8 bits; 0 for the JSON document
  uint8_t reserved4;
  uint8_t table_number;        // of the qualifier's table, 0 unqualified
  uint8_t reserved6[6];
  uint32_t name;               // column name, or the JSON path record
  uint32_t reserved16;
  uint32_t value;              // root ExprNode
  uint32_t next;               // next AssignmentRecord, 0 last
};
static_assert(sizeof(AssignmentRecord) == 28);
static_assert(offsetof(AssignmentRecord, json_document) == 1);
static_assert(offsetof(AssignmentRecord, reserved2) == 2);
static_assert(offsetof(AssignmentRecord, name_size) == 3);
static_assert(offsetof(AssignmentRecord, reserved4) == 4);
static_assert(offsetof(AssignmentRecord, table_number) == 5);
static_assert(offsetof(AssignmentRecord, reserved6) == 6);
static_assert(offsetof(AssignmentRecord, name) == 12);
static_assert(offsetof(AssignmentRecord, reserved16) == 16);
static_assert(offsetof(AssignmentRecord, value) == 20);
static_assert(offsetof(AssignmentRecord, next) == 24);

#pragma pack(pop)

}  // namespace trelun
