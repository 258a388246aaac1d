#pragma once
// A stand-in for the access plan in planner tests: it answers the
// planner's key questions from the AND-level predicates alone. A key is
// the index whose leading key columns the most equalities bind (a range
// on the first key column will do); a hash key group is every equality
// `column = expression over the joined tables`. It writes the same
// IndexAccessRecords the access plan writes, so the planner reads them as
// it would in the server.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/access_records.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/optimizer/column_heuristics.h"
#include "server/sql/optimizer/plan_access.h"
#include "server/sql/optimizer/plan_document.h"
#include "server/storage/btree/key_conditions.h"

namespace trelun::testing {

class KeySearchStand final : public IPlanAccess {
 public:
  int32_t Find(CExecuteContext*, CServiceBson& arena, const PlanAccessAsk& ask, PlanAccessAnswer& answer) override {
    ++questions;
    if (ask.condition == 0 && ask.request != nullptr) ordered_asks.push_back(ask.table.table_number);
    answer = PlanAccessAnswer{};
    DocumentView view(&arena);
    PlanDocument document(view, ask.table.query_level);
    std::vector<AndPredicate> predicates;
    if (ask.condition == 0 || !document.AndLevelPredicates(ask.condition, predicates)) return kOk;
    std::vector<Bound> bounds;
    for (const AndPredicate& place : predicates) Collect(document, ask, place.predicate, bounds);
    if (ask.mode == PlanAccessMode::kHashKey) return WriteHashGroup(document, bounds, answer);
    return WriteBestKey(document, ask, bounds, answer);
  }

  int questions = 0;
  // The tables asked about without a condition, for an index read in the
  // block's order alone.
  std::vector<uint8_t> ordered_asks;

 private:
  struct Bound {
    uint32_t predicate;
    uint8_t column;
    uint8_t code;
    uint32_t value;  // the other side's expression
    bool joined;     // the value reads a joined table
  };

  static uint8_t Mirrored(uint8_t code) {
    if (code == kKindGreater) return kKindLess;
    if (code == kKindLess) return kKindGreater;
    if (code == kKindGreaterEqual) return kKindLessEqual;
    if (code == kKindLessEqual) return kKindGreaterEqual;
    return code;
  }

  static void Collect(const PlanDocument& document, const PlanAccessAsk& ask, uint32_t predicate,
                      std::vector<Bound>& bounds) {
    ConditionPredicate p{};
    if (!document.Load(predicate, p) || p.negation != 0 || p.code < kKindEqual || p.code > kKindLessEqual ||
        p.code == kKindNotEqual) {
      return;
    }
    for (int side = 0; side < 2; ++side) {
      ColumnReference column{};
      const uint32_t own = side == 0 ? p.left : p.right;
      const uint32_t other = side == 0 ? p.right : p.left;
      if (!document.PlainColumn(own, column) || column.table_number != ask.table.table_number ||
          column.query_level != ask.table.query_level) {
        continue;
      }
      ExpressionReach reach;
      document.Reach(other, false, reach);
      if (reach.unknown || reach.subquery || (reach.tables & ~ask.bound) != 0) continue;
      const uint8_t code = side == 0 ? p.code : Mirrored(p.code);
      bounds.push_back({predicate, column.column, code, other, reach.tables != 0});
      return;
    }
  }

  static int32_t WriteHashGroup(const PlanDocument& document, const std::vector<Bound>& bounds,
                                PlanAccessAnswer& answer) {
    std::vector<Bound> parts;
    for (const Bound& b : bounds) {
      if (b.code == kKindEqual && b.joined && parts.size() < 8) parts.push_back(b);
    }
    if (parts.empty()) return kOk;
    IndexAccessRecord record{};
    record.key_type = kKeyTypeNoIndex;
    for (size_t k = 0; k < parts.size(); ++k) record.key_columns[k] = parts[k].column;
    return Write(document, record, parts, answer);
  }

  static int32_t WriteBestKey(const PlanDocument& document, const PlanAccessAsk& ask,
                              const std::vector<Bound>& bounds, PlanAccessAnswer& answer) {
    const IndexInfo* best = nullptr;
    std::vector<Bound> best_parts;
    uint32_t best_equalities = 0;
    for (const IndexInfo* index = ask.table.object->m_pIndexList; index != nullptr; index = index->m_pNext) {
      std::vector<Bound> parts;
      uint32_t equalities = 0;
      for (uint8_t k = 0; k < index->m_nKeyPartNum && k < 8; ++k) {
        auto equal = std::find_if(bounds.begin(), bounds.end(), [&](const Bound& b) {
          return b.column == index->m_nKeyFields[k] && b.code == kKindEqual;
        });
        auto range = std::find_if(bounds.begin(), bounds.end(), [&](const Bound& b) {
          return b.column == index->m_nKeyFields[k] && b.code != kKindEqual;
        });
        if (equal != bounds.end()) {
          parts.push_back(*equal);
          parts.back().column = static_cast<uint8_t>(k + 1);
          ++equalities;
          continue;
        }
        if (range != bounds.end()) {
          parts.push_back(*range);
          parts.back().column = static_cast<uint8_t>(k + 1);
        }
        break;
      }
      if (parts.empty() || (best != nullptr && equalities <= best_equalities)) continue;
      best = index;
      best_parts = parts;
      best_equalities = equalities;
    }
    if (best == nullptr) return kOk;
    IndexAccessRecord record{};
    record.index_id = best->m_nIndexID;
    for (uint8_t k = 0; k < best->m_nKeyPartNum && k < 8; ++k) record.key_columns[k] = best->m_nKeyFields[k];
    record.key_type = best->m_nIndexType;
    record.uniqueness = best->m_nIndexKind;
    const double rows = EstimateTableRows(ask.table.object);
    answer.rows = std::max(1.0, rows * std::pow(0.1, std::max<uint32_t>(best_equalities, 1)));
    return Write(document, record, best_parts, answer);
  }

  static int32_t Write(const PlanDocument& document, IndexAccessRecord record, const std::vector<Bound>& parts,
                       PlanAccessAnswer& answer) {
    record.part_count = static_cast<uint8_t>(parts.size());
    record.estimated_rows = static_cast<int64_t>(answer.rows);
    uint32_t at = 0;
    if (int32_t rc = document.Append(IndexAccessRecordSize(record.part_count), at); rc != kOk) return rc;
    (void)document.Store(at, record);
    for (size_t k = 0; k < parts.size(); ++k) {
      KeyRange range{};
      range.column = parts[k].column;
      range.code = parts[k].code;
      range.low_expression = parts[k].value;
      (void)document.Store(at + KeyRangeOffset(static_cast<uint32_t>(k)), range);
      answer.consumed.push_back(parts[k].predicate);
    }
    answer.first_record = at;
    return kOk;
  }
};

}  // namespace trelun::testing
