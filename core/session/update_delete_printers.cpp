// Printing of the UPDATE and DELETE records.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/session/statement_printer_records.h"
#include "core/session/statement_records.h"
#include "core/session/update_delete_records.h"

namespace trelun {
namespace {

constexpr uint32_t kPathHeadSize = 4;
constexpr uint32_t kPathStepSize = 8;

// The fields UPDATE and DELETE records begin with alike.
template <typename Record>
void PrintChangeStatementHead(RecordPrinter& out, const Record& r) {
  out.Reserved("reserved0", &r.reserved0, sizeof r.reserved0);
  out.Link("first_table", r.first_table, "TableRef");
  PrintTargetBinding(out, r.reserved8);
  out.Link("next_target", r.next_target, "TargetTableRecord");
  out.Field("ignore", r.ignore);
  out.Reserved("reserved61", r.reserved61, sizeof r.reserved61);
  out.Link("block", r.block, "QueryBlock");
}

void PrintUpdateStatement(RecordPrinter& out, const uint8_t* record) {
  const auto r = LoadRecord<UpdateStatementRecord>(record);
  PrintChangeStatementHead(out, r);
  out.SignedField("assignment_count", r.assignment_count);
  out.Link("first_assignment", r.first_assignment, "AssignmentRecord");
  out.Field("highest_column", r.highest_column);
}

void PrintDeleteStatement(RecordPrinter& out, const uint8_t* record) {
  PrintChangeStatementHead(out, LoadRecord<DeleteStatementRecord>(record));
}

void PrintTargetTable(RecordPrinter& out, const uint8_t* record) {
  const auto r = LoadRecord<TargetTableRecord>(record);
  out.Reserved("reserved0", &r.reserved0, sizeof r.reserved0);
  out.Link("table", r.table, "TableRef");
  PrintTargetBinding(out, r.reserved8);
  out.Link("next", r.next, "TargetTableRecord");
}

void PrintAssignment(RecordPrinter& out, const uint8_t* record) {
  const auto r = LoadRecord<AssignmentRecord>(record);
  out.Field("expression_class", r.expression_class);
  out.Field("json_document", r.json_document);
  out.Field("name_size", r.name_size);
  out.Field("table_number", r.table_number);
  PrintAssignmentBinding(out, record);
  out.Link("name", r.name, r.json_document == kAssignJsonDocument ? "JsonPath" : "Text");
  out.Link("value", r.value, "ExprNode");
  out.Link("next", r.next, "AssignmentRecord");
}

// A step count, then per step: key length, subscript flag, subscript and
// the key's text.
void PrintJsonPath(RecordPrinter& out, const uint8_t* record) {
  const uint8_t count = record[0];
  out.Field("steps", count);
  const uint8_t* steps = nullptr;
  if (!out.Bytes(out.Handle() + kPathHeadSize, count * kPathStepSize, steps)) return;
  for (uint32_t k = 0; k < count; ++k) {
    const uint8_t* step = steps + k * kPathStepSize;
    const int16_t subscript = LoadRecord<int16_t>(step + 2);
    out.Line("step " + std::to_string(k) + ": key_length " + std::to_string(step[0]) + " subscript " +
             (step[1] != 0 ? std::to_string(subscript) : std::string("none")));
    out.Link("key", LoadRecord<uint32_t>(step + 4), "Text");
  }
}

constexpr RecordPrinterRow kRows[] = {
    {"UpdateStatementRecord", sizeof(UpdateStatementRecord), PrintUpdateStatement},
    {"DeleteStatementRecord", sizeof(DeleteStatementRecord), PrintDeleteStatement},
    {"TargetTableRecord", sizeof(TargetTableRecord), PrintTargetTable},
    {"AssignmentRecord", sizeof(AssignmentRecord), PrintAssignment},
    {"JsonPath", kPathHeadSize, PrintJsonPath},
};

constexpr FirstRecordRow kFirsts[] = {
    {static_cast<uint8_t>(StatementClass::kUpdate), "UpdateStatementRecord"},
    {static_cast<uint8_t>(StatementClass::kDelete), "DeleteStatementRecord"},
};

}  // namespace

std::span<const RecordPrinterRow> UpdateDeleteRecordPrinters() { return kRows; }
std::span<const FirstRecordRow> UpdateDeleteFirstRecords() { return kFirsts; }

}  // namespace trelun
