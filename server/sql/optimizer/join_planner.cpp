#include "server/sql/optimizer/join_planner.h"

#include <algorithm>

#include "core/common/result_codes.h"
#include "core/session/access_records.h"
#include "core/session/binder_records.h"
#include "core/session/plan_records.h"
#include "core/session/query_records.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/front/table_slots.h"
#include "server/sql/optimizer/build_statistics.h"
#include "server/sql/optimizer/column_heuristics.h"
#include "server/sql/optimizer/outer_join_simplification.h"
#include "server/sql/optimizer/predicate_positions.h"
#include "server/sql/optimizer/selectivity_estimator.h"

namespace trelun {
namespace {

// Object kinds that decide the statistics mode.
constexpr uint8_t kSystemObjectKind = 0;
constexpr uint8_t kViewObjectKind = 6;
// Rows and costs of the accesses whose sizes nothing tells.
constexpr double kViewRows = 10000;
constexpr double kSmallAccessRows = 100;
constexpr double kOneRow = 1;

}  // namespace

CJoinPlanner::CJoinPlanner(PlanDocument& document, const PlannerServices& services)
    : document_(document), services_(services) {}

PlanNode* CJoinPlanner::NewNode() { return &nodes_.emplace_back(); }

const ObjectInfo* CJoinPlanner::TableObject(uint8_t table_number) const {
  if (services_.slot_objects == nullptr || table_number == 0 || table_number >= services_.slot_count) return nullptr;
  return services_.slot_objects[table_number];
}

const ObjectInfo* CJoinPlanner::TableObjectOf(const void* planner, uint8_t table_number) {
  return static_cast<const CJoinPlanner*>(planner)->TableObject(table_number);
}

int32_t CJoinPlanner::Init(uint32_t block) {
  QueryBlock b{};
  if (!document_.Load(block, b)) return kBadArgument;
  block_ = block;
  join_root_ = b.join_root;
  BlockClauses clauses{};
  if (b.clauses != 0 && document_.Load(b.clauses, clauses)) {
    where_ = clauses.where;
    outer_merge_ = clauses.outer_merge;
    match_table_ = clauses.match_table;
    ConnectByRecord hierarchy{};
    if (clauses.connect_by != 0 && document_.Load(clauses.connect_by, hierarchy)) {
      hierarchy_ = clauses.connect_by;
      hierarchy_table_ = hierarchy.child_table;
    }
  }
  uint32_t item = b.first_table_ref;
  while (item != 0) {
    if (tables_.size() >= kMaxPlanTables) return kNoExecutionPlan;
    BoundTableRef ref{};
    TableRef parsed{};
    if (!document_.Load(item, ref) || !document_.Load(item, parsed) || TableBit(ref.table_number) == 0) {
      return kBadArgument;
    }
    for (const FromTable& seen : tables_) {
      if (seen.number == ref.table_number) return kBadArgument;
    }
    const ObjectInfo* object = TableObject(ref.table_number);
    tables_.push_back({item, ref.table_number, ref.kind, ref.derived, ref.object_id, parsed.name, object});
    highest_table_ = std::max(highest_table_, ref.table_number);
    // Statistics mode needs statistics of every table; views count as having them.
    if (object == nullptr || object->m_nObjectType == kSystemObjectKind ||
        (object->m_nObjectType != kViewObjectKind && LoadTableStatistics(*object) == nullptr)) {
      statistics_ = false;
    }
    item = ref.next;
  }
  if (tables_.empty()) return kOk;
  return document_.Append(uint32_t{highest_table_} + 1, position_map_);
}

int32_t CJoinPlanner::Plan() {
  if (tables_.empty()) return kNoExecutionPlan;
  if (join_root_ != 0) {
    bool fixed = false;
    if (int32_t rc = PlanWrittenTree(fixed); rc != kOk || fixed) return rc;
  }
  return SearchJoinOrder();
}

int32_t CJoinPlanner::MakeLeaf(const FromTable& table, PlanNode*& leaf) {
  leaf = NewNode();
  leaf->kind = kPlanLeaf;
  leaf->mask = TableBit(table.number);
  leaf->object_id = table.object_id;
  leaf->table_kind = table.kind;
  leaf->table_number = table.number;
  leaf->derived = table.derived;
  leaf->object = table.object;
  if (table.kind == kTableRefDerived && table.derived != 0) leaf->access = table.name;
  return EstimateTableAccess(*leaf);
}

int32_t CJoinPlanner::EstimateTableAccess(PlanNode& leaf) {
  auto fixed = [&](uint8_t kind, double rows) {
    leaf.access_kind = kind;
    leaf.rows = rows;
    leaf.cost = rows;
    return kOk;
  };
  if (leaf.table_kind == kTableRefDerived) {
    return leaf.derived != 0 ? fixed(kAccessView, kViewRows) : fixed(kAccessSystemView, kSmallAccessRows);
  }
  if (leaf.table_kind == kTableRefWith) return fixed(kAccessCommonTable, kSmallAccessRows);
  if (leaf.object == nullptr) return kNullArgument;
  if (leaf.table_kind == 0 || leaf.object->m_nObjectType == kSystemObjectKind) {
    return fixed(kAccessSystemView, kSmallAccessRows);
  }
  if (match_table_ != 0 && match_table_ == leaf.table_number) return fixed(kAccessGraphSource, kOneRow);
  if (hierarchy_table_ != 0 && hierarchy_table_ == leaf.table_number) {
    leaf.access = hierarchy_;
    return fixed(kAccessHierarchy, kOneRow);
  }
  const TableCostFacts facts = CostFactsOf(leaf.object);
  PlanAccessAnswer key;
  if (int32_t rc = AskAccess(PlanAccessMode::kAlone, leaf, 0, LeafAccessCondition(), key); rc != kOk) return rc;
  double share = 1;
  if (int32_t rc = Selectivity(leaf, 0, &key.consumed, share); rc != kOk) return rc;
  if (key.first_record != 0) {
    IndexAccessRecord record{};
    const bool read = document_.Load(key.first_record, record);
    const bool random = !(read && record.covering == 1 && record.coverage == 1);
    leaf.access_kind = kAccessIndex;
    leaf.access = key.first_record;
    leaf.consumed_first = static_cast<uint32_t>(consumed_.size());
    leaf.consumed_count = static_cast<uint32_t>(key.consumed.size());
    consumed_.insert(consumed_.end(), key.consumed.begin(), key.consumed.end());
    leaf.rows = std::max(1.0, key.rows * share);
    leaf.cost = IndexAccessCost(facts, facts.rows, key.rows, 0, random, statistics_);
    return kOk;
  }
  leaf.access_kind = kAccessFullScan;
  leaf.rows = std::max(2.0, share * facts.rows);
  leaf.cost = ScanCost(facts, facts.rows, statistics_);
  return kOk;
}

int32_t CJoinPlanner::Selectivity(const PlanNode& leaf, uint64_t bound, const std::vector<uint32_t>* consumed,
                                  double& share) {
  SelectivityQuestion question;
  question.where = where_;
  question.table_number = leaf.table_number;
  question.table = leaf.object;
  question.bound = bound;
  question.consumed = consumed;
  question.table_of = &CJoinPlanner::TableObjectOf;
  question.owner = this;
  question.reaches = &reaches_;
  CSelectivityEstimator estimator(document_);
  return estimator.Estimate(question, share);
}

// A kept outer join's condition decides which rows match, never which
// rows of a table are read: ON t1.c < 6 of t1 LEFT JOIN t2 must not keep
// the other rows of t1 from the answer.
uint32_t CJoinPlanner::LeafAccessCondition() const {
  if (null_supplying_sides_ != 0) return 0;
  if (!fixed_ || where_ == 0 || outer_merge_ == kOuterMergeNone) return where_;
  CondNodeRecord top{};
  if (outer_merge_ != kOuterMergeAndedWithTree || !document_.Load(where_, top)) return 0;
  return top.right_kind == kCondOperandNode ? top.right : 0;
}

int32_t CJoinPlanner::AskAccess(PlanAccessMode mode, const PlanNode& leaf, uint64_t bound, uint32_t condition,
                                PlanAccessAnswer& answer) {
  answer = PlanAccessAnswer{};
  if (services_.access == nullptr) return kOk;
  // Without a condition only an index read in order is worth asking for
  // (ORDER BY, MIN/MAX); a whole index read for its columns alone is not.
  // Nor for an outer join's NULL-supplying side: it is read again for
  // every outer row, and its order is not the joined rows' order.
  const AccessRequest* request = services_.request;
  AccessRequest ordered_only;
  if (condition == 0) {
    if (mode != PlanAccessMode::kAlone || request == nullptr || !request->order_without_condition ||
        null_supplying_sides_ != 0) {
      return kOk;
    }
    ordered_only = *request;
    ordered_only.no_covering = true;
    request = &ordered_only;
  }
  PlanAccessAsk ask;
  ask.mode = mode;
  ask.condition = condition;
  ask.table.object = leaf.object;
  ask.table.table_number = leaf.table_number;
  ask.table.query_level = document_.level();
  ask.bound = bound;
  if (mode == PlanAccessMode::kAlone) ask.request = request;
  // The hints bind a join's key lookups as they bind the table's own reads.
  TableRef ref{};
  for (const FromTable& table : tables_) {
    if (table.number == leaf.table_number && document_.Load(table.ref, ref)) ask.table.index_hints = ref.hints;
  }
  return services_.access->Find(services_.context, *document_.view().arena(), ask, answer);
}

int32_t CJoinPlanner::WritePlan() {
  if (best_ == nullptr) return kNoExecutionPlan;
  uint32_t first = 0;
  if (int32_t rc = BuildPlanTables(best_, 0, first); rc != kOk) return rc;
  uint32_t head = 0;
  if (int32_t rc = document_.Append(sizeof(JoinPlanHead), head); rc != kOk) return rc;
  const uint32_t map_length = uint32_t{highest_table_} + 1;
  (void)document_.Store(head, JoinPlanHead{map_length, position_map_, first});  // just appended
  const uint8_t* map = document_.At(position_map_, map_length);
  if (map == nullptr) return kBadArgument;
  if (int32_t rc = MarkPredicatePositions(document_, map, map_length, where_); rc != kOk) return rc;
  if (fixed_) {
    if (int32_t rc = MarkJoinTreePositions(join_root_, 0); rc != kOk) return rc;
  }
  QueryBlock b{};
  if (!document_.Load(block_, b)) return kBadArgument;
  MarkPlanned(b, head);
  (void)document_.Store(block_, b);  // loaded above
  return kOk;
}

}  // namespace trelun
