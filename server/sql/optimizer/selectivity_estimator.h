#pragma once
// The selectivity estimator: the share of one table's rows that a block's
// WHERE condition lets through, for the table alone (optionally leaving
// out the predicates an index key consumes already) or once the tables of
// a bound mask are joined (then only the predicates linking the table with
// them count). Each predicate that concerns the table becomes an estimate
// item; items combine under AND and OR; an item is valued from the
// table's column statistics when it has them, else by the fixed
// heuristics of column_heuristics.h.
#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/values/cell/value_cell.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/optimizer/plan_document.h"

namespace trelun {

struct ObjectInfo;
struct TableStatistics;

// The tables a predicate's three operands read (an IN list's left operand
// only), kept by the asker across questions on one unchanged condition.
using PredicateReaches = std::unordered_map<uint32_t, std::array<ExpressionReach, 3>>;

// The table whose share is asked for, and what is known around it.
struct SelectivityQuestion {
  uint32_t where = 0;  // root CondNodeRecord, 0 none
  uint8_t table_number = 0;
  const ObjectInfo* table = nullptr;
  uint64_t bound = 0;  // tables joined already: a join question; 0 the table alone
  const std::vector<uint32_t>* consumed = nullptr;  // predicates left out
  // The catalogue object of a table number (join equalities), null none.
  const ObjectInfo* (*table_of)(const void* owner, uint8_t table_number) = nullptr;
  const void* owner = nullptr;
  PredicateReaches* reaches = nullptr;  // null: found again per question
};

// Item kinds.
inline constexpr uint8_t kItemValue = 1;
inline constexpr uint8_t kItemComparison = 2;
inline constexpr uint8_t kItemJoin = 3;

struct EstimateItem {
  uint8_t kind = 0;
  uint32_t node = 0;      // the condition node whose subtree produced it
  double selectivity = 1;  // kItemValue
  uint8_t column = 0;      // kItemComparison, kItemJoin: this table's column
  uint8_t code = 0;
  int32_t low = -1;   // index of the evaluated bound in the estimator's values, -1 none
  int32_t high = -1;
  uint8_t other_table = 0;  // kItemJoin
  uint8_t other_column = 0;
};

class CSelectivityEstimator {
 public:
  explicit CSelectivityEstimator(const PlanDocument& document);
  ~CSelectivityEstimator();
  CSelectivityEstimator(const CSelectivityEstimator&) = delete;
  CSelectivityEstimator& operator=(const CSelectivityEstimator&) = delete;

  // One question per estimator. kOk with `share` in [0, 1]; the
  // evaluator's code for a constant it rejects; kSelectivityFailed when
  // the items do not reduce to one.
  [[nodiscard]] int32_t Estimate(const SelectivityQuestion& question, double& share);

  // The share of one item as the combinations see it.
  double ItemSelectivity(const EstimateItem& item) const;
  // The share of a join equality: the larger equality share of its two
  // columns when both tables have statistics for them, else the default
  // share of an equality on this table.
  double JoinEqualitySelectivity(const EstimateItem& item) const;

 private:
  enum class Connective : uint8_t { kAnd = 1, kOr = 2 };
  struct Marker {
    Connective connective;
    uint32_t node;
  };

  [[nodiscard]] int32_t WalkConditions(uint32_t node, uint32_t depth);
  [[nodiscard]] int32_t EstimatePredicate(uint32_t predicate, uint32_t node);
  [[nodiscard]] int32_t EstimateInList(const ConditionPredicate& p, const ExpressionReach& left, uint32_t node);
  [[nodiscard]] int32_t Evaluate(uint32_t expression, ValueCell& value);
  void PushValue(double selectivity, uint32_t node);
  void Combine(Connective connective, uint32_t node);
  void MergeRanges(std::vector<EstimateItem>& group) const;
  void DropLooserBounds(std::vector<EstimateItem>& group) const;
  bool HasStatistics() const { return statistics_ != nullptr; }
  const ValueCell* Value(int32_t index) const {
    return index < 0 ? nullptr : &values_[static_cast<size_t>(index)];
  }
  // The bound measured in the column's kind, or false.
  bool Measured(const EstimateItem& item, int32_t index, double& out) const;

  const PlanDocument& document_;
  ExprEvaluator evaluator_;
  SelectivityQuestion question_;
  const TableStatistics* statistics_ = nullptr;
  std::vector<EstimateItem> items_;
  std::vector<ValueCell> values_;  // every evaluated constant, released at the end
  std::vector<Marker> markers_;
  uint32_t node_counter_ = 0;
  Connective last_connective_ = Connective::kAnd;
};

}  // namespace trelun
