// Printers of the records only the binder writes: the read-table list of
// a bound query (reached from the execution context, not from the head),
// the index lists of write targets, the column references of SET values,
// and the binder's bytes inside the parser's assignment and target records.
#include <string>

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

void PrintIndexMaintenance(RecordPrinter& out, const uint8_t* record) {
  const auto r = LoadRecord<IndexMaintenanceRecord>(record);
  out.SignedField("index_id", r.index_id);
  out.Reserved("reserved4", r.reserved4, sizeof r.reserved4);
  out.Field("key_type", r.key_type);
  out.Field("method", r.method);
  out.Field("key_kind", r.key_kind);
  out.Reserved("reserved15", &r.reserved15, sizeof r.reserved15);
  out.Link("next", r.next, "IndexMaintenanceRecord");
}

void PrintSetColumnReferences(RecordPrinter& out, const uint8_t* record) {
  const auto r = LoadRecord<SetColumnReferences>(record);
  out.Field("count", r.count);
  const uint8_t* handles = nullptr;
  if (r.count > 255 || !out.Bytes(r.references, r.count * uint32_t{sizeof(uint32_t)}, handles)) return;
  for (uint32_t k = 0; k < r.count; ++k) {
    out.Link("reference " + std::to_string(k), LoadRecord<uint32_t>(handles + k * sizeof(uint32_t)),
             "Operand");
  }
}

constexpr RecordPrinterRow kRows[] = {
    {"ReadTableEntry", sizeof(ReadTableEntry), PrintReadTableEntry},
    {"IndexMaintenanceRecord", sizeof(IndexMaintenanceRecord), PrintIndexMaintenance},
    {"SetColumnReferences", sizeof(SetColumnReferences), PrintSetColumnReferences},
};

}  // namespace

void PrintAssignmentBinding(RecordPrinter& out, const uint8_t* record) {
  const auto b = LoadRecord<BoundAssignment>(record);
  if (b.position != 0) out.Field("position", b.position);
  if (b.column != 0) out.Field("column", b.column);
  if (b.object_kind != 0) out.Field("object_kind", b.object_kind);
  out.Reserved("reserved6", &b.reserved6, sizeof b.reserved6);
  if (b.column_references != 0) out.Link("column_references", b.column_references, "SetColumnReferences");
  if (b.object_id != 0) out.SignedField("object_id", b.object_id);
}

void PrintTargetBinding(RecordPrinter& out, const uint8_t* reserved8) {
  const auto index_list = LoadRecord<uint32_t>(reserved8);
  if (index_list != 0) out.Link("index_list", index_list, "IndexMaintenanceRecord");
  out.Reserved("reserved12", reserved8 + sizeof index_list, 48 - sizeof index_list);
}

std::span<const RecordPrinterRow> BinderRecordPrinters() { return kRows; }
std::span<const FirstRecordRow> BinderFirstRecords() { return {}; }

}  // namespace trelun
