#pragma once
// The records the join planner leaves in a statement document for the query
// drivers: the plan steps of a query block (one per table in join order,
// or a join step where a join cannot be one more table of a chain), the
// plan head a planned block names, and the map from table number to join
// position. Part of the document's wire format: packed, every offset fixed.
#include <cstddef>
#include <cstdint>

#include "core/session/query_records.h"
#include "core/session/statement_records.h"

namespace trelun {

#pragma pack(push, 1)

// How a table of a plan is reached.
inline constexpr uint8_t kAccessIndex = 1;        // through the key ranges the step names
inline constexpr uint8_t kAccessGraphSource = 2;  // source table of a graph traversal
inline constexpr uint8_t kAccessSystemView = 3;
inline constexpr uint8_t kAccessView = 4;         // an expanded view: the step names its query block
inline constexpr uint8_t kAccessHierarchy = 5;    // START WITH / CONNECT BY: the step names that record
inline constexpr uint8_t kAccessFullScan = 6;
inline constexpr uint8_t kAccessCommonTable = 8;  // a WITH reference

// How a further table is joined to the tables before it.
inline constexpr uint8_t kJoinMethodEqualityKey = 1;  // a unique key bound whole by equalities
inline constexpr uint8_t kJoinMethodKeyRange = 2;     // key ranges bound by the outer row
inline constexpr uint8_t kJoinMethodHash = 3;         // build the inner side once, probe per outer row
inline constexpr uint8_t kJoinMethodNestedLoop = 4;   // read the inner side per outer row

// Driver kind of a joined step: which driver runs it.
inline constexpr uint8_t kDriverFirst = 0;   // the first step of a chain
inline constexpr uint8_t kDriverNested = 1;  // nested loop, with or without a key
inline constexpr uint8_t kDriverHash = 3;

// Byte 32 of every plan record: which of the two forms it has.
inline constexpr uint8_t kPlanStepTable = 1;
inline constexpr uint8_t kPlanStepJoin = 2;

// A table step: one table of a chain, in join order. The join fields
// (type in, method, key) describe how this table joins the steps before it.
struct PlanTableRecord {
  int32_t object_id;        // catalogue object of the table
  uint8_t table_kind;       // the TableRef's kind
  uint8_t table_number;
  uint8_t access_kind;      // kAccess*
  uint8_t reserved7;
  uint32_t access;          // first KeyRange (index), hierarchy record, or view query block
  uint32_t next;            // next table step of the chain, 0 at its end
  uint32_t own_condition;   // the table's first own condition, 0 none
  // The ON condition of the outer join whose NULL-supplying side is the
  // nest of `nest_steps` table steps this one opens (itself and the steps
  // after it): written trees only, 0 none.
  uint32_t nest_condition;
  uint32_t join_condition;  // condition of the written join that reaches this step, 0 searched
  uint32_t reserved28;
  uint8_t form;             // kPlanStepTable
  uint8_t query_level;
  uint8_t position;         // 1-based place in the join order
  uint8_t join_type_in;     // kJoin* of the join reaching this step; LEFT written as RIGHT (outer side first)
  uint8_t join_type_out;    // kJoin* of the join following this step
  uint8_t driver_kind;      // kDriver*
  uint8_t join_follows;     // 1 when a join follows this step
  uint8_t join_method;      // kJoinMethod* of the join reaching this step
  uint32_t join_key;        // first KeyRange, or hash-join key group, of that join
  uint8_t nest_steps;        // steps of the nest this step opens, 0 none
  uint8_t reserved45[11];
};
static_assert(sizeof(PlanTableRecord) == 56);
static_assert(offsetof(PlanTableRecord, table_kind) == 4);
static_assert(offsetof(PlanTableRecord, table_number) == 5);
static_assert(offsetof(PlanTableRecord, access_kind) == 6);
static_assert(offsetof(PlanTableRecord, reserved7) == 7);
static_assert(offsetof(PlanTableRecord, access) == 8);
static_assert(offsetof(PlanTableRecord, next) == 12);
static_assert(offsetof(PlanTableRecord, own_condition) == 16);
static_assert(offsetof(PlanTableRecord, nest_condition) == 20);
static_assert(offsetof(PlanTableRecord, join_condition) == 24);
static_assert(offsetof(PlanTableRecord, reserved28) == 28);
static_assert(offsetof(PlanTableRecord, form) == 32);
static_assert(offsetof(PlanTableRecord, query_level) == 33);
static_assert(offsetof(PlanTableRecord, position) == 34);
static_assert(offsetof(PlanTableRecord, join_type_in) == 35);
static_assert(offsetof(PlanTableRecord, join_type_out) == 36);
static_assert(offsetof(PlanTableRecord, driver_kind) == 37);
static_assert(offsetof(PlanTableRecord, join_follows) == 38);
static_assert(offsetof(PlanTableRecord, join_method) == 39);
static_assert(offsetof(PlanTableRecord, join_key) == 40);
static_assert(offsetof(PlanTableRecord, nest_steps) == 44);

// The key records a nested loop reaches table step `step` by, bound by the
// outer row per row: its join key where the join goes by key, else 0.
inline uint32_t JoinKeyRecordsOf(const PlanTableRecord& step) {
  const bool by_key = step.join_method == kJoinMethodEqualityKey || step.join_method == kJoinMethodKeyRange;
  return step.driver_kind == kDriverNested && by_key ? step.join_key : 0;
}

// A join step: a join of two inputs that each start with their own plan
// record (a chain of table steps or another join step). Written where the
// inner side is not one table, or for a FULL join, which no chain runs.
struct PlanJoinStep {
  uint32_t outer_first;     // first plan record of the outer input
  uint32_t inner_first;     // first plan record of the inner input
  uint64_t outer_mask;      // tables of the outer input (bit n-1 for table n)
  uint64_t inner_mask;
  uint32_t join_condition;  // the written join's condition, 0 none
  uint32_t reserved28;
  uint8_t form;             // kPlanStepJoin
  uint8_t query_level;
  uint8_t reserved34[2];
  uint8_t join_type;        // kJoin*
  uint8_t reserved37;
  uint8_t join_follows;     // always 1
  uint8_t reserved39[17];
};
static_assert(sizeof(PlanJoinStep) == sizeof(PlanTableRecord));
static_assert(offsetof(PlanJoinStep, inner_first) == 4);
static_assert(offsetof(PlanJoinStep, outer_mask) == 8);
static_assert(offsetof(PlanJoinStep, inner_mask) == 16);
static_assert(offsetof(PlanJoinStep, join_condition) == 24);
static_assert(offsetof(PlanJoinStep, reserved28) == 28);
static_assert(offsetof(PlanJoinStep, form) == offsetof(PlanTableRecord, form));
static_assert(offsetof(PlanJoinStep, query_level) == offsetof(PlanTableRecord, query_level));
static_assert(offsetof(PlanJoinStep, reserved34) == 34);
static_assert(offsetof(PlanJoinStep, join_type) == 36);
static_assert(offsetof(PlanJoinStep, reserved37) == 37);
static_assert(offsetof(PlanJoinStep, join_follows) == 38);
static_assert(offsetof(PlanJoinStep, reserved39) == 39);

// The plan of a query block, named by the block's join_root once planned.
struct JoinPlanHead {
  uint32_t map_length;    // bytes of the position map: highest table number + 1
  uint32_t position_map;  // JoinPositionMap
  uint32_t first_step;    // first plan record
};
static_assert(sizeof(JoinPlanHead) == 12);
static_assert(offsetof(JoinPlanHead, position_map) == 4);
static_assert(offsetof(JoinPlanHead, first_step) == 8);

#pragma pack(pop)

// The JoinPositionMap is map_length bytes, indexed by table number: the
// table's 1-based join position, 0 for a table not in the plan.
inline constexpr uint32_t kPositionMapEntry = 1;

// A planned query block: byte 8 holds kBlockPlanned and join_root (byte
// 48) names its JoinPlanHead instead of the written join tree.
inline constexpr uint8_t kBlockPlanned = 1;
static_assert(offsetof(QueryBlock, reserved8) == 8);
static_assert(offsetof(QueryBlock, join_root) == 48);
inline bool IsPlanned(const QueryBlock& block) { return block.reserved8 == kBlockPlanned; }
inline uint32_t PlanHeadOf(const QueryBlock& block) { return IsPlanned(block) ? block.join_root : 0; }
inline void MarkPlanned(QueryBlock& block, uint32_t plan_head) {
  block.join_root = plan_head;
  block.reserved8 = kBlockPlanned;
}

// Byte 6 of a predicate the planner derived: its 1-based derived number
// (0 for every predicate the statement wrote).
static_assert(offsetof(ConditionPredicate, reserved6) == 6);
inline uint8_t DerivedNumber(const ConditionPredicate& predicate) { return predicate.reserved6; }
inline void SetDerivedNumber(ConditionPredicate& predicate, uint8_t number) { predicate.reserved6 = number; }

// Kind of a condition-node link whose derived predicate the plan does not
// use: the link is cut (handle 0) and every walk skips it.
inline constexpr uint8_t kCondLinkUnlinked = 3;

}  // namespace trelun
