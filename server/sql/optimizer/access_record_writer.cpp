// The chosen chain written into the statement arena as IndexAccessRecords,
// with how far each index covers the table's condition. Text bounds are
// copied into the arena and named there by handle: nothing in a record
// points into the plan's memory, which dies with the plan.
#include <cstring>
#include <utility>

#include "core/common/result_codes.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/front/condition_parser.h"
#include "server/sql/optimizer/plan_steps.h"
#include "server/sql/records/column_reference.h"

namespace trelun {
namespace {

constexpr uint8_t kPredicateOperand = 0;
constexpr uint8_t kNodeOperand = 1;
constexpr int32_t kMaxConditionColumns = 64;

// The columns of the table that the condition reads, once per reference.
struct ConditionColumns {
  uint8_t columns[kMaxConditionColumns] = {};
  int32_t count = 0;
  bool overflow = false;
};

void CollectExpression(const AccessPlanState& plan, uint32_t expression, ConditionColumns& out) {
  const bool walked = ForEachColumnReference(plan.evaluator, expression, [&](uint32_t reference) {
    const uint8_t* record = plan.evaluator.OperandAt(reference);
    if (!IsPlanTableColumn(plan, record)) return true;
    if (out.count == kMaxConditionColumns) {
      out.overflow = true;
      return false;
    }
    out.columns[out.count++] = LoadRecord<ColumnReference>(record).column;
    return true;
  });
  out.overflow = out.overflow || !walked;
}

void CollectCondition(const AccessPlanState& plan, uint32_t node, uint32_t depth, ConditionColumns& out) {
  const uint8_t* place = plan.evaluator.At(node, sizeof(CondNodeRecord));
  if (place == nullptr || depth > kMaxExpressionDepth) {
    out.overflow = true;
    return;
  }
  const auto n = LoadRecord<CondNodeRecord>(place);
  for (const auto& [kind, handle] : {std::pair{n.left_kind, n.left}, std::pair{n.right_kind, n.right}}) {
    if (kind == kNodeOperand && handle != 0) CollectCondition(plan, handle, depth + 1, out);
    if (kind != kPredicateOperand || handle == 0) continue;
    const uint8_t* predicate_place = plan.evaluator.At(handle, sizeof(ConditionPredicate));
    if (predicate_place == nullptr) {
      out.overflow = true;
      continue;
    }
    const auto p = LoadRecord<ConditionPredicate>(predicate_place);
    CollectExpression(plan, p.left, out);
    if (p.right_class != kClassInList) CollectExpression(plan, p.right, out);
    CollectExpression(plan, p.third, out);
  }
}

void MarkCoverage(const AccessPlanState& plan, const ConditionColumns& columns, IndexCandidate& c) {
  if (c.index == nullptr || columns.overflow) {
    c.coverage = 0;
    return;
  }
  c.coverage = 1;
  c.key_gap = 0;
  const int32_t usable = UsableParts(c);
  bool marked[kCandidateKeyParts] = {};
  for (int32_t k = 0; k < columns.count; ++k) {
    bool found = false;
    for (int32_t part = 0; part < kCandidateKeyParts && c.key_columns[part] != 0; ++part) {
      if (c.key_columns[part] != columns.columns[k]) continue;
      found = true;
      if (marked[part] || part >= usable) c.key_gap = 1;
      marked[part] = true;
    }
    if (!found) {
      c.coverage = 0;
      c.key_gap = 0;
      return;
    }
  }
  for (int32_t part = 0; part + 1 < kCandidateKeyParts; ++part) {
    if (!marked[part] && marked[part + 1]) c.key_gap = 1;
  }
  if (c.key_gap != 0) c.coverage = 2;
  (void)plan;
}

// A text bound moves into the arena; its cell keeps the handle.
int32_t PlaceText(CServiceBson& arena, ValueCell& cell) {
  if (!ValueCell::HoldsBuffer(cell.type)) return kOk;
  const char* text = cell.Text();
  uint8_t* place = nullptr;
  uint32_t handle = 0;
  if (AllocRecord(arena, cell.length > 0 ? cell.length : 1, place, handle) != kOk) return kOutOfMemory;
  if (cell.length > 0 && text != nullptr) std::memcpy(place, text, cell.length);
  cell.StoreText(nullptr);
  cell.owner = 0;
  cell.capacity = handle;
  return kOk;
}

int32_t KeyColumnCount(const IndexCandidate& c) {
  int32_t n = 0;
  while (n < kCandidateKeyParts && c.key_columns[n] != 0) ++n;
  return n;
}

int32_t WriteRecord(AccessPlanState& plan, const IndexCandidate& c, uint32_t& handle) {
  const int32_t parts = UsableParts(c);
  const auto room = static_cast<uint32_t>(parts > 0 ? parts : KeyColumnCount(c));
  // The text bounds first: placing them may move the arena.
  KeyRange images[kCandidateKeyParts];
  for (int32_t part = 0; part < parts; ++part) {
    images[part] = *c.parts[part];
    images[part].reserved4[0] = images[part].reserved4[1] = 0;
    if (int32_t code = PlaceText(*plan.arena, images[part].low); code != kOk) return code;
    if (int32_t code = PlaceText(*plan.arena, images[part].high); code != kOk) return code;
  }
  if (parts > 0 && CandidateEmpty(c)) images[0].empty = 1;  // a later part holds no key: neither does the whole
  uint8_t* place = nullptr;
  if (AllocRecord(*plan.arena, IndexAccessRecordSize(room), place, handle) != kOk) return kOutOfMemory;
  IndexAccessRecord record{};
  record.index_id = c.index_id;
  std::memcpy(record.key_columns, c.key_columns, sizeof record.key_columns);
  record.key_type = c.key_type;
  record.order_flag = c.order_flag;
  record.uniqueness = c.uniqueness;
  record.covering = c.covering;
  record.part_count = static_cast<uint8_t>(parts);
  record.coverage = c.coverage;
  record.key_gap = c.key_gap;
  record.scan_flags = c.scan_flags;
  record.estimated_rows = c.own_rows;
  StoreRecord(place, record);
  for (int32_t part = 0; part < parts; ++part) StoreRecord(place + KeyRangeOffset(static_cast<uint32_t>(part)), images[part]);
  return kOk;
}

// The predicates every row the single candidate reads passes.
int32_t AddConsumed(AccessPlanState& plan, const IndexCandidate& c) {
  const int32_t parts = UsableParts(c);
  for (int32_t part = 0; part < parts; ++part) {
    for (const uint32_t predicate : {c.low_predicates[part], c.high_predicates[part]}) {
      if (predicate != 0) {
        if (int32_t code = plan.consumed.Add(predicate); code != kOk) return code;
      }
    }
  }
  return kOk;
}

}  // namespace

int32_t WriteAccessRecords(AccessPlanState& plan, IndexCandidate* chain) {
  if (chain == nullptr || chain->chain_rows == INT64_MAX) return kOk;
  if (chain->parts[0] != nullptr) {
    ConditionColumns columns;
    if (plan.condition != 0) CollectCondition(plan, plan.condition, 0, columns);
    for (IndexCandidate* c = chain; c != nullptr; c = c->next) MarkCoverage(plan, columns, *c);
  }
  uint32_t previous = 0;
  for (IndexCandidate* c = chain; c != nullptr; c = c->next) {
    uint32_t handle = 0;
    if (int32_t code = WriteRecord(plan, *c, handle); code != kOk) return code;
    if (previous == 0) {
      plan.result = handle;
    } else {
      uint8_t* place = plan.evaluator.At(previous, sizeof(IndexAccessRecord));
      if (place == nullptr) return kInvalidExpression;
      std::memcpy(place + offsetof(IndexAccessRecord, next), &handle, sizeof handle);
    }
    previous = handle;
  }
  plan.estimated_rows = static_cast<double>(chain->chain_rows);
  plan.estimated_cost = static_cast<double>(chain->cost);
  if (chain->next == nullptr) {
    if (int32_t code = AddConsumed(plan, *chain); code != kOk) return code;
  }
  for (uint32_t record = plan.result; record != 0;) {
    if (int32_t code = SetAggregateHints(plan, record); code != kOk) return code;
    const uint8_t* place = plan.evaluator.At(record, sizeof(IndexAccessRecord));
    if (place == nullptr) break;
    record = LoadRecord<IndexAccessRecord>(place).next;
  }
  return kOk;
}

}  // namespace trelun
