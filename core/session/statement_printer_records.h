#pragma once
// The printer tables of the statement-document printer, one per family of
// records, each defined in its family's own file. A family adds its
// printing by declaring its two tables here and appending them to the
// lists in statement_printer_tables.cpp.
#include <span>

#include "core/session/statement_printer.h"

namespace trelun {

// The statement head and the records every statement shares: the text,
// EXPLAIN's reference, conditions, expressions and operands.
std::span<const RecordPrinterRow> CommonRecordPrinters();
std::span<const FirstRecordRow> CommonFirstRecords();

// Queries: blocks, clauses, select items, set operations, WITH, ordering,
// CONNECT BY, MATCH, FROM lists and the statement's table slots.
std::span<const RecordPrinterRow> QueryRecordPrinters();
std::span<const FirstRecordRow> QueryFirstRecords();

// Savepoints, USE, database options, data files, SET and ALTER SYSTEM.
std::span<const RecordPrinterRow> SessionStatementPrinters();
std::span<const FirstRecordRow> SessionStatementFirstRecords();

// INSERT and REPLACE: row records, value cells and the REPLACE list.
std::span<const RecordPrinterRow> InsertRecordPrinters();
std::span<const FirstRecordRow> InsertFirstRecords();

// UPDATE and DELETE: statement records, targets, assignments, JSON paths.
std::span<const RecordPrinterRow> UpdateDeleteRecordPrinters();
std::span<const FirstRecordRow> UpdateDeleteFirstRecords();

// The binder's own records: the read-table list, index-maintenance
// records and the column references of SET values.
std::span<const RecordPrinterRow> BinderRecordPrinters();
std::span<const FirstRecordRow> BinderFirstRecords();
// The binder's bytes of an assignment (BoundAssignment) at `record`:
// printed only where the binder wrote them.
void PrintAssignmentBinding(RecordPrinter& out, const uint8_t* record);
// The binder's bytes 8-55 of a write target record (BoundTargetHead):
// the index list once bound, the rest as reserved bytes.
void PrintTargetBinding(RecordPrinter& out, const uint8_t* reserved8);

// Every table of the build, in the order of statement_printer_tables.cpp.
std::span<const RecordPrinterRow> AllRecordPrinters();
std::span<const FirstRecordRow> AllFirstRecords();

}  // namespace trelun
