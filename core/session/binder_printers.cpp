// Printers of the records only the binder writes: the read-table list of
// a bound query (reached from the execution context, not from the head),
// and the index accesses its access plans choose (reached from the plan's
// table entries).
#include <string>

#include "core/session/access_records.h"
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

// One bound: a text names its bytes in the document by handle.
void PrintBoundCell(RecordPrinter& out, std::string_view name, const ValueCell& cell) {
  const std::string prefix(name);
  out.Field(prefix + ".type", static_cast<uint8_t>(cell.type));
  if (ValueCell::HoldsBuffer(cell.type)) {
    out.TextAt(prefix + ".text", KeyRangeTextHandle(cell), cell.length);
  } else if (cell.type == ValueType::Int) {
    out.SignedField(prefix + ".int", cell.Int());
  } else if (cell.type == ValueType::Bigint) {
    out.SignedField(prefix + ".bigint", cell.Bigint());
  }
}

void PrintKeyRange(RecordPrinter& out, uint32_t part, const KeyRange& range) {
  const std::string prefix = "part" + std::to_string(part);
  out.Field(prefix + ".column", range.column);
  out.Field(prefix + ".code", range.code);
  out.Field(prefix + ".value_type", range.value_type);
  out.Field(prefix + ".empty", range.empty);
  out.Reserved(prefix + ".reserved4", range.reserved4, sizeof range.reserved4);
  out.Field(prefix + ".low_class", range.low_class);
  out.Field(prefix + ".high_class", range.high_class);
  out.Field(prefix + ".low_expression", range.low_expression);
  out.Field(prefix + ".high_expression", range.high_expression);
  PrintBoundCell(out, prefix + ".low", range.low);
  PrintBoundCell(out, prefix + ".high", range.high);
}

void PrintIndexAccessRecord(RecordPrinter& out, const uint8_t* record) {
  const auto r = LoadRecord<IndexAccessRecord>(record);
  out.SignedField("index_id", r.index_id);
  for (uint32_t k = 0; k < sizeof r.key_columns; ++k) {
    if (r.key_columns[k] != 0) out.Field("key_column" + std::to_string(k), r.key_columns[k]);
  }
  out.Field("key_type", r.key_type);
  out.Field("order_flag", r.order_flag);
  out.Field("uniqueness", r.uniqueness);
  out.Field("covering", r.covering);
  out.Field("part_count", r.part_count);
  out.Field("coverage", r.coverage);
  out.Field("key_gap", r.key_gap);
  out.Field("scan_flags", r.scan_flags);
  out.SignedField("estimated_rows", r.estimated_rows);
  const uint8_t* parts = nullptr;
  if (r.part_count > 0 &&
      out.Bytes(out.Handle() + KeyRangeOffset(0), IndexAccessRecordSize(r.part_count) - KeyRangeOffset(0), parts)) {
    for (uint32_t k = 0; k < r.part_count; ++k) PrintKeyRange(out, k, LoadRecord<KeyRange>(parts + sizeof(KeyRange) * k));
  }
  out.Link("next", r.next, "IndexAccessRecord");
}

constexpr RecordPrinterRow kRows[] = {
    {"ReadTableEntry", sizeof(ReadTableEntry), PrintReadTableEntry},
    {"IndexAccessRecord", sizeof(IndexAccessRecord), PrintIndexAccessRecord},
};

}  // namespace

std::span<const RecordPrinterRow> BinderRecordPrinters() { return kRows; }
std::span<const FirstRecordRow> BinderFirstRecords() { return {}; }

}  // namespace trelun
