// Printing of the statement head and of the records every statement
// shares: EXPLAIN's reference, conditions, expressions and operands.
#include <cctype>
#include <cstddef>
#include <string_view>

#include "core/session/plan_records.h"
#include "core/session/statement_printer_records.h"
#include "core/session/statement_records.h"

namespace trelun {
namespace {

// Class byte of a predicate operand that is an IN list (an InListRecord,
// not an expression tree).
constexpr uint8_t kClassOfInList = 6;
// The element type follows from the list kind: a kind 2 list names expression nodes, a kind 7 list
// names query blocks, and PrintInList leaves the elements of other kinds unread.
constexpr uint8_t kInListOfValues = 2;
constexpr uint8_t kInListOfQuery = 7;
// Operand kinds of an expression node beyond statement_records.h.
constexpr uint8_t kNodeOperandQuery = 7;
// A value kept in the document: a count byte, then that many 28-byte cells
// (a constant the binder folded has one).
constexpr uint8_t kNodeOperandStoredValue = 8;
// The first cell begins at byte 4, so the count byte is followed by three bytes that
// PrintStoredValue does not show.
constexpr uint32_t kStoredCellOffset = 4;
// Comes to 32 bytes, the offset plus one cell. As the row size for StoredValue it is what gets
// bounds-checked before printing, so just the first cell may be read, whatever the count byte
// says.
constexpr uint32_t kStoredValueSize = kStoredCellOffset + 28;
// Bytes of one entry of the statement's table-slot array.
constexpr uint32_t kTableSlotSize = 20;

// A statement of class 0 whose record its first word names: PREPARE's and
// EXECUTE's (DROP PREPARE's record is printed as its DROP); empty for any
// other.
std::string_view SessionStepRecordKind(RecordPrinter& out, uint32_t text) {
  constexpr uint32_t kWordBytes = 8;  // "EXECUTE" and one byte after it
  const uint8_t* bytes = nullptr;
  // Offset 0 is tested first because it means no text, while reading there would give bytes of the
  // head itself. A text offset with fewer than eight bytes left in the document is refused by
  // Bytes, which also turns the result of the whole print into kInvalidData.
  if (text == 0 || !out.Bytes(text, kWordBytes, bytes)) return {};
  char word[kWordBytes] = {};
  // Copies seven letters in upper case and leaves the eighth byte for the word-end test. Both
  // words looked for are seven letters long, so one buffer and one length serve both.
  for (uint32_t i = 0; i + 1 < kWordBytes; ++i) word[i] = static_cast<char>(std::toupper(bytes[i]));
  // The keyword must end at the seventh letter: "execute " matches, while "EXECUTED" and
  // "PREPARE_" do not, since the eighth byte would carry the word on.
  const bool ends = !std::isalnum(bytes[kWordBytes - 1]) && bytes[kWordBytes - 1] != '_';
  if (ends && std::string_view(word, kWordBytes - 1) == "PREPARE") return "SqlPrepareRecord";
  if (ends && std::string_view(word, kWordBytes - 1) == "EXECUTE") return "SqlExecuteRecord";
  return {};
}

// Prints the fixed head and queues everything reachable from it: table slots, option chain, the
// word at offset 76 and the first record. Nothing is followed here, as Link writes a line and
// leaves the target for a later step of the walk.
void PrintHead(RecordPrinter& out, const uint8_t* record) {
  const auto h = LoadRecord<StatementHeadRecord>(record);
  out.Field("total_length", h.total_length);
  out.Reserved("reserved4", h.reserved4, sizeof h.reserved4);
  out.Field("statement_class", h.statement_class);
  out.Field("table_slot_state", h.table_slot_state);
  out.Field("change_mark", h.change_mark);
  out.Field("database_number", h.database_number);
  out.Field("restored_counter", h.restored_counter);
  out.Field("table_slot_count", h.table_slot_count);
  out.Field("binder_byte15", h.binder_byte15);
  out.Field("timestamp", h.timestamp);
  out.Field("data_end", h.data_end);
  out.Field("table_slots", h.table_slots);
  // Slots lie side by side, so an array at 200 with a count of 3 gives links to 200, 220 and 240.
  // With a zero table_slots the count is ignored, otherwise the loop would link small offsets
  // inside the head.
  for (uint32_t i = 0; h.table_slots != 0 && i < h.table_slot_count; ++i) {
    out.Link("table_slot", h.table_slots + kTableSlotSize * i, "StatementTableSlot");
  }
  out.Reserved("reserved32", h.reserved32, sizeof h.reserved32);
  out.Field("data_end_copy", h.data_end_copy);
  out.Field("executor_word48", h.executor_word48);
  out.Field("text_checksum", h.text_checksum);
  out.Link("option_chain", h.option_chain, "StatementOptionNode");
  out.Field("text_offset", h.text_offset);
  // Zero stands for no text and must not be passed on, because offset 0 is a valid place in the
  // document and the head's own bytes would be quoted as the text.
  if (h.text_offset != 0) out.TextUntilZero("text", h.text_offset);
  out.Field("lock_mode", h.lock_mode);
  out.Field("server_parsed", h.server_parsed);
  out.Field("replay_charset", h.replay_charset);
  out.Field("executing_user", h.executing_user);
  out.Field("reserved68", h.reserved68);
  out.Field("flush_target_or_records", h.flush_target_or_records);
  // The word at offset 76 is an EXPLAIN's reference or a SHOW's argument.
  const bool explain = h.statement_class == static_cast<uint8_t>(StatementClass::kExplain);
  out.Link("explain_reference", h.explain_reference, explain ? "ExplainReference" : "ShowArgument");
  out.Field("reserved80", h.reserved80);
  // The class table is asked first. The statement text is consulted only when the table has no
  // answer, the class is kNothing and there is a record to name, so a plain statement without a
  // first record never has its text read for this.
  std::string_view first = out.FirstRecordKind(h.statement_class);
  if (first.empty() && h.statement_class == static_cast<uint8_t>(StatementClass::kNothing) && h.first_record != 0) {
    first = SessionStepRecordKind(out, h.text_offset);
  }
  // The placeholder kind keeps a nonzero handle visible in the output. If the row table in use has
  // no entry of that name, the walk reports an unknown kind and Print returns kUnderDevelopment. A
  // zero handle prints as none and has no such effect.
  out.Link("first_record", h.first_record, first.empty() ? "UnprintedFirstRecord" : first);
}

void PrintExplainReference(RecordPrinter& out, const uint8_t* record) {
  const auto r = LoadRecord<ExplainReference>(record);
  out.Reserved("reserved", r.reserved, sizeof r.reserved);
  out.Field("recent_index", r.recent_index);
}

// The three names are shown twice, as the raw offset and as the quoted text, and a zero offset has
// just the first of these.
void PrintShowArgument(RecordPrinter& out, const uint8_t* record) {
  const auto a = LoadRecord<ShowArgument>(record);
  out.Field("heading", a.heading);
  if (a.heading != 0) out.TextUntilZero("heading text", a.heading);
  out.Field("object_name", a.object_name);
  if (a.object_name != 0) out.TextUntilZero("object", a.object_name);
  out.Field("database_name", a.database_name);
  if (a.database_name != 0) out.TextUntilZero("database", a.database_name);
  out.SignedField("kind", a.kind);
}

// The record a condition-node operand of that kind names.
std::string_view CondOperandKind(uint8_t kind) {
  // An empty result means the handle's target is unknown, and the caller then prints it as a plain
  // number.
  if (kind == 0) return "ConditionPredicate";
  if (kind == 1) return "CondNode";
  return "";
}

// Following a handle of unknown kind would read bytes under the wrong layout, so such a handle is
// printed but not queued.
void LinkCondOperand(RecordPrinter& out, std::string_view name, uint8_t kind, uint32_t handle) {
  const std::string_view target = CondOperandKind(kind);
  if (target.empty()) {
    out.Field(name, handle);
  } else {
    out.Link(name, handle, target);
  }
}

// A condition tree is walked through the queue, not by recursion: both children are queued here
// and printed after the records already waiting, so a deeply nested condition uses no extra stack.
void PrintCondNode(RecordPrinter& out, const uint8_t* record) {
  const auto n = LoadRecord<CondNodeRecord>(record);
  out.Field("left_kind", n.left_kind);
  out.Field("right_kind", n.right_kind);
  out.Field("negation", n.negation);
  out.Field("connective", n.connective);
  LinkCondOperand(out, "left", n.left_kind, n.left);
  LinkCondOperand(out, "right", n.right_kind, n.right);
}

void LinkPredicateOperand(RecordPrinter& out, std::string_view name, uint8_t klass, uint32_t handle) {
  // The class byte alone picks the layout, with 6 for an IN list and any other value for an
  // expression node. An operand that is absent has handle 0 and prints as none whatever its class.
  out.Link(name, handle, klass == kClassOfInList ? "InList" : "ExprNode");
}

void PrintPredicate(RecordPrinter& out, const uint8_t* record) {
  const auto p = LoadRecord<ConditionPredicate>(record);
  out.Field("code", p.code);
  out.Field("negation", p.negation);
  out.Field("left_class", p.left_class);
  out.Field("right_class", p.right_class);
  out.Field("third_class", p.third_class);
  out.Field("binary", p.binary);
  // Shown only when nonzero, so a missing line means zero.
  if (DerivedNumber(p) != 0) out.Field("derived_number", DerivedNumber(p));
  out.Field("outer_side", p.outer_side);
  // These single bytes go through Reserved, which prints hexadecimal and drops zeros: a byte of 10
  // shows as 0A, and a byte of 0 leaves no line.
  out.Reserved("join_position", &p.join_position, 1);
  out.Reserved("last_answer", &p.last_answer, 1);
  out.Reserved("bind_flags", &p.bind_flags, 1);
  out.Reserved("reserved11", &p.reserved11, 1);
  LinkPredicateOperand(out, "left", p.left_class, p.left);
  LinkPredicateOperand(out, "right", p.right_class, p.right);
  LinkPredicateOperand(out, "third", p.third_class, p.third);
}

// The record an expression-node operand of that kind names.
void LinkNodeOperand(RecordPrinter& out, std::string_view name, uint8_t kind, uint32_t handle) {
  // The kind byte decides how the handle is read. A kind without a case is printed as a number and
  // not followed, so a new operand kind needs a case here before its records appear in the output.
  switch (kind) {
    case kOperandIsValue: out.Link(name, handle, "Operand"); return;
    case kOperandIsNode: out.Link(name, handle, "ExprNode"); return;
    case kOperandIsCall: out.Link(name, handle, "FunctionArgList"); return;
    case kNodeOperandQuery: out.Link(name, handle, "QueryBlock"); return;
    case kNodeOperandStoredValue: out.Link(name, handle, "StoredValue"); return;
    default: out.Field(name, handle); return;
  }
}

void PrintExprNode(RecordPrinter& out, const uint8_t* record) {
  const auto n = LoadRecord<ExprNodeRecord>(record);
  out.Field("left_kind", n.left_kind);
  out.Field("right_kind", n.right_kind);
  out.Field("op", n.op);
  out.Reserved("reserved", n.reserved, sizeof n.reserved);
  LinkNodeOperand(out, "left", n.left_kind, n.left);
  // For IN and NOT IN the operator, not right_kind, tells what the right handle names. The list
  // has its own layout, so going by right_kind would print it as some other record.
  if (n.op == kNodeOperatorIn || n.op == kNodeOperatorNotIn) {
    out.Link("right", n.right, "InList");
  } else {
    LinkNodeOperand(out, "right", n.right_kind, n.right);
  }
}

// The first cell of a stored value: its type, and its integer, or its text's
// length and handle.
void PrintStoredValue(RecordPrinter& out, const uint8_t* record) {
  out.Field("count", record[0]);
  const uint8_t* cell = record + kStoredCellOffset;
  const uint8_t type = cell[0];
  out.Field("type", type);
  uint32_t word = 0;
  int64_t wide = 0;
  // Copied with memcpy because a cell can start at any byte of the document, where a direct 64-bit
  // load could be misaligned.
  std::memcpy(&wide, cell + 8, sizeof wide);
  switch (type) {
    case 1:  // INT
      std::memcpy(&word, cell + 8, sizeof word);
      out.Field("value", word);
      return;
    case 2:  // BIGINT
      out.Field("value", static_cast<uint64_t>(wide));
      return;
    case 6:  // VARCHAR
    case 8:  // BLOB
      std::memcpy(&word, cell + 16, sizeof word);
      // For text, cell bytes 16 to 19 hold the length and 20 to 23 the handle. Both are printed as
      // numbers, and the text itself is not read.
      out.Field("length", word);
      std::memcpy(&word, cell + 20, sizeof word);
      out.Field("text", word);
      return;
    default:
      // Covers cell bytes 4 to 27, which is the rest of the 28-byte cell.
      out.Reserved("payload", cell + 4, 24);
  }
}

void PrintOperand(RecordPrinter& out, const uint8_t* record) {
  const auto o = LoadRecord<OperandRecord>(record);
  out.Field("type", o.type);
  out.Field("kind", o.kind);
  out.Field("all_columns", o.all_columns);
  out.Reserved("reserved3", &o.reserved3, 1);
  out.Field("column_number", o.column_number);
  out.Field("table_number", o.table_number);
  // Byte 6 is a literal's unsigned mark, a bound column's object kind.
  out.Reserved("reserved6", &o.unsigned_integer, 1);
  out.Field("path_form", o.path_form);
  out.Reserved("reserved8", o.reserved8, sizeof o.reserved8);
  out.Field("string_literal", o.string_literal);
  out.Reserved("reserved17", o.reserved17, sizeof o.reserved17);
  out.Field("introducer", o.introducer);
  out.SignedField("length", o.length);
  // The payload starts directly behind the fixed record. The row size does not cover it, so TextAt
  // checks its range separately. The length is signed, and testing for a positive value first
  // keeps a negative one from becoming a huge unsigned length.
  if (o.length > 0) out.TextAt("payload", out.Handle() + sizeof(OperandRecord), static_cast<uint32_t>(o.length));
}

void PrintFunctionArgList(RecordPrinter& out, const uint8_t* record) {
  const auto a = LoadRecord<FunctionArgList>(record);
  out.Field("count", a.count);
  out.Field("sub_code", a.sub_code);
  out.Field("call_flag", a.call_flag);
  out.Field("case_flag", a.case_flag);
  const uint8_t* slots = nullptr;
  // The slots follow the fixed part and their number comes from the document, so the whole array
  // is checked once before the loop. If it does not fit, the count is already printed and the
  // refusal line takes the place of the arguments.
  if (!out.Bytes(out.Handle() + sizeof a, kFunctionArgSlotSize * a.count, slots)) return;
  for (uint32_t i = 0; i < a.count; ++i) {
    // Only the first four bytes of a slot are read, as the entry's handle, while the step to the
    // next slot is the full slot size.
    const auto entry = LoadRecord<uint32_t>(slots + kFunctionArgSlotSize * i);
    out.Link("argument", entry, "FunctionArgEntry");
  }
}

void PrintFunctionArgEntry(RecordPrinter& out, const uint8_t* record) {
  const auto e = LoadRecord<FunctionArgEntry>(record);
  out.Field("kind", e.kind);
  out.Reserved("reserved", e.reserved, sizeof e.reserved);
  // Any kind other than kArgIsNode is read as an Operand.
  out.Link("offset", e.offset, e.kind == kArgIsNode ? "ExprNode" : "Operand");
}

// Fixed start of an IN list, with count four-byte handles directly behind it.
struct InListHead {
  uint8_t kind;
  uint8_t reserved[3];
  uint32_t count;
};
// The size is used both as the row size and as the distance to the first element, so a change in
// layout would shift every element read.
static_assert(sizeof(InListHead) == 8);

void PrintInList(RecordPrinter& out, const uint8_t* record) {
  const auto l = LoadRecord<InListHead>(record);
  out.Field("kind", l.kind);
  out.Reserved("reserved", l.reserved, sizeof l.reserved);
  out.Field("count", l.count);
  if (l.kind != kInListOfValues && l.kind != kInListOfQuery) return;
  // Widened before multiplying: a count of 0x40000000 needs 4294967296 bytes, which would wrap to
  // 0 in 32 bits, pass the range check and let the loop run past the document.
  const uint64_t bytes = uint64_t{4} * l.count;
  const uint8_t* elements = nullptr;
  if (bytes > UINT32_MAX || !out.Bytes(out.Handle() + sizeof l, static_cast<uint32_t>(bytes), elements)) return;
  const std::string_view element = l.kind == kInListOfQuery ? "QueryBlock" : "ExprNode";
  for (uint32_t i = 0; i < l.count; ++i) out.Link("element", LoadRecord<uint32_t>(elements + 4 * i), element);
}

// Kind names must match the strings given to Link exactly, since rows are found by comparing them.
// Each size is the part checked before the print function runs, so that function may read that
// many bytes freely and must call Bytes or a text method for anything behind them.
constexpr RecordPrinterRow kRows[] = {
    {"StatementHead", sizeof(StatementHeadRecord), PrintHead},
    {"ExplainReference", sizeof(ExplainReference), PrintExplainReference},
    {"ShowArgument", sizeof(ShowArgument), PrintShowArgument},
    {"CondNode", sizeof(CondNodeRecord), PrintCondNode},
    {"ConditionPredicate", sizeof(ConditionPredicate), PrintPredicate},
    {"ExprNode", sizeof(ExprNodeRecord), PrintExprNode},
    {"Operand", sizeof(OperandRecord), PrintOperand},
    {"StoredValue", kStoredValueSize, PrintStoredValue},
    {"FunctionArgList", sizeof(FunctionArgList), PrintFunctionArgList},
    {"FunctionArgEntry", sizeof(FunctionArgEntry), PrintFunctionArgEntry},
    {"InList", sizeof(InListHead), PrintInList},
};

}  // namespace

// The span points at a constant array with static lifetime, so it stays valid for the whole run.
std::span<const RecordPrinterRow> CommonRecordPrinters() { return kRows; }
// Empty because no record kind in this table is tied to a statement class.
std::span<const FirstRecordRow> CommonFirstRecords() { return {}; }

}  // namespace trelun
