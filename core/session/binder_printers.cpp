// Printers of the records only the binder writes: the read-table list of
// a bound query (reached from the execution context, not from the head)
// and the plan of a query block (plan head, position map, plan steps).
#include <cstddef>
#include <string>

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
  out.Reserved("reserved20", &t.reserved20, 4);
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
  out.Reserved("reserved44", t.reserved44, sizeof t.reserved44);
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

constexpr RecordPrinterRow kRows[] = {
    {"ReadTableEntry", sizeof(ReadTableEntry), PrintReadTableEntry},
    {"JoinPlanHead", sizeof(JoinPlanHead), PrintJoinPlanHead},
    {"PlanStep", sizeof(PlanTableRecord), PrintPlanStep},
};

}  // namespace

std::span<const RecordPrinterRow> BinderRecordPrinters() { return kRows; }
std::span<const FirstRecordRow> BinderFirstRecords() { return {}; }

}  // namespace trelun
