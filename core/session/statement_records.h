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

// A 12-byte condition node of an AND/OR chain.
struct CondNodeRecord {
  uint8_t left_kind;   // 1: the left operand is another node
  uint8_t right_kind;  // 3: no right operand yet
  uint8_t reserved;
  uint8_t connective;
  uint32_t left;
  uint32_t right;
};
static_assert(sizeof(CondNodeRecord) == 12);
static_assert(offsetof(CondNodeRecord, connective) == 3);
static_assert(offsetof(CondNodeRecord, left) == 4);
static_assert(offsetof(CondNodeRecord, right) == 8);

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
  uint8_t reserved6;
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

enum class OperandKind : uint8_t {
  kLiteral = 0,
  kColumn = 1,
  kParameter = 2,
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
  uint8_t call_flag;   // DISTINCT of an aggregate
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

// Left kind of an ExprNodeRecord that is a function call.
inline constexpr uint8_t kOperandIsCall = 2;

inline constexpr uint8_t kOperandIsNode = 1;
inline constexpr uint8_t kOperandIsValue = 0;
inline constexpr uint8_t kNoRightOperand = 3;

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
