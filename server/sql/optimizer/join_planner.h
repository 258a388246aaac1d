#pragma once
// CJoinPlanner: the plan of one query block with a FROM list. It decides
// the order in which the block's tables are read, how each is reached
// (index, scan, view, WITH reference ...) and by which method each further
// table is joined (1 a whole unique key, 2 a key range, 3 a hash join, 4 a
// nested loop), and writes the plan into the statement document: a chain
// of PlanTableRecords (or join steps where a written join needs them), the
// JoinPositionMap and the JoinPlanHead the block then names, and the join
// position of every predicate.
//
// A written join tree that holds outer joins stays as written unless the
// WHERE condition makes every LEFT join an inner one; otherwise join
// orders are searched left-deep: exhaustively over table subsets for up to
// kExhaustiveTables tables, greedily above (the cheapest partial plan grows
// by the table giving the cheapest next plan). Equal costs keep the plan
// reached first, so the same statement and catalogue give the same plan.
//
// Use: on the stack for one block; Init, Plan, WritePlan. Everything but
// the document's records dies with the planner.
#include <cstdint>
#include <deque>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/catalog/dictionary/object_kind.h"
#include "server/sql/optimizer/derived_equalities.h"
#include "server/sql/optimizer/plan_access.h"
#include "server/sql/optimizer/plan_cost_model.h"
#include "server/sql/optimizer/plan_document.h"
#include "server/sql/optimizer/selectivity_estimator.h"

namespace trelun {

struct CExecuteContext;
struct ObjectInfo;

// Blocks of up to this many tables are searched over every subset.
inline constexpr uint32_t kExhaustiveTables = 10;

inline constexpr uint8_t kPlanLeaf = 1;
inline constexpr uint8_t kPlanJoin = 2;

// One plan: a table (leaf) or a join of an outer plan with an inner one.
struct PlanNode {
  uint8_t kind = 0;
  uint64_t mask = 0;
  // Leaf.
  int32_t object_id = 0;
  uint8_t table_kind = 0;
  uint8_t table_number = 0;
  uint8_t access_kind = 0;
  uint8_t derived = 0;  // the FROM item's derived-table flag
  uint32_t access = 0;  // first IndexAccessRecord, view query block or hierarchy record
  const ObjectInfo* object = nullptr;
  // Join.
  uint8_t join_type = 0;
  uint8_t method = 0;
  uint32_t join_condition = 0;
  uint32_t join_key = 0;
  // The predicates its key consumes (a join's key, a leaf's index access):
  // a range of the planner's list.
  uint32_t consumed_first = 0;
  uint32_t consumed_count = 0;
  PlanNode* outer = nullptr;
  PlanNode* inner = nullptr;
  double rows = 0;
  double cost = 0;
};

// An order the written join tree fixes: every table of `inner` is read
// after all tables of `outer`.
struct OrderConstraint {
  uint64_t outer = 0;
  uint64_t inner = 0;
};

// What the planner works with beyond the document.
struct PlannerServices {
  CExecuteContext* context = nullptr;
  // The catalogue object of each table number (index = number), as the
  // binder bound them.
  ObjectInfo* const* slot_objects = nullptr;
  uint32_t slot_count = 0;
  IPlanAccess* access = nullptr;  // null: no keys
  const AccessRequest* request = nullptr;
};

class CJoinPlanner {
 public:
  CJoinPlanner(PlanDocument& document, const PlannerServices& services);

  // Reads the block: its FROM list, join tree, WHERE, and whether every
  // table has statistics. kOk; kBadArgument for a block that leads
  // nowhere; kNoExecutionPlan for more than 64 tables.
  [[nodiscard]] int32_t Init(uint32_t block);
  // Finds the best plan. Codes: kNoExecutionPlan when no order joins
  // every table; kJoinOrderNodeNotJoin, kJoinOrderInvalid for a damaged
  // tree; kNullArgument for a table without catalogue object; the access
  // search's codes.
  [[nodiscard]] int32_t Plan();
  // Writes the plan records, the head and the positions, and marks the
  // block planned. kJoinTypeNotSupported for a RIGHT join in a chain.
  [[nodiscard]] int32_t WritePlan();

  // ---- What planning found ----
  const PlanNode* best() const { return best_; }
  bool statistics_mode() const { return statistics_; }
  uint32_t table_count() const { return static_cast<uint32_t>(tables_.size()); }
  bool searched() const { return searched_; }

  // The cost model's view of one table.
  TableCostFacts FactsOf(const PlanNode& leaf) const { return CostFactsOf(leaf.object); }

 private:
  struct FromTable {
    uint32_t ref;  // its TableRef
    uint8_t number;
    uint8_t kind;
    uint8_t derived;
    int32_t object_id;
    uint32_t name;  // a derived table's first query block
    const ObjectInfo* object;
  };
  // How a table joins a set of tables: what the key searches found and, in
  // statistics mode, the share of its rows the links let through. It
  // depends only on which of the table's neighbours (the tables its
  // predicates name with it) are joined, so it is found once per such set.
  struct JoinChoice {
    uint8_t method = 0;
    PlanAccessAnswer key;
    double share = -1;  // not estimated yet
  };
  struct Level {
    std::vector<PlanNode*> plans;
    std::unordered_map<uint64_t, size_t> by_mask;
  };

