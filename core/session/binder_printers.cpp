// Printers of the records only the binder writes: the read-table list of
// Printers of the records only the binder writes: the read-table list of
// a bound query (reached from the execution context, not from the head),
// the index accesses its access plans choose (reached from the plan's
// table entries), the plan of a query block (plan head, position map,
// plan steps), the index lists of write targets, the column references of
// SET values, and the binder's bytes inside the parser's assignment and
// target records.
#include <cstddef>
#include <string>

#include "core/session/access_records.h"
#include "core/session/binder_records.h"
#include "core/session/plan_records.h"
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

// The position map is printed with its head: its length is the head's.
void PrintJoinPlanHead(RecordPrinter& out, const uint8_t* record) {
  const auto h = LoadRecord<JoinPlanHead>(record);
  out.Field("map_length", h.map_length);
  out.Field("position_map", h.position_map);
  const uint8_t* map = nullptr;
  if (h.position_map != 0 && h.map_length != 0 && out.Bytes(h.position_map, h.map_length, map)) {
    std::string positions = "positions:";
    for (uint32_t table = 1; table < h.map_length; ++table) {
      if (map[table] != 0) positions += " " + std::to_string(table) + "->" + std::to_string(map[table]);
    }
    out.Line(positions);
  }
  out.Link("first_step", h.first_step, "PlanStep");
}

void PrintTableStep(RecordPrinter& out, const uint8_t* record) {
  const auto t = LoadRecord<PlanTableRecord>(record);
  out.SignedField("object_id", t.object_id);
  out.Field("table_kind", t.table_kind);
  out.Field("table_number", t.table_number);
  out.Field("access_kind", t.access_kind);
  out.Reserved("reserved7", &t.reserved7, 1);
  out.Field("access", t.access);
  out.Field("own_condition", t.own_condition);
  // Written trees with a nest only: other plans print as before.
  if (t.nest_steps != 0 || t.nest_condition != 0) {
    out.Field("nest_condition", t.nest_condition);
    out.Field("nest_steps", t.nest_steps);
  }
  out.Field("join_condition", t.join_condition);
  out.Reserved("reserved28", &t.reserved28, 4);
  out.Field("form", t.form);
  out.Field("query_level", t.query_level);
  out.Field("position", t.position);
  out.Field("join_type_in", t.join_type_in);
  out.Field("join_type_out", t.join_type_out);
  out.Field("driver_kind", t.driver_kind);
  out.Field("join_follows", t.join_follows);
  out.Field("join_method", t.join_method);
  out.Field("join_key", t.join_key);
  out.Reserved("reserved45", t.reserved45, sizeof t.reserved45);
  out.Link("next", t.next, "PlanStep");
}

void PrintJoinStep(RecordPrinter& out, const uint8_t* record) {
  const auto j = LoadRecord<PlanJoinStep>(record);
  out.Field("outer_mask", j.outer_mask);
  out.Field("inner_mask", j.inner_mask);
  out.Field("join_condition", j.join_condition);
  out.Reserved("reserved28", &j.reserved28, 4);
  out.Field("form", j.form);
  out.Field("query_level", j.query_level);
  out.Reserved("reserved34", j.reserved34, sizeof j.reserved34);
  out.Field("join_type", j.join_type);
  out.Reserved("reserved37", &j.reserved37, 1);
  out.Field("join_follows", j.join_follows);
  out.Reserved("reserved39", j.reserved39, sizeof j.reserved39);
  out.Link("outer_first", j.outer_first, "PlanStep");
  out.Link("inner_first", j.inner_first, "PlanStep");
}

// Both forms of a plan record share byte 32, which tells them apart.
void PrintPlanStep(RecordPrinter& out, const uint8_t* record) {
  const uint8_t form = record[offsetof(PlanTableRecord, form)];
  if (form == kPlanStepJoin) {
    PrintJoinStep(out, record);
  } else {
    PrintTableStep(out, record);
  }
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
    {"IndexAccessRecord", sizeof(IndexAccessRecord), PrintIndexAccessRecord},
    {"JoinPlanHead", sizeof(JoinPlanHead), PrintJoinPlanHead},
    {"PlanStep", sizeof(PlanTableRecord), PrintPlanStep},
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
