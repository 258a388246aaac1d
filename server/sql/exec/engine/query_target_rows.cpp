/*
 * Runs the row query of an UPDATE or DELETE and reads from its joined rows the data ids of one
 * target table at a time. Start runs the query only when no rows are held, picks the table's
 * column and rewinds; Next then walks that column and remembers joined cells for JoinedCells.
 * RunAgain repeats the query under a new snapshot, and EndRounds gives the session back its first
 * one.
 */
#include "server/sql/exec/engine/query_target_rows.h"

#include <algorithm>

#include "core/common/result_codes.h"
#include "core/session/plan_records.h"
#include "core/session/query_records.h"
#include "server/sql/exec/engine/keep_bound_table.h"
#include "server/sql/binder/document_view.h"
#include "server/system/execute_context.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace trelun {

int32_t QueryTargetRows::ReadJoinOrder(CExecuteContext& context, uint32_t query_block) {
  const DocumentView view(context.arena);
  QueryBlock query{};
  JoinPlanHead head{};
  if (!view.Load(query_block, query) || PlanHeadOf(query) == 0 || !view.Load(PlanHeadOf(query), head)) {
    return kExecutionPlanDoesNotExist;
  }
  table_count_ = 0;
  for (uint32_t handle = head.first_step; handle != 0;) {
    PlanTableRecord step{};
    // The bound keeps order_ from overflowing and also ends a chain of steps that loops.
    if (table_count_ >= QueryDriver::kMaxSteps || !view.Load(handle, step)) return kBadArgument;
    order_[table_count_++] = step.table_number;
    handle = step.next;
  }
  return kOk;
}

int32_t QueryTargetRows::Start(CExecuteContext& context, uint32_t query_block, uint8_t table_number) {
  if (context.arena == nullptr) return kNullArgument;
  if (rows_ == nullptr) {
    if (const int32_t code = ReadJoinOrder(context, query_block); code != kOk) return code;
    DriverLimit pending;
    if (const int32_t code = runner_.RunTargetQuery(context, query_block, &rows_, &pending); code != kOk) return code;
    if (rows_ == nullptr) return kNullArgument;
    empty_ = pending.count == 0;
    // An offset of 0 becomes -1 and a missing count becomes 0. LIMIT 0 would then look like no
    // count at all, so empty_ carries it.
    limit_.offset = pending.offset > 0 ? static_cast<int64_t>(pending.offset) : -1;
    limit_.count = pending.count != DriverLimit::kNone ? static_cast<int64_t>(pending.count) : 0;
  }
  block_ = query_block;
  table_number_ = table_number;
  // Starting at table_count_ stands for not found. With join order 3, 1, 2, table 1 gives column
  // 1.
  column_ = table_count_;
  for (uint8_t i = 0; i < table_count_; ++i) {
    if (order_[i] == table_number) column_ = i;
  }
  if (column_ >= table_count_) return kBadArgument;
  joined_.clear();
  joined_sorted_ = false;
  return rows_->MoveFirst();
}

int32_t QueryTargetRows::RunAgain(CExecuteContext& context) {
  if (stamps_ == nullptr || context.session == nullptr || block_ == 0) return kUnderDevelopment;
  // Kept at the first repeat only, so EndRounds goes back to the view before it however many
  // rounds ran.
  if (!first_snapshot_) first_snapshot_ = context.session->snapshot;
  (void)stamps_->GetTimestamp(context.session);
  // What the memos say of a version was judged against the older view.
  context.ForgetVisibilityMemos();
  // With rows still held, Start would just rewind the old result.
  rows_ = nullptr;
  const KeepBoundTable keep(context);
  return Start(context, block_, table_number_);
}

void QueryTargetRows::EndRounds(CExecuteContext& context) {
  if (first_snapshot_ && context.session != nullptr) {
    context.session->snapshot = *first_snapshot_;
    context.ForgetVisibilityMemos();
  }
  first_snapshot_.reset();
}

int32_t QueryTargetRows::Next(uint64_t* data_id, bool* more) {
  *data_id = 0;
  *more = false;
  if (rows_ == nullptr) return kNullArgument;
  if (empty_) return kOk;
  const uint64_t* ids = nullptr;
  if (const int32_t code = rows_->NextIds(&ids); code != kOk) return code;
  if (ids == nullptr) return kOk;
  *more = true;
  // The NULL row of an outer join names no row of its table.
  *data_id = ids[column_] == CQueryDataID::kAllNullCombination ? 0 : ids[column_];
  // A block of one table keeps no cells, so JoinedCells finds nothing for it.
  if (const ValueCell* cells = rows_->RowCells(); cells != nullptr && *data_id != 0 && table_count_ > 1) {
    joined_.emplace_back(*data_id, cells);
    joined_sorted_ = false;
  }
  return kOk;
}

const ValueCell* QueryTargetRows::JoinedCells(uint64_t data_id) {
  auto by_id = [](const std::pair<uint64_t, const ValueCell*>& a, const std::pair<uint64_t, const ValueCell*>& b) {
    return a.first < b.first;
  };
  if (!joined_sorted_) {
    // Stable: of the rows naming one target row the first read stays first.
    std::stable_sort(joined_.begin(), joined_.end(), by_id);
    joined_sorted_ = true;
  }
  // Rows read as (7, A), (3, B), (7, C) are sorted to (3, B), (7, A), (7, C): id 7 gives A, while
  // id 5 lands on 7 and gives null.
  const auto found = std::lower_bound(joined_.begin(), joined_.end(), std::pair<uint64_t, const ValueCell*>{data_id, nullptr}, by_id);
  return found != joined_.end() && found->first == data_id ? found->second : nullptr;
}

}  // namespace trelun