  PlanNode* NewNode();
  const ObjectInfo* TableObject(uint8_t table_number) const;
  static const ObjectInfo* TableObjectOf(const void* planner, uint8_t table_number);

  // Leaves and their estimates (join_planner.cpp).
  [[nodiscard]] int32_t MakeLeaf(const FromTable& table, PlanNode*& leaf);
  [[nodiscard]] int32_t EstimateTableAccess(PlanNode& leaf);
  // The table read alone through an index: marks the predicates of its
  // key ranges that every row the ranges give passes (key_bounded_predicates.cpp).
  void MarkKeyBoundedPredicates(const PlanNode& leaf);
  [[nodiscard]] int32_t Selectivity(const PlanNode& leaf, uint64_t bound, const std::vector<uint32_t>* consumed,
                                    double& share);
  // `condition`: the WHERE root, or a written outer join's own condition.
  [[nodiscard]] int32_t AskAccess(PlanAccessMode mode, const PlanNode& leaf, uint64_t bound, uint32_t condition,
                                  PlanAccessAnswer& answer);

  // The written tree (join_tree_plans.cpp).
  [[nodiscard]] int32_t PlanWrittenTree(bool& fixed);
  [[nodiscard]] int32_t BuildFixedPlan(uint32_t node, uint32_t depth, PlanNode*& plan);
  [[nodiscard]] int32_t KeyOfWrittenJoin(PlanNode& join);
  [[nodiscard]] int32_t CollectOrderConstraints(uint32_t node, uint32_t depth);

  // The search (join_search.cpp).
  [[nodiscard]] int32_t SearchJoinOrder();
  [[nodiscard]] int32_t SearchExhaustive(const std::vector<PlanNode*>& singles);
  [[nodiscard]] int32_t SearchGreedy(const std::vector<PlanNode*>& singles);
  bool MayFollow(uint64_t before, uint64_t table) const;
  void KeepCheapest(Level& level, PlanNode* plan);
  [[nodiscard]] int32_t JoinWithTable(PlanNode* outer, PlanNode* inner, PlanNode*& joined);
  [[nodiscard]] int32_t FindJoinChoice(uint64_t outer_mask, const PlanNode& inner, JoinChoice*& choice);
  void CollectNeighbours(uint32_t node, uint32_t depth);
  void CollectUsedPredicates(const PlanNode* plan, std::vector<uint32_t>& used) const;

  // Join costs (join_cost.cpp).
  [[nodiscard]] int32_t CostJoin(PlanNode& join, JoinChoice& choice);
  uint8_t KeyMethod(uint32_t first_record) const;
  const ObjectInfo* PickReferencedOuterTable(uint32_t first_record, uint64_t outer_mask) const;
  uint8_t ClassifyOuterKeyColumn(uint32_t first_record) const;
  double DistinctKeys(uint32_t first_record, const ObjectInfo* table) const;

  // Writing (plan_tables_builder.cpp).
  [[nodiscard]] int32_t BuildPlanTables(const PlanNode* node, uint32_t depth, uint32_t& first);
  [[nodiscard]] int32_t AppendNest(const PlanNode& join, uint32_t outer, uint32_t inner, uint32_t& first);
  [[nodiscard]] int32_t AppendTableStep(const PlanNode& leaf, uint32_t& step);
  [[nodiscard]] int32_t MarkJoinTreePositions(uint32_t node, uint32_t depth);
  // The condition a table's own access may read: the WHERE, without the
  // conditions of outer joins the plan keeps (merged in front of it);
  // none for a table on a kept outer join's NULL-supplying side.
  uint32_t LeafAccessCondition() const;

  PlanDocument& document_;
  PlannerServices services_;
  uint32_t block_ = 0;
  uint32_t where_ = 0;
  uint32_t join_root_ = 0;
  uint8_t outer_merge_ = 0;
  uint8_t match_table_ = 0;
  uint8_t hierarchy_table_ = 0;
  uint32_t hierarchy_ = 0;
  uint8_t highest_table_ = 0;
  bool statistics_ = true;
  bool searched_ = false;
  bool fixed_ = false;
  uint32_t null_supplying_sides_ = 0;  // around the leaf BuildFixedPlan makes
  std::vector<FromTable> tables_;
  std::vector<OrderConstraint> constraints_;
  std::vector<JoinEdge> derived_edges_;
  std::vector<uint32_t> consumed_;  // the ranges PlanNodes name
  std::deque<PlanNode> nodes_;
  std::vector<uint64_t> neighbours_ = std::vector<uint64_t>(kMaxPlanTables + 1, 0);  // by table number
  std::map<std::pair<uint8_t, uint64_t>, JoinChoice> choices_;
  PredicateReaches reaches_;  // the WHERE does not change while the search runs
  PlanNode* best_ = nullptr;
  uint32_t position_map_ = 0;
  uint8_t next_position_ = 1;
};

}  // namespace trelun
