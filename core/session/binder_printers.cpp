// Printers of the records only the binder writes: the read-table list of
// a bound query (reached from the execution context, not from the head).
#include "core/session/binder_records.h"
#include "core/session/statement_printer_records.h"
#include "core/session/statement_records.h"

namespace trelun {
namespace {

void PrintReadTableEntry(RecordPrinter& out, const uint8_t* record) {
  const auto e = LoadRecord<ReadTableEntry>(record);
  out.SignedField("object_id", e.object_id);
  out.Field("object_kind", e.object_kind);
  out.Reserved("reserved5", e.reserved5, sizeof e.reserved5);
  out.Link("next", e.next, "ReadTableEntry");
}

constexpr RecordPrinterRow kRows[] = {
    {"ReadTableEntry", sizeof(ReadTableEntry), PrintReadTableEntry},
};

}  // namespace

std::span<const RecordPrinterRow> BinderRecordPrinters() { return kRows; }
std::span<const FirstRecordRow> BinderFirstRecords() { return {}; }

}  // namespace trelun
