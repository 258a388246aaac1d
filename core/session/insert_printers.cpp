// Printing of the INSERT and REPLACE records. The head's first record of an
// INSERT is the first of its row records; their number is in the head.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/session/insert_records.h"
#include "core/session/statement_printer_records.h"
#include "core/session/statement_records.h"

namespace trelun {
namespace {

// Links each row record; a count that reaches past the document stops at
// the first row outside it (noted as refused).
void LinkRows(RecordPrinter& out, uint32_t first, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t row = uint64_t{first} + uint64_t{i} * sizeof(InsertRecord);
    const uint8_t* bytes = nullptr;
    if (row > UINT32_MAX || !out.Bytes(static_cast<uint32_t>(row), sizeof(InsertRecord), bytes)) return;
    out.Link("row " + std::to_string(i), static_cast<uint32_t>(row), "InsertRecord");
  }
}

// The row records of an INSERT, counted by the head (0 counts as 1).
void PrintInsertRows(RecordPrinter& out, const uint8_t*) {
  const uint8_t* head = nullptr;
  if (!out.Bytes(0, sizeof(StatementHeadRecord), head)) return;
  const uint32_t count = LoadRecord<StatementHeadRecord>(head).flush_target_or_records;
  out.Field("rows", count);
  LinkRows(out, out.Handle(), count == 0 ? 1 : count);
}

void PrintReplaceRecordList(RecordPrinter& out, const uint8_t* record) {
  const auto r = LoadRecord<ReplaceRecordList>(record);
  out.Field("record_count", r.record_count);
  LinkRows(out, r.first_record, r.record_count);
  out.Reserved("reserved8", r.reserved8, sizeof r.reserved8);
}

void PrintInsertRecord(RecordPrinter& out, const uint8_t* record) {
  const auto r = LoadRecord<InsertRecord>(record);
  out.Reserved("reserved0", &r.reserved0, sizeof r.reserved0);
  out.Link("target", r.target, "TableRef");
  PrintTargetBinding(out, r.reserved8);
  out.Reserved("reserved56", r.reserved8 + 48, sizeof r.reserved8 - 48);
  out.Field("cell_count", r.cell_count);
  out.Link("first_cell", r.first_cell, r.query_source != 0 ? "InsertQueryCell" : "InsertValueCell");
  out.Link("first_duplicate_update", r.first_duplicate_update, "InsertValueCell");
  out.Field("positional", r.positional);
  out.Field("query_source", r.query_source);
  out.Field("modifiers", r.modifiers);
  out.Reserved("reserved75", &r.reserved75, sizeof r.reserved75);
  out.Link("source_block", r.source_block, "QueryBlock");
  out.Link("start_condition", r.start_condition, "BlockClauses");
  out.Link("end_condition", r.end_condition, "BlockClauses");
  out.Reserved("reserved88", r.reserved88, sizeof r.reserved88);
}

// The cells of a row take expressions; those of a query source all take
// the query's first block.
void PrintCell(RecordPrinter& out, const uint8_t* record, bool query) {
  const auto r = LoadRecord<InsertValueCell>(record);
  const std::string_view kind = query ? "InsertQueryCell" : "InsertValueCell";
  out.Field("expression_class", r.expression_class);
  out.Field("column_number", r.column_number);
  out.Field("name_size", r.name_size);
  PrintAssignmentBinding(out, record);
  out.Link("name", r.name, "Text");
  out.Link("value", r.value, query ? "QueryBlock" : "ExprNode");
  out.Link("next", r.next, kind);
}
void PrintInsertValueCell(RecordPrinter& out, const uint8_t* record) { PrintCell(out, record, false); }
void PrintInsertQueryCell(RecordPrinter& out, const uint8_t* record) { PrintCell(out, record, true); }

constexpr RecordPrinterRow kRows[] = {
    {"InsertRows", sizeof(InsertRecord), PrintInsertRows},
    {"InsertRecord", sizeof(InsertRecord), PrintInsertRecord},
    {"InsertValueCell", sizeof(InsertValueCell), PrintInsertValueCell},
    {"InsertQueryCell", sizeof(InsertValueCell), PrintInsertQueryCell},
    {"ReplaceRecordList", sizeof(ReplaceRecordList), PrintReplaceRecordList},
};

constexpr FirstRecordRow kFirsts[] = {
    {static_cast<uint8_t>(StatementClass::kInsert), "InsertRows"},
    {static_cast<uint8_t>(StatementClass::kReplace), "ReplaceRecordList"},
};

}  // namespace

std::span<const RecordPrinterRow> InsertRecordPrinters() { return kRows; }
std::span<const FirstRecordRow> InsertFirstRecords() { return kFirsts; }

}  // namespace trelun
