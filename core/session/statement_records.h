#pragma once
// Fixed-size statement records appended to a document's main buffer. Every
// allocator appends a zeroed record and gives both its pointer and its
// document offset, so the caller can store the offset in another record.
// Records are packed one after another with no alignment: read and write
// their fields through memcpy (the helpers below), never typed pointers.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/document/base_bson.h"

namespace trelun {

// Record sizes, named by what the parsers, the binder and the table
// objects keep in them.
enum class StatementRecord : uint32_t {
  kStatementHead = 88,     // statement head and query block
  kDropTruncate = 134,
  kFromItem = 24,          // FROM-list and common-table-expression records
  kCreateStatement = 17,
  kCreateHead = 423,
  kColumnDefinition = 71,
  kObjectName = 262,
  kUserAccount = 210,
  kViewOptions = 72,
  kAlterTableAction = 272,
  kIndexDefinition = 888,
  kSelectOptions = 8,
  kChangeList = 44,        // UPDATE, DELETE and VALUES lists, routine bodies
  kFieldNode = 32,
  kListNode = 12,          // operand and item lists, CondNode
  kValueCell = 28,
  kAlterHead = 600,
  kColumnChange = 216,
  kAlterObject140 = 140,
  kKeyDefinition = 160,
  kColumnDetail = 40,
  kAlterObject136 = 136,
  kRenameObject = 148,
  kColumnAttributes = 20,
  kInsertStatement = 96,
  kCreateTableKey = 115,
  kCreateTableRecord = 80,
  kSubtreeCopy = 92,
  kOrderItem = 8,
  kUpdateDelete = 60,
  kDeleteStatement = 68,
  kLockItem = 12,
  kSavepoint = 76,
  kTransactionStart = 8,
  kGrantRevoke = 116,
  kWithItem = 12,
  kLoadItem = 12,
  kExprNode = 16,
  kExprCell = 25,
};

// Appends a zeroed record of `size` bytes. Without a main buffer, one of
// 0x10000 data bytes is made first. When the main buffer is full the record
// goes to a temp section of a frozen document and its temp handle stands as the
// offset; an unfrozen full buffer answers kOutOfMemory. The offset is relative
// to the document's base offset.
[[nodiscard]] int AllocRecord(CBaseBson& document, uint32_t size, uint8_t*& pointer, uint32_t& offset);

[[nodiscard]] inline int AllocRecord(CBaseBson& document, StatementRecord record, uint8_t*& pointer, uint32_t& offset) {
  return AllocRecord(document, static_cast<uint32_t>(record), pointer, offset);
}

// The address of the record a handle names: a main-buffer offset or a temp
// handle; null for 0, 0xFFFFFFFF and a handle the document does not know.
uint8_t* StatementRecordAddress(CBaseBson& document, uint32_t handle);

// A 12-byte condition node of an AND/OR chain.
// Operand kinds 0 (a ConditionPredicate) and 1 (another node); 2 and 3
// stand for no operand, which counts as true.
struct CondNodeRecord {
  uint8_t left_kind;   // 1: the left operand is another node
  uint8_t right_kind;  // 3: no right operand yet
  uint8_t negation;    // 1: the node's value is negated
  uint8_t connective;  // '(' AND, ')' OR, ',' XOR; 0 in the root of one predicate
  uint32_t left;
  uint32_t right;
};
static_assert(sizeof(CondNodeRecord) == 12);
static_assert(offsetof(CondNodeRecord, negation) == 2);
static_assert(offsetof(CondNodeRecord, connective) == 3);
static_assert(offsetof(CondNodeRecord, left) == 4);
static_assert(offsetof(CondNodeRecord, right) == 8);

// The leaf of a condition tree: one predicate over up to three expression
// trees (ExprNodeRecord roots; an InListRecord on the right of IN).
struct ConditionPredicate {
  uint8_t code;          // operator code of the predicate; 0 a bare expression
  uint8_t negation;      // 1: the predicate's value is negated
  uint8_t left_class;    // expression classes of the three operands
  uint8_t right_class;   // 6 for an IN list
  uint8_t third_class;
  uint8_t binary;        // kPredicateComparesBytes, kPredicateFoldsCase (condition_codes.h)
  uint8_t reserved6;
  uint8_t outer_side;    // 1 none, 2 right operand marked (+), 3 left; 0 IN, BETWEEN, bare, PRIOR
  uint8_t join_position;  // filled by the planner
  uint8_t last_answer;    // the condition checker's answer for the row
  uint8_t bind_flags;     // kPredicateBound, kPredicateRownumLimit, kPredicateKeyBounded
  uint8_t reserved11;
  uint32_t left;
  uint32_t right;
  uint32_t third;
};
static_assert(sizeof(ConditionPredicate) == 24);
static_assert(offsetof(ConditionPredicate, outer_side) == 7);
static_assert(offsetof(ConditionPredicate, join_position) == 8);
static_assert(offsetof(ConditionPredicate, last_answer) == 9);
static_assert(offsetof(ConditionPredicate, bind_flags) == 10);
static_assert(offsetof(ConditionPredicate, left) == 12);
// Bits of ConditionPredicate::bind_flags.
inline constexpr uint8_t kPredicateBound = 1;
inline constexpr uint8_t kPredicateRownumLimit = 2;  // taken as the block's row limit
// A comparison of a key column with a constant that the plan's one index
// access reads by: rows its ranges give pass it when they were built
// exactly (the driver decides per row; IndexRangeSource::RowInKeyRange).
inline constexpr uint8_t kPredicateKeyBounded = 4;
static_assert(offsetof(ConditionPredicate, right) == 16);
static_assert(offsetof(ConditionPredicate, third) == 20);

// What a statement does, in byte 8 of its head; the binder plans classes
// 1-7 and 32-34, the session carries out the others itself.
enum class StatementClass : uint8_t {
  kNothing = 0,
  kSelect = 1,
  kInsert = 2,
  kUpdate = 3,
  kDelete = 4,
  kExplain = 6,
  kReplace = 7,
  kBegin = 10,
  kCommit = 11,
  kRollback = 12,
  kSavepoint = 13,
  kBeginGraph = 15,
  kCommitGraph = 16,
  kUse = 17,
  kFlush = 18,
  kReleaseSavepoint = 19,
  kLoadData = 21,
  kLockTables = 23,
  kUnlockTables = 24,
  kAnalyze = 25,
  kCall = 26,
  kAdministration = 32,  // ALTER, GRANT, REVOKE, RENAME, SET, KILL, FIX
  kCreate = 33,
  kDrop = 34,
};

// The first record of every parsed statement (88 bytes, little-endian),
// written by the server's parser and by the client library alike; the SQL
// text follows it. Not to be confused with the first-word reader's
// StatementHead (core/parse/statement_head.h).
struct StatementHeadRecord {
  uint32_t total_length;       // used size of the statement buffer at the end of the parse
  uint8_t reserved4[4];
  uint8_t statement_class;     // StatementClass
  uint8_t table_slot_state;    // 2: the table-slot array is final
  uint8_t change_mark;         // 0 reads only, 1 changes data or state, 255 a locking SELECT
  uint8_t database_number;     // the session's current database
  uint16_t restored_counter;   // not written by the parse
  uint8_t table_slot_count;
  uint8_t binder_byte15;       // written by the binder and the native-protocol executor
  uint64_t timestamp;          // AS OF TIMESTAMP, later the statement's timestamp
  uint32_t data_end;           // main-buffer position after the last record
  uint32_t table_slots;        // handle of the statement's table-slot array
  uint8_t reserved32[12];
  uint32_t data_end_copy;      // equals data_end
  uint32_t executor_word48;    // written by the native-protocol executor
  uint32_t text_checksum;      // GetTextChecksum of the text copy
  uint32_t option_chain;       // handle of the newest StatementOptionNode
  uint8_t text_offset;         // distance from the head to the text: 88
  uint8_t lock_mode;           // row-lock mode of a SELECT
  uint8_t server_parsed;       // 255 when the server's parser wrote the head
  uint8_t replay_charset;      // not written by the parse
  uint32_t executing_user;     // not written by the parse
  uint32_t reserved68;
  uint32_t flush_target_or_records;  // FLUSH: the id of its word; INSERT: its record count
  uint32_t explain_reference;  // handle of an ExplainReference
  uint32_t reserved80;
  uint32_t first_record;       // handle of the statement's own record
};
static_assert(sizeof(StatementHeadRecord) == static_cast<uint32_t>(StatementRecord::kStatementHead));
static_assert(offsetof(StatementHeadRecord, statement_class) == 8);
static_assert(offsetof(StatementHeadRecord, table_slot_state) == 9);
static_assert(offsetof(StatementHeadRecord, change_mark) == 10);
static_assert(offsetof(StatementHeadRecord, database_number) == 11);
static_assert(offsetof(StatementHeadRecord, restored_counter) == 12);
static_assert(offsetof(StatementHeadRecord, table_slot_count) == 14);
static_assert(offsetof(StatementHeadRecord, timestamp) == 16);
static_assert(offsetof(StatementHeadRecord, data_end) == 24);
static_assert(offsetof(StatementHeadRecord, table_slots) == 28);
static_assert(offsetof(StatementHeadRecord, data_end_copy) == 44);
static_assert(offsetof(StatementHeadRecord, executor_word48) == 48);
static_assert(offsetof(StatementHeadRecord, text_checksum) == 52);
static_assert(offsetof(StatementHeadRecord, option_chain) == 56);
static_assert(offsetof(StatementHeadRecord, text_offset) == 60);
static_assert(offsetof(StatementHeadRecord, lock_mode) == 61);
static_assert(offsetof(StatementHeadRecord, server_parsed) == 62);
static_assert(offsetof(StatementHeadRecord, replay_charset) == 63);
static_assert(offsetof(StatementHeadRecord, executing_user) == 64);
static_assert(offsetof(StatementHeadRecord, flush_target_or_records) == 72);
static_assert(offsetof(StatementHeadRecord, explain_reference) == 76);
static_assert(offsetof(StatementHeadRecord, first_record) == 84);

// StatementHeadRecord::lock_mode of a locking SELECT: how it waits for a
// row another transaction holds (the low bits), and whether it asked for
// shared locks (FOR SHARE, LOCK IN SHARE MODE). 0: the SELECT locks nothing.
inline constexpr uint8_t kRowLockWaitMask = 0x0F;
inline constexpr uint8_t kRowLockWaits = 1;        // as long as the session's lock_wait_timeout
inline constexpr uint8_t kRowLockNoWait = 2;       // NOWAIT
inline constexpr uint8_t kRowLockSkipLocked = 3;   // SKIP LOCKED
inline constexpr uint8_t kRowLockWaitSeconds = 4;  // WAIT n: the block's wait_seconds
inline constexpr uint8_t kRowLockShared = 0x10;

// What a SHOW or DESCRIBE names for the producer of its system view; the
// head's explain_reference word (offset 76) holds its handle. The name
// texts are NUL-terminated arena items; 0 when the statement names none.
struct ShowArgument {
  uint32_t heading;        // handle of the whole heading of the first column, when the query's own is cut; 0 none
  uint32_t object_name;    // handle of the object's name (table, user, query number)
  uint32_t database_name;  // handle of the database name (host for SHOW GRANTS)
  int32_t kind;            // the keyword id of the object or scope kind, or 0
};
static_assert(sizeof(ShowArgument) == 16);
static_assert(offsetof(ShowArgument, object_name) == 4);
static_assert(offsetof(ShowArgument, database_name) == 8);
static_assert(offsetof(ShowArgument, kind) == 12);
inline constexpr size_t kShowArgumentHeadOffset = offsetof(StatementHeadRecord, explain_reference);
// The kind of SHOW GLOBAL VARIABLES and SHOW GLOBAL STATUS (the keyword id of GLOBAL).
inline constexpr int32_t kShowKindGlobal = 399;

inline constexpr uint8_t kTableSlotsFinal = 2;
inline constexpr uint8_t kServerParsed = 255;

// EXPLAIN of a recent statement: the index of its entry in the session's
// ring of recent statements.
struct ExplainReference {
  uint32_t reserved[3];
  uint32_t recent_index;
};
static_assert(sizeof(ExplainReference) == 16);

// The first record of CREATE and of a stored-routine definition (17 bytes,
// packed).
#pragma pack(push, 1)
struct CreateRecord {
  uint8_t kind;            // CreateKind
  uint32_t definition;     // handle of the kind's definition record
  uint32_t data_file;      // handles of file-name texts, 0 when absent
  uint32_t tree_file;
  uint32_t key_value_file;
};
#pragma pack(pop)
static_assert(sizeof(CreateRecord) == static_cast<uint32_t>(StatementRecord::kCreateStatement));
static_assert(offsetof(CreateRecord, definition) == 1);
static_assert(offsetof(CreateRecord, key_value_file) == 13);
inline constexpr uint8_t kCreateRoutine = 10;  // CreateRecord kind of a stored-routine definition

// A 16-byte expression node with two operands.
struct ExprNodeRecord {
  uint8_t left_kind;   // 0: a value, 1: another node
  uint8_t right_kind;  // 3: none yet, 0: a value
  uint8_t op;
  uint8_t reserved[5];
  uint32_t left;
  uint32_t right;
};
static_assert(sizeof(ExprNodeRecord) == 16);
static_assert(offsetof(ExprNodeRecord, op) == 2);
static_assert(offsetof(ExprNodeRecord, left) == 8);
static_assert(offsetof(ExprNodeRecord, right) == 12);
// The byte of a row constructor's node (its last comma) that is 1 when its
// members stand in parentheses of their own: ((1, 2), 3) holds the row
// (1, 2) as one member, where (1, 2, 3) has three.
inline constexpr uint32_t kClosedRowByte = 7;

// The 24-byte head of an operand record (a constant, column, parameter or
// variable of an expression); its payload of `length` bytes follows. Text
// payloads end with a zero byte that the length counts.
struct OperandRecord {
  uint8_t type;          // value type; 0 for names, parameters and the JSON root
  uint8_t kind;          // OperandKind
  uint8_t all_columns;   // 1 for "*" and a qualified star
  uint8_t reserved3;
  uint8_t column_number; // NEW/OLD column number; 254 for a JSON document ("$")
  uint8_t table_number;  // 1-based FROM position of a qualified column, else 0
  uint8_t unsigned_integer;  // 1: a BIGINT literal above 2^63 - 1, read as BIGINT UNSIGNED
  uint8_t path_form;     // 1 a JSON path offset follows; 11 "->"; 12 "->>"
  uint8_t reserved8[8];
  uint8_t string_literal;  // 1 for a quoted string
  uint8_t reserved17[2];
  uint8_t introducer;    // charset introducer, digit count of bit literals, 255 hex strings and TRUE/FALSE
  int32_t length;        // payload bytes
};
static_assert(sizeof(OperandRecord) == 24);
static_assert(offsetof(OperandRecord, kind) == 1);
static_assert(offsetof(OperandRecord, column_number) == 4);
static_assert(offsetof(OperandRecord, table_number) == 5);
static_assert(offsetof(OperandRecord, path_form) == 7);
static_assert(offsetof(OperandRecord, string_literal) == 16);
static_assert(offsetof(OperandRecord, introducer) == 19);
static_assert(offsetof(OperandRecord, length) == 20);
// OperandRecord::introducer of a column under BINARY (9, as the binary
// collation byte of its cells); under a COLLATE it holds the collation's
// number (never 9), which the binder checks against the column's set.
inline constexpr uint8_t kColumnComparesBytes = 9;

enum class OperandKind : uint8_t {
  kLiteral = 0,
  kColumn = 1,
  kParameter = 2,
  kFrozenVariable = 3,  // a variable or parameter read once at bind (server/sql/evaluator/frozen_variable.h)
  kRoutineVariable = 4,
  kNewColumn = 5,
  kOldColumn = 6,
  kUserVariable = 7,
  kSystemVariable = 8,
  kGlobalSystemVariable = 9,
  kSessionSystemVariable = 10,
};

// The head of a function call's argument list: an ExprNodeRecord of left
// kind 2 points to it. `count` 32-bit offsets of FunctionArgEntry records
// follow, in call order (and one more when an aggregate's flag is set).
struct FunctionArgList {
  uint8_t count;
  uint8_t sub_code;    // the function word's own code for the code families that share one code
  uint8_t call_flag;   // DISTINCT of an aggregate; IF, IFNULL, COALESCE, CASE: 1 + the scale of a DECIMAL column result
  uint8_t case_flag;   // CASE: the binary flag of the expression
};
static_assert(sizeof(FunctionArgList) == 4);
static_assert(offsetof(FunctionArgList, sub_code) == 1);
static_assert(offsetof(FunctionArgList, case_flag) == 3);
inline constexpr uint32_t kFunctionArgSlotSize = 4;
// Bytes of an argument list of `count` arguments (with the flag's slot).
inline constexpr uint32_t FunctionArgListSize(uint32_t count, bool call_flag) {
  return 4 * (count + (call_flag ? 1 : 0)) + 8;
}

// One argument of a call: an operand record or an expression node.
struct FunctionArgEntry {
  uint8_t kind;  // kArgIsOperand or kArgIsNode
  uint8_t reserved[3];
  uint32_t offset;
};
static_assert(sizeof(FunctionArgEntry) == 8);
static_assert(offsetof(FunctionArgEntry, offset) == 4);
inline constexpr uint8_t kArgIsOperand = 0;
inline constexpr uint8_t kArgIsNode = 1;

// The right side of IN and NOT IN: a list of element roots or one query
// block; `count` offsets follow the head.
struct InListRecord {
  uint8_t kind;  // kInListValues or kInListSubquery
  uint8_t reserved[3];
  uint32_t count;
};
static_assert(sizeof(InListRecord) == 8);
inline constexpr uint8_t kInListValues = 2;
inline constexpr uint8_t kInListSubquery = 7;
// A value list is followed by three zero bytes; a sub-query record is 12.
inline constexpr uint32_t InListValuesSize(uint32_t count) { return 8 + 4 * count + 3; }
inline constexpr uint32_t kInListSubquerySize = 12;

// Left kind of an ExprNodeRecord that is a function call.
inline constexpr uint8_t kOperandIsCall = 2;

inline constexpr uint8_t kOperandIsNode = 1;
inline constexpr uint8_t kOperandIsValue = 0;
inline constexpr uint8_t kNoRightOperand = 3;
// A query block: a sub-query's value.
inline constexpr uint8_t kOperandIsSubquery = 7;
// A JSON document operand ("$" and its path) where a condition reads it.
inline constexpr uint8_t kOperandIsJsonDocument = 9;
// OperandRecord::path_form of a "$" operand: the path record's offset follows.
inline constexpr uint8_t kOperandPathFollows = 1;

// Sub-query quantifiers (a nested block's QueryBlock::subquery_kind).
inline constexpr uint8_t kSubqueryPlain = 1;
inline constexpr uint8_t kSubqueryAll = 2;
inline constexpr uint8_t kSubqueryAny = 3;

// Operators of an ExprNodeRecord whose right operand is an IN list record
// (a value list or one query block), whatever its kind byte says.
inline constexpr uint8_t kNodeOperatorIn = 8;
inline constexpr uint8_t kNodeOperatorNotIn = 9;

template <typename Record>
Record LoadRecord(const uint8_t* place) {
  Record r;
  std::memcpy(&r, place, sizeof r);
  return r;
}
template <typename Record>
void StoreRecord(uint8_t* place, const Record& r) {
  std::memcpy(place, &r, sizeof r);
}

// Grows a left-deep chain of condition nodes by one operand (value 0 adds
// nothing). `head` is the chain's offset in this document, 0 for none; it
// changes only on success.
[[nodiscard]] int AppendConditionNode(CBaseBson& document, uint8_t kind, uint32_t value, uint8_t connective,
                                      uint32_t& head);
// The same for expression nodes, without a connective.
[[nodiscard]] int AppendExprOperand(CBaseBson& document, uint32_t value, uint32_t& head);

// Releases the owned texts of the VARCHAR cells of a packed record (not
// null) {int32 count; pointer to count cells}; nothing for a null pointer.
void ReleaseCellTexts(uint8_t* array);

}  // namespace trelun
