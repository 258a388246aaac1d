#pragma once
// The records that column definitions, CREATE TABLE and index statements
// leave in the statement arena. They are cached, re-bound and carried by the
// native protocol as they are, so every byte is fixed, reserved ones too:
// packed, little-endian, read and written through memcpy (LoadRecord /
// StoreRecord of statement_records.h). Other records are reached by 32-bit
// arena handles, 0 meaning none. The first record of a CREATE statement is
// CreateRecord (statement_records.h).
#include <cstddef>
#include <cstdint>

#include "core/session/statement_records.h"

namespace trelun {

inline constexpr int kColumnNameField = 32;   // no NUL when the name fills it
inline constexpr int kObjectNameField = 64;   // at most 63 bytes and a NUL
inline constexpr int kColumnCommentField = 64;
inline constexpr int kMaxKeyColumns = 8;

#pragma pack(push, 1)

// One column of ALTER TABLE ADD/CHANGE/MODIFY or of a CREATE TABLE body.
struct ColumnDefinition {
  uint8_t number;         // 1-based position in a CREATE TABLE body; 0 in ALTER
  uint8_t type_code;      // MySQL protocol field type
  uint8_t nullable;       // 1 NULL allowed, 0 NOT NULL
  uint8_t has_default;    // a DefaultValueRecord describes a default or ON UPDATE value
  uint8_t zerofill;
  uint8_t is_unsigned;
  uint8_t bin_collation;  // the BINARY attribute: the _bin collation of the column's set
  int8_t scale;           // digits after the point, or fractional-second digits
  uint8_t generated;
  uint8_t primary_key;    // set when the CREATE TABLE is bound
  uint8_t charset;        // number of the character set's default collation; 0 the table's
  uint8_t binary;
  uint8_t auto_increment;
  uint8_t position;       // ALTER: 0 none, 1 FIRST, 2 AFTER
  uint8_t collation;
  uint8_t reserved15;
  int32_t length;
  char after_name[kColumnNameField];
  char name[kColumnNameField];
  char comment[kColumnCommentField];
  uint32_t default_value;  // DefaultValueRecord
  uint32_t values;         // EnumValueList, or GeneratedColumnRecord of a generated column
  uint32_t next;
};
static_assert(sizeof(ColumnDefinition) == 160);
static_assert(offsetof(ColumnDefinition, type_code) == 1);
static_assert(offsetof(ColumnDefinition, nullable) == 2);
static_assert(offsetof(ColumnDefinition, has_default) == 3);
static_assert(offsetof(ColumnDefinition, zerofill) == 4);
static_assert(offsetof(ColumnDefinition, is_unsigned) == 5);
static_assert(offsetof(ColumnDefinition, bin_collation) == 6);
static_assert(offsetof(ColumnDefinition, scale) == 7);
static_assert(offsetof(ColumnDefinition, generated) == 8);
static_assert(offsetof(ColumnDefinition, primary_key) == 9);
static_assert(offsetof(ColumnDefinition, charset) == 10);
static_assert(offsetof(ColumnDefinition, binary) == 11);
static_assert(offsetof(ColumnDefinition, auto_increment) == 12);
static_assert(offsetof(ColumnDefinition, position) == 13);
static_assert(offsetof(ColumnDefinition, collation) == 14);
static_assert(offsetof(ColumnDefinition, reserved15) == 15);
static_assert(offsetof(ColumnDefinition, length) == 16);
static_assert(offsetof(ColumnDefinition, after_name) == 20);
static_assert(offsetof(ColumnDefinition, name) == 52);
static_assert(offsetof(ColumnDefinition, comment) == 84);
static_assert(offsetof(ColumnDefinition, default_value) == 148);
static_assert(offsetof(ColumnDefinition, values) == 152);
static_assert(offsetof(ColumnDefinition, next) == 156);

// A column's DEFAULT and ON UPDATE values. The DEFAULT expression area
// follows the record directly, the ON UPDATE area lies where `update_area`
// says; each opens with the marker 'Q', so that no node has the handle 0.
struct DefaultValueRecord {
  uint8_t reserved0[4];
  int32_t text_size;         // DEFAULT source text item, with its NUL; 0 without one
  int32_t area_size;
  uint32_t root;             // relative to the end of this record
  uint32_t text;
  int32_t update_area_size;  // 0 without ON UPDATE
  uint32_t update_area;
  uint32_t update_root;      // relative to update_area
  int32_t update_text_size;  // with its NUL
  uint32_t update_text;
};
static_assert(sizeof(DefaultValueRecord) == 40);
static_assert(offsetof(DefaultValueRecord, text_size) == 4);
static_assert(offsetof(DefaultValueRecord, area_size) == 8);
static_assert(offsetof(DefaultValueRecord, root) == 12);
static_assert(offsetof(DefaultValueRecord, text) == 16);
static_assert(offsetof(DefaultValueRecord, update_area_size) == 20);
static_assert(offsetof(DefaultValueRecord, update_area) == 24);
static_assert(offsetof(DefaultValueRecord, update_root) == 28);
static_assert(offsetof(DefaultValueRecord, update_text_size) == 32);
static_assert(offsetof(DefaultValueRecord, update_text) == 36);

// The expression of a generated column; its area follows the record and
// opens with the marker 'Q'.
struct GeneratedColumnRecord {
  uint8_t reserved0[4];
  int32_t area_size;
  uint32_t root;       // relative to the end of this record
  int32_t text_size;   // source text item, with its NUL
  uint32_t text;
};
static_assert(sizeof(GeneratedColumnRecord) == 20);
static_assert(offsetof(GeneratedColumnRecord, area_size) == 4);
static_assert(offsetof(GeneratedColumnRecord, root) == 8);
static_assert(offsetof(GeneratedColumnRecord, text_size) == 12);
static_assert(offsetof(GeneratedColumnRecord, text) == 16);

inline constexpr uint8_t kExpressionAreaMarker = 'Q';

// One value of an ENUM or SET list: its text with the NUL.
struct EnumValuePair {
  int32_t length;  // including the NUL
  uint32_t text;
};
static_assert(sizeof(EnumValuePair) == 8);
static_assert(offsetof(EnumValuePair, text) == 4);

// The head of an ENUM or SET list; pairs 1 to n follow it in one item.
struct EnumValueListHead {
  int32_t count;        // n + 1
  EnumValuePair none;   // pair 0: no value
};
static_assert(sizeof(EnumValueListHead) == 12);
static_assert(offsetof(EnumValueListHead, none) == 4);

// One object a DROP names; a list continues through `next`.
struct DropRecord {
  uint8_t kind;            // DropKind
  uint8_t if_exists;       // copied into every record of the list
  uint32_t next;
  char name[kObjectNameField];      // object, user or role name
  char qualifier[kObjectNameField];  // database of a qualified name, or host of an account
};
static_assert(sizeof(DropRecord) == static_cast<uint32_t>(StatementRecord::kDropTruncate));
static_assert(offsetof(DropRecord, if_exists) == 1);
static_assert(offsetof(DropRecord, next) == 2);
static_assert(offsetof(DropRecord, name) == 6);
static_assert(offsetof(DropRecord, qualifier) == 70);

// DropRecord kinds.
inline constexpr uint8_t kDropObject = 1;
inline constexpr uint8_t kDropSequence = 2;
inline constexpr uint8_t kDropUser = 3;
inline constexpr uint8_t kDropView = 5;
inline constexpr uint8_t kDropTrigger = 6;
inline constexpr uint8_t kDropTruncateTable = 4;  // TRUNCATE [TABLE] name
inline constexpr uint8_t kDropTable = 8;
inline constexpr uint8_t kDropDatabase = 9;
inline constexpr uint8_t kDropProcedure = 10;
inline constexpr uint8_t kDropFunction = 11;
inline constexpr uint8_t kDropEvent = 12;
inline constexpr uint8_t kDropRole = 13;
// DROP PREPARE and DEALLOCATE PREPARE: the prepared statement named is
// removed when the statement runs, never while it is parsed.
inline constexpr uint8_t kDropPrepared = 14;
// DROP TEMPORARY TABLE: only the session's temporary tables.
inline constexpr uint8_t kDropTemporaryTable = 15;

// The head record of statements that name one object and a detail.
struct ObjectNameRecord {
  uint8_t alter_kind;
  uint8_t alter_sub_kind;
  uint32_t detail;
  char text[256];
};
static_assert(sizeof(ObjectNameRecord) == 262);
static_assert(offsetof(ObjectNameRecord, detail) == 2);
static_assert(offsetof(ObjectNameRecord, text) == 6);

// The table of CREATE TABLE.
struct CreateTableRecord {
  uint8_t reserved0[12];
  uint8_t object_kind;       // 7 a table
  uint8_t initrans;
  uint8_t database_number;   // 0 when none is known
  uint8_t if_not_exists;
  char name[kObjectNameField];
  uint8_t like_storage[5];   // filled when a LIKE statement is bound
  uint8_t column_count;
  uint8_t storage;           // 2
  uint32_t first_column;
  uint32_t first_key;        // the most recent key
  uint32_t select_text;      // AS SELECT: the SELECT's source text, with its NUL
  uint32_t insert_record;    // AS SELECT, when bound
  uint32_t first_check;
  uint32_t first_foreign_key;
  uint32_t query_block;      // AS SELECT
  int64_t auto_increment;
  char database_name[kObjectNameField];
  char like_database[kObjectNameField];
  char like_table[kObjectNameField];
  uint8_t reserved315[2];
  uint8_t as_select;
  uint8_t like;
  uint8_t checksum;
  uint8_t pack_keys;         // 0, 1, 2 DEFAULT
  uint8_t delay_key_write;
  uint8_t insert_method;     // 0 NO, 1 FIRST, 2 LAST
  uint8_t charset;
  uint8_t collation;
  uint8_t row_format;        // 0 DEFAULT, 1 FIXED, 2 COMPACT, 3 REDUNDANT, 4 COMPRESSED, 5 DYNAMIC
  uint8_t temporary;         // 1: CREATE TEMPORARY TABLE
  int64_t min_rows;
  int64_t max_rows;
  char password[16];
  char comment[kObjectNameField];
};
static_assert(sizeof(CreateTableRecord) == 423);
static_assert(offsetof(CreateTableRecord, object_kind) == 12);
static_assert(offsetof(CreateTableRecord, initrans) == 13);
static_assert(offsetof(CreateTableRecord, database_number) == 14);
static_assert(offsetof(CreateTableRecord, if_not_exists) == 15);
static_assert(offsetof(CreateTableRecord, name) == 16);
static_assert(offsetof(CreateTableRecord, like_storage) == 80);
static_assert(offsetof(CreateTableRecord, column_count) == 85);
static_assert(offsetof(CreateTableRecord, storage) == 86);
static_assert(offsetof(CreateTableRecord, first_column) == 87);
static_assert(offsetof(CreateTableRecord, first_key) == 91);
static_assert(offsetof(CreateTableRecord, select_text) == 95);
static_assert(offsetof(CreateTableRecord, insert_record) == 99);
static_assert(offsetof(CreateTableRecord, first_check) == 103);
static_assert(offsetof(CreateTableRecord, first_foreign_key) == 107);
static_assert(offsetof(CreateTableRecord, query_block) == 111);
static_assert(offsetof(CreateTableRecord, auto_increment) == 115);
static_assert(offsetof(CreateTableRecord, database_name) == 123);
static_assert(offsetof(CreateTableRecord, like_database) == 187);
static_assert(offsetof(CreateTableRecord, like_table) == 251);
static_assert(offsetof(CreateTableRecord, reserved315) == 315);
static_assert(offsetof(CreateTableRecord, as_select) == 317);
static_assert(offsetof(CreateTableRecord, like) == 318);
static_assert(offsetof(CreateTableRecord, checksum) == 319);
static_assert(offsetof(CreateTableRecord, pack_keys) == 320);
static_assert(offsetof(CreateTableRecord, delay_key_write) == 321);
static_assert(offsetof(CreateTableRecord, insert_method) == 322);
static_assert(offsetof(CreateTableRecord, charset) == 323);
static_assert(offsetof(CreateTableRecord, collation) == 324);
static_assert(offsetof(CreateTableRecord, row_format) == 325);
static_assert(offsetof(CreateTableRecord, temporary) == 326);
static_assert(offsetof(CreateTableRecord, min_rows) == 327);
static_assert(offsetof(CreateTableRecord, max_rows) == 335);
static_assert(offsetof(CreateTableRecord, password) == 343);
static_assert(offsetof(CreateTableRecord, comment) == 359);

inline constexpr uint8_t kCreateKindTable = 8;
inline constexpr uint8_t kCreateKindSequence = 2;

// CREATE SEQUENCE.
struct SequenceDefinition {
  uint8_t reserved0[4];
  char name[32];           // no NUL when the name fills it
  int64_t min_value;
  int64_t start_with;
  int64_t max_value;       // 0: none given
  int32_t increment_by;
  uint8_t cycle;
  uint8_t cache;           // the stored sequence keeps one byte
  uint8_t reserved66[2];
};
static_assert(sizeof(SequenceDefinition) == 68);
static_assert(offsetof(SequenceDefinition, name) == 4);
static_assert(offsetof(SequenceDefinition, min_value) == 36);
static_assert(offsetof(SequenceDefinition, start_with) == 44);
static_assert(offsetof(SequenceDefinition, max_value) == 52);
static_assert(offsetof(SequenceDefinition, increment_by) == 60);
static_assert(offsetof(SequenceDefinition, cycle) == 64);
static_assert(offsetof(SequenceDefinition, cache) == 65);
static_assert(offsetof(SequenceDefinition, reserved66) == 66);

inline constexpr int64_t kSequenceDefaultStart = 1;
inline constexpr int32_t kSequenceDefaultIncrement = 1;
inline constexpr uint8_t kSequenceDefaultCache = 20;
inline constexpr uint8_t kTableObjectKind = 7;
inline constexpr uint8_t kTableStorage = 2;

// Key uniqueness, in ObjectKeyRecord and IndexDefinition.
inline constexpr uint8_t kKeyPlain = 0;
inline constexpr uint8_t kKeyPrimary = 1;
inline constexpr uint8_t kKeyUnique = 2;
// First key-column byte of a key on a JSON path.
inline constexpr uint8_t kJsonPathKeyColumn = 254;

// One key of a CREATE TABLE or CREATE OBJECT body.
struct ObjectKeyRecord {
  uint8_t reserved0[12];
  char name[kObjectNameField];
  uint32_t separators;       // SEPARATOR BY list
  uint8_t key_type;          // IndexKeyType
  uint8_t reserved81;
  uint8_t columns[kMaxKeyColumns];
  int16_t prefixes[kMaxKeyColumns];
  uint32_t path;             // IndexPath of a JSON path key
  uint8_t uniqueness;
  uint32_t next;             // the key pushed before this one
};
static_assert(sizeof(ObjectKeyRecord) == 115);
static_assert(offsetof(ObjectKeyRecord, name) == 12);
static_assert(offsetof(ObjectKeyRecord, separators) == 76);
static_assert(offsetof(ObjectKeyRecord, key_type) == 80);
static_assert(offsetof(ObjectKeyRecord, reserved81) == 81);
static_assert(offsetof(ObjectKeyRecord, columns) == 82);
static_assert(offsetof(ObjectKeyRecord, prefixes) == 90);
static_assert(offsetof(ObjectKeyRecord, path) == 106);
static_assert(offsetof(ObjectKeyRecord, uniqueness) == 110);
static_assert(offsetof(ObjectKeyRecord, next) == 111);

// A CHECK constraint; its condition area follows the record.
struct CheckConstraintRecord {
  uint8_t reserved0[4];
  int32_t area_size;
  uint32_t condition;  // 0: the condition's text (area_size bytes, NUL included) follows the record
  uint32_t next;
  char name[kObjectNameField];
};
static_assert(sizeof(CheckConstraintRecord) == 80);
static_assert(offsetof(CheckConstraintRecord, area_size) == 4);
static_assert(offsetof(CheckConstraintRecord, condition) == 8);
static_assert(offsetof(CheckConstraintRecord, next) == 12);
static_assert(offsetof(CheckConstraintRecord, name) == 16);

// The index of every index statement and of the keys that ALTER TABLE
// column attributes make.
struct IndexDefinition {
  uint8_t state;             // ALTER INDEX: 0 VISIBLE, 1 INVISIBLE
  uint8_t reserved1[3];
  int32_t index_id;
  int32_t object_id;
  uint8_t object_kind;       // 1 table or object, 2 graph node part, 3 graph relation part
  uint8_t uniqueness;
  // 1: an index of that name already there is kept and the statement
  // goes on (IF NOT EXISTS; the index behind a foreign key).
  uint8_t keep_existing;
  uint8_t text_key_flag;
  uint32_t separators;
  uint8_t reserved20[60];
  char database_name[kObjectNameField];
  char table_name[kObjectNameField];
  char index_name[kObjectNameField];
  char new_name[kObjectNameField];
  char key_columns[kMaxKeyColumns][kColumnNameField];
  char file_name[256];
  uint8_t file_type;         // DataFileType
  uint8_t key_type;          // IndexKeyType
  uint8_t file_number;
  uint8_t method;            // IndexMethod
  uint8_t column_numbers[kMaxKeyColumns];
  int16_t prefixes[kMaxKeyColumns];
  uint32_t block_size;
  uint32_t path;
  uint32_t next;
};
static_assert(sizeof(IndexDefinition) == 888);
static_assert(offsetof(IndexDefinition, index_id) == 4);
static_assert(offsetof(IndexDefinition, object_id) == 8);
static_assert(offsetof(IndexDefinition, object_kind) == 12);
static_assert(offsetof(IndexDefinition, uniqueness) == 13);
static_assert(offsetof(IndexDefinition, keep_existing) == 14);
static_assert(offsetof(IndexDefinition, text_key_flag) == 15);
static_assert(offsetof(IndexDefinition, separators) == 16);
static_assert(offsetof(IndexDefinition, reserved20) == 20);
static_assert(offsetof(IndexDefinition, database_name) == 80);
static_assert(offsetof(IndexDefinition, table_name) == 144);
static_assert(offsetof(IndexDefinition, index_name) == 208);
static_assert(offsetof(IndexDefinition, new_name) == 272);
static_assert(offsetof(IndexDefinition, key_columns) == 336);
static_assert(offsetof(IndexDefinition, file_name) == 592);
static_assert(offsetof(IndexDefinition, file_type) == 848);
static_assert(offsetof(IndexDefinition, key_type) == 849);
static_assert(offsetof(IndexDefinition, file_number) == 850);
static_assert(offsetof(IndexDefinition, method) == 851);
static_assert(offsetof(IndexDefinition, column_numbers) == 852);
static_assert(offsetof(IndexDefinition, prefixes) == 860);
static_assert(offsetof(IndexDefinition, block_size) == 876);
static_assert(offsetof(IndexDefinition, path) == 880);
static_assert(offsetof(IndexDefinition, next) == 884);

// Index methods: how a key is searched.
inline constexpr uint8_t kIndexMethodNone = 0;
inline constexpr uint8_t kIndexMethodBtree = 1;
inline constexpr uint8_t kIndexMethodText = 2;    // FULLTEXT, SUFFIX
inline constexpr uint8_t kIndexMethodHash = 3;
inline constexpr uint8_t kIndexMethodRtree = 4;
inline constexpr uint8_t kIndexMethodText2 = 5;   // FULLTEXT2, SUFFIX2

// The JSON path of a key: a count, then 8-byte steps.
struct IndexPathHead {
  uint8_t count;
  uint8_t reserved1[3];
};
static_assert(sizeof(IndexPathHead) == 4);

struct IndexPathStep {
  uint8_t key_length;     // without quotes; 0 for a subscript-only step
  uint8_t has_subscript;
  int16_t subscript;      // 0 .. 32766, kAnySubscript for [ANY]
  uint32_t key_text;      // NUL-terminated; 0 for a subscript-only step
};
static_assert(sizeof(IndexPathStep) == 8);
static_assert(offsetof(IndexPathStep, has_subscript) == 1);
static_assert(offsetof(IndexPathStep, subscript) == 2);
static_assert(offsetof(IndexPathStep, key_text) == 4);

inline constexpr int16_t kAnySubscript = 32767;
inline constexpr uint32_t kIndexPathStepStride = 12;  // the item holds 12 bytes a step, at least 12

// One action of an ALTER TABLE, and the add-index action of CREATE INDEX.
// The ALTER TABLE parser chains several through `next`.
struct AlterAction {
  int32_t object_id;       // filled by the binder
  uint8_t kind;            // AlterActionKind; 23 adds an index
  uint8_t charset;         // kind 0 only
  uint8_t reserved6[2];
  uint32_t detail;         // IndexDefinition for kind 23
  uint32_t next;
  char schema_name[kObjectNameField];  // as written; empty when none was
  char table_name[kObjectNameField];
  char new_schema_name[kObjectNameField];
  char new_table_name[kObjectNameField];
};
static_assert(sizeof(AlterAction) == static_cast<uint32_t>(StatementRecord::kAlterTableAction));
static_assert(offsetof(AlterAction, kind) == 4);
static_assert(offsetof(AlterAction, charset) == 5);
static_assert(offsetof(AlterAction, reserved6) == 6);
static_assert(offsetof(AlterAction, detail) == 8);
static_assert(offsetof(AlterAction, next) == 12);
static_assert(offsetof(AlterAction, schema_name) == 16);
static_assert(offsetof(AlterAction, table_name) == 80);
static_assert(offsetof(AlterAction, new_schema_name) == 144);
static_assert(offsetof(AlterAction, new_table_name) == 208);

inline constexpr uint8_t kAlterAddIndex = 23;
// The other AlterActionKind values the ALTER TABLE parser writes.
inline constexpr uint8_t kAlterDropIndex = 3;       // IndexDefinition
inline constexpr uint8_t kAlterRenameTable = 13;    // RENAME TABLE: the names to the new names
inline constexpr uint8_t kAlterRenameIndex = 14;    // IndexDefinition: index_name to new_name
inline constexpr uint8_t kAlterIndexState = 16;     // IndexDefinition: state
inline constexpr uint8_t kAlterDropColumn = 1;      // AlterColumnChange
inline constexpr uint8_t kAlterDropPrimaryKey = 27; // AlterColumnChange
inline constexpr uint8_t kAlterNoChange = 35;       // AlterColumnChange: the clause's word
// A table option carried out with the table made anew: the AlterColumnChange's
// column_name is the option's word ("COMMENT", "AUTO_INCREMENT"), `value`
// its value's text as written.
inline constexpr uint8_t kAlterTableOption = 32;
inline constexpr uint8_t kAlterRenameColumn = 38;   // RenameColumnRecord
// ADD CHECK and DROP CHECK / CONSTRAINT, carried out with the table made
// anew: an AlterColumnChange whose column_name is the constraint's name
// (empty: the table names it) and, for ADD, whose `definition` is the
// condition's text as written.
inline constexpr uint8_t kAlterAddCheck = 30;
inline constexpr uint8_t kAlterDropCheck = 31;
inline constexpr bool IsAlterCheckAction(uint8_t kind) { return kind == kAlterAddCheck || kind == kAlterDropCheck; }
// The column clauses; each detail is an AlterColumnChange whose
// `definition` is the clause's column definition as written (its name
// first, a NUL-ended text) and whose `value` is the name of the column it
// goes after (empty for FIRST; 0 where the clause places nothing).
inline constexpr uint8_t kAlterAddColumn = 22;
inline constexpr uint8_t kAlterChangeColumn = 24;
inline constexpr uint8_t kAlterModifyColumn = 25;
// ALTER COLUMN c SET DEFAULT / DROP DEFAULT: `value` is the default's text,
// 0 for DROP DEFAULT.
inline constexpr uint8_t kAlterColumnDefault = 28;
inline constexpr bool IsAlterColumnAction(uint8_t kind) {
  return kind == kAlterAddColumn || kind == kAlterChangeColumn || kind == kAlterModifyColumn ||
         kind == kAlterColumnDefault || kind == kAlterDropColumn || kind == kAlterRenameColumn;
}
// The actions on keys that the ALTER TABLE executor carries out.
inline constexpr bool IsAlterIndexAction(uint8_t kind) {
  return kind == kAlterAddIndex || kind == kAlterIndexState || kind == kAlterDropIndex || kind == kAlterRenameIndex ||
         kind == kAlterDropPrimaryKey;
}
// IndexDefinition::state of ALTER INDEX.
inline constexpr uint8_t kIndexVisible = 0;
inline constexpr uint8_t kIndexInvisible = 1;

// The detail of the column clauses of ALTER TABLE and of the clauses that
// change nothing.
struct AlterColumnChange {
  char table_name[kObjectNameField];
  // The column's name, and from kAlterNewColumnName on its name after the
  // clause (ADD, CHANGE, MODIFY); the option word of a clause that changes
  // nothing.
  char column_name[kObjectNameField];
  int32_t object_id;                   // filled by the binder
  uint32_t definition;                 // the new ColumnDefinition
  uint32_t value;                      // a default or an option value
};
static_assert(sizeof(AlterColumnChange) == 140);
inline constexpr int kAlterNewColumnName = kColumnNameField;
static_assert(offsetof(AlterColumnChange, column_name) == 64);
static_assert(offsetof(AlterColumnChange, object_id) == 128);
static_assert(offsetof(AlterColumnChange, definition) == 132);
static_assert(offsetof(AlterColumnChange, value) == 136);

// The detail of RENAME COLUMN.
struct RenameColumnRecord {
  int32_t object_id;        // filled by the binder
  uint8_t object_kind;      // 1 table
  uint8_t reserved5[3];
  char object_name[kObjectNameField];    // empty for ALTER TABLE
  char column_name[kColumnNameField];
  char new_name[kColumnNameField];
};
static_assert(sizeof(RenameColumnRecord) == 136);
static_assert(offsetof(RenameColumnRecord, object_kind) == 4);
static_assert(offsetof(RenameColumnRecord, object_name) == 8);
static_assert(offsetof(RenameColumnRecord, column_name) == 72);
static_assert(offsetof(RenameColumnRecord, new_name) == 104);

#pragma pack(pop)

}  // namespace trelun
