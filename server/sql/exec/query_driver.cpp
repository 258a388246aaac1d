#include "server/sql/exec/query_driver.h"

#include <algorithm>
#include <new>

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/evaluator/value_compare.h"
#include "server/sql/exec/field_reference.h"
#include "server/sql/exec/result_rows_writer.h"

namespace trelun {

QueryDriver::~QueryDriver() {
  for (HashJoinTable*& table : hash_) {
    delete table;
    table = nullptr;
  }
}

int32_t QueryDriver::Run(const DriverBlock& block) {
  if (const int32_t code = Prepare(block); code != kOk) return code;
  // LIMIT 0 reads nothing, unless the rows are to be counted.
  if (block.limit.count == 0 && !block.count_past_limit) return kOk;
  for (uint8_t s = 0; s < block.step_count; ++s) {
    if (block.steps[s].method != StepMethod::kHashJoin) continue;
    if (const int32_t code = BuildHashSide(s); code != kOk) return code;
  }
  BindRows();
  const int32_t code = RunStep(0);
  // A LIMIT or an error stops the scans where they stand: what they hold
  // goes now, not when the plan goes, or a DELETE ... LIMIT would wait for
  // its own scan's leaf.
  for (uint8_t s = 0; s < block.step_count; ++s) {
    if (block.steps[s].source != nullptr) block.steps[s].source->Close();
  }
  return code;
}

int32_t QueryDriver::Prepare(const DriverBlock& block) {
  if (block.steps == nullptr || block.step_count == 0 || block.step_count > kMaxSteps ||
      block.step_count > result_.GetTableCount()) {
    return kBadArgument;
  }
  block_ = &block;
  stop_ = false;
  combinations_ = 0;
  emitted_ = 0;
  for (uint8_t& entry : table_map_) entry = 0;
  for (uint8_t s = 0; s < block.step_count; ++s) {
    const DriverStep& step = block.steps[s];
    if (step.table_number == 0 || table_map_[step.table_number - 1] != 0) return kBadArgument;
    if (step.on_condition != 0 && step.join == JoinType::kFirst) return kJoinTypeError;
    if (step.method == StepMethod::kMergeJoin) return kUnderDevelopment;
    if (step.method != StepMethod::kHashJoin && step.source == nullptr) return kNullArgument;
    if (step.nest_steps > 1 && (step.join == JoinType::kFirst || s + step.nest_steps > block.step_count)) {
      return kJoinTypeError;
    }
    table_map_[step.table_number - 1] = static_cast<uint8_t>(s + 1);
    read_[s] = 0;
    passed_[s] = 0;
    ClearSlot(s);
  }
  MarkNests();
  return kOk;
}

void QueryDriver::MarkNests() {
  for (uint8_t s = 0; s < block_->step_count; ++s) {
    nest_last_[s] = s;
    first_closing_[s] = s;
    where_waits_[s] = false;
    in_nest_[s] = false;
  }
  for (uint8_t f = 0; f < block_->step_count; ++f) {
    const uint8_t count = block_->steps[f].nest_steps;
    if (count <= 1) continue;
    const auto last = static_cast<uint8_t>(f + count - 1);
    nest_last_[f] = last;
    first_closing_[last] = std::min(first_closing_[last], f);
    // An inner nest only waits for its condition: no row of it is NULL.
    if (block_->steps[f].join != JoinType::kLeftOuter) continue;
    for (uint8_t s = f; s <= last; ++s) {
      in_nest_[s] = true;
      if (s < last) where_waits_[s] = true;
    }
  }
}

void QueryDriver::BindRows() {
  ExprEvaluator& evaluator = checker_.evaluator;
  evaluator.row_slots = slots_;
  evaluator.row_ids = ids_;
  evaluator.slot_count = block_->step_count;
  evaluator.table_map = table_map_;
  evaluator.plan_step = nullptr;
  result_.Evaluator().table_map = table_map_;
}

void QueryDriver::ClearSlot(uint8_t step) {
  slots_[step] = RowSlot{};
  ids_[step] = 0;
}

int32_t QueryDriver::BuildHashSide(uint8_t s) {
  DriverStep& step = block_->steps[s];
  if (step.source == nullptr) return kNullArgument;
  delete hash_[s];
  hash_[s] = new (std::nothrow) HashJoinTable(budget_);
  if (hash_[s] == nullptr) return kOutOfMemory;
  HashJoinTable& table = *hash_[s];
  // The build rows are read alone: only this table's slot holds a row, so
  // the terms of the WHERE over this table alone filter them. A table
  // reached by an outer join keeps every row: its WHERE terms must see the
  // NULL rows too.
  BindRows();
  const bool filter = step.join != JoinType::kLeftOuter && !in_nest_[s];
  if (int32_t code = step.source->Open(); code != kOk) return code;
  entry_row_[s] = 0;
  while (!step.source->IsEnd()) {
    SourceRow row;
    if (int32_t code = step.source->Next(row); code != kOk) return code;
    if (row.id == 0 && row.slot == nullptr) continue;
    ++read_[s];
    bool present = false;
    if (int32_t code = Present(s, row, present); code != kOk) return code;
    if (!present) continue;
    bool pass = true;
    if (filter) {
      if (int32_t code = PassesAlone(block_->where, pass); code != kOk) return code;
    }
    if (!pass) continue;
    ValueCell key{};
    bool computable = false;
    int32_t code = kOk;
    if (step.build_key != 0 || step.build_column == 0) {
      code = EvaluateKey(step.build_key, key, computable);
    } else {
      code = BuildFieldReference(checker_.evaluator, step.table_number, step.build_column, key);
      computable = true;
    }
    if (code == kOk) code = table.AddRow(slots_[s], ids_[s], computable ? key : NullCell());
    key.ReleaseBuffer();
    checker_.evaluator.scratch.Reset();
    if (code != kOk) return code;
  }
  ClearSlot(s);
  return kOk;
}

int32_t QueryDriver::EvaluateKey(uint32_t node, ValueCell& key, bool& computable) {
  computable = false;
  if (node == 0) return kOk;
  ExprEvaluator& evaluator = checker_.evaluator;
  evaluator.current_row = nullptr;
  evaluator.current_row_id = 0;
  if (int32_t code = evaluator.EvaluateExpression(node, key); code != kOk) return code;
  computable = key.type != ValueType::NoRow && key.type != ValueType::ForeignRow;
  return kOk;
}

int32_t QueryDriver::RunStep(uint8_t s) {
  matched_[s] = false;
  const int32_t code = block_->steps[s].method == StepMethod::kHashJoin ? ProbeStep(s) : ScanStep(s);
  if (code != kOk) return code;
  if (!stop_ && block_->steps[s].join == JoinType::kLeftOuter && !matched_[s]) {
    const int32_t null_code = nest_last_[s] != s ? EmitNullNest(s) : EmitNullRow(s);
    if (null_code != kOk) return null_code;
  }
  ClearSlot(s);
  return kOk;
}

int32_t QueryDriver::ScanStep(uint8_t s) {
  if (block_->steps[s].lock != RowLockMode::kNone) return ScanThenLock(s);
  RowIterator& source = *block_->steps[s].source;
  if (int32_t code = source.Open(); code != kOk) return code;
  entry_row_[s] = 0;
  while (!stop_ && !source.IsEnd()) {
    SourceRow row;
    if (int32_t code = source.Next(row); code != kOk) return code;
    if (row.id == 0 && row.slot == nullptr) continue;  // the end, or no row this time
    ++read_[s];
    bool present = false;
    if (int32_t code = Present(s, row, present); code != kOk) return code;
    if (!present) continue;
    source.RowSeen();
    // One table read alone: what its key ranges decide is not checked again.
    checker_.key_bounded = block_->step_count == 1 && source.RowInKeyRange();
    const int32_t code = Offer(s);
    checker_.key_bounded = false;
    if (code != kOk) return code;
  }
  return kOk;
}

int32_t QueryDriver::ScanThenLock(uint8_t s) {
  RowIterator& source = *block_->steps[s].source;
  const DriverStep& step = block_->steps[s];
  std::vector<DataID>& ids = deferred_[s];
  ids.clear();
  if (int32_t code = source.Open(); code != kOk) return code;
  entry_row_[s] = 0;
  while (!source.IsEnd()) {
    SourceRow row;
    if (int32_t code = source.Next(row); code != kOk) return code;
    if (row.id == 0 && row.slot == nullptr) continue;
    ++read_[s];
    bool present = false;
    if (int32_t code = Present(s, row, present); code != kOk) return code;
    if (!present) continue;
    checker_.evaluator.scratch.Reset();
    bool pass = true;
    if (step.on_condition != 0) {
      if (int32_t code = Passes(s, step.on_condition, true, pass); code != kOk) return code;
    }
    if (pass && !where_waits_[s]) {
      if (int32_t code = Passes(s, block_->where, false, pass); code != kOk) return code;
    }
    if (!pass) continue;
    try {
      ids.push_back(ids_[s]);
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    }
  }
  // Each row once, in data id order.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  for (size_t i = 0; i < ids.size() && !stop_; ++i) {
    bool present = false;
    if (int32_t code = Present(s, SourceRow{ids[i], SourceRowForm::kDataId, nullptr}, present); code != kOk) {
      return code;
    }
    if (!present) continue;
    if (int32_t code = Offer(s); code != kOk) return code;
  }
  return kOk;
}

int32_t QueryDriver::ProbeStep(uint8_t s) {
  HashJoinTable* table = hash_[s];
  if (table == nullptr) return kHashObjectNotInitialized;
  ValueCell key{};
  bool computable = false;
  if (int32_t code = EvaluateKey(block_->steps[s].probe_key, key, computable); code != kOk) {
    key.ReleaseBuffer();
    return code;
  }
  HashJoinTable::Probe probe;
  const int32_t begun = table->BeginProbe(computable ? &key : nullptr, probe);
  key.ReleaseBuffer();
  if (begun != kOk) return begun;
  while (!stop_) {
    const RowSlot* row = table->NextMatch(probe);
    if (row == nullptr) break;
    if (int32_t code = ticker_.Tick(); code != kOk) return code;
    slots_[s] = *row;
    ids_[s] = row->data_id;
    if (int32_t code = Offer(s); code != kOk) return code;
  }
  return kOk;
}

int32_t QueryDriver::Present(uint8_t s, const SourceRow& row, bool& present) {
  present = false;
  if (int32_t code = ticker_.Tick(); code != kOk) return code;
  if (row.form == SourceRowForm::kSlot) {
    if (row.slot == nullptr) return kNullArgument;
    slots_[s] = *row.slot;
    slots_[s].data_id = row.id;
    ids_[s] = row.id;
    present = true;
    return kOk;
  }
  IRecordSource* records = block_->steps[s].records;
  if (records == nullptr) return kNullArgument;
  fetch_.asked = row.id;
  if (int32_t code = records->ReadRecord(fetch_); code != kOk) return code;
  // A row that moved is met again under its new data id by a scan of the
  // rows; through an index, under the entry of its version's place.
  const bool found = row.form == SourceRowForm::kIndexEntry ? EntryFindsVersion(fetch_)
                                                            : fetch_.image != nullptr && fetch_.found == row.id;
  if (!found) return kOk;
  if (row.form == SourceRowForm::kIndexEntry) {
    if (fetch_.found == entry_row_[s]) return kOk;  // the same key of the row, met again
    entry_row_[s] = fetch_.found;
  }
  RowSlot& slot = slots_[s];
  slot = RowSlot{};
  slot.kind = RowKind::kStoredRecord;
  slot.length = fetch_.length;
  slot.timestamp = fetch_.timestamp;
  slot.data_id = fetch_.found;  // where the row lies now, which locks and changes name
  slot.data = fetch_.image;
  ids_[s] = fetch_.found;
  present = true;
  return kOk;
}

int32_t QueryDriver::Passes(uint8_t s, uint32_t condition, bool reevaluate, bool& pass) {
  return Answer(block_->positions_follow_steps ? static_cast<uint8_t>(s + 1) : 0, condition, reevaluate, pass);
}

int32_t QueryDriver::PassesAlone(uint32_t condition, bool& pass) { return Answer(0, condition, false, pass); }

int32_t QueryDriver::Answer(uint8_t position, uint32_t condition, bool reevaluate, bool& pass) {
  pass = true;
  if (condition == 0) return kOk;
  const uint8_t mode = checker_.mode;
  if (reevaluate) checker_.mode = kCheckReevaluate;
  uint8_t answer = kAnswerFalse;
  const int32_t code =
      position != 0 ? checker_.CheckJoinedCondition(condition, position, block_->step_count, answer)
                    : checker_.CheckCondition(nullptr, nullptr, condition, answer);
  checker_.mode = mode;
  if (code != kOk) return code;
  pass = answer == kAnswerTrue || answer == kAnswerLater;
  return kOk;
}

int32_t QueryDriver::Offer(uint8_t s) {
  checker_.evaluator.scratch.Reset();  // values of the row before are done with
  const DriverStep& step = block_->steps[s];
  bool pass = true;
  if (step.on_condition != 0) {
    if (int32_t code = Passes(s, step.on_condition, true, pass); code != kOk) return code;
    if (!pass) return kOk;
  }
  // Without an ON condition (its terms became the key the source reads
  // by) every row the source gives matches. A nest is matched only by a
  // whole combination of its steps.
  if (nest_last_[s] == s) matched_[s] = true;
  if (int32_t code = CloseNests(s, static_cast<uint8_t>(s + 1), false, pass); code != kOk) return code;
  if (!pass) return kOk;
  if (step.lock != RowLockMode::kNone) {
    bool keep = false;
    if (int32_t code = Lock(s, keep); code != kOk) return code;
    if (!keep) return kOk;
  }
  ++passed_[s];
  return HandOn(s);
}

int32_t QueryDriver::Lock(uint8_t s, bool& keep) {
  keep = false;
  const DriverStep& step = block_->steps[s];
  if (step.locker == nullptr || step.records == nullptr) return kNullArgument;
  const int32_t code = step.locker->LockRow(ids_[s], step.lock);
  if (code != kOk) {
    if (step.lock == RowLockMode::kSkipLocked) return kOk;  // another session's row: passed over
    return code;
  }
  // The row as it is now that it is locked: it may have changed or gone
  // while the lock was waited for.
  const DataID id = ids_[s];
  bool present = false;
  if (int32_t read = Present(s, SourceRow{id, SourceRowForm::kDataId, nullptr}, present); read != kOk) return read;
  if (!present) return kOk;
  bool pass = true;
  if (step.on_condition != 0) {
    if (int32_t check = Passes(s, step.on_condition, true, pass); check != kOk) return check;
  }
  if (pass && !where_waits_[s]) {
    if (int32_t check = Passes(s, block_->where, true, pass); check != kOk) return check;
  }
  keep = pass;
  return kOk;
}

int32_t QueryDriver::CloseNests(uint8_t s, uint8_t opened_before, bool reevaluate, bool& pass) {
  pass = true;
  bool closes = false;
  for (uint8_t f = std::min(opened_before, s); f-- > first_closing_[s];) {
    if (nest_last_[f] != s) continue;
    closes = true;
    if (int32_t code = Passes(s, block_->steps[f].nest_condition, true, pass); code != kOk) return code;
    if (!pass) return kOk;
    matched_[f] = true;
  }
  if (where_waits_[s]) return kOk;
  // The WHERE waited inside the nests: every predicate is asked now.
  return Passes(s, block_->where, reevaluate || closes, pass);
}

int32_t QueryDriver::HandOn(uint8_t s) {
  if (s + 1 < block_->step_count) return RunStep(static_cast<uint8_t>(s + 1));
  return Emit();
}

int32_t QueryDriver::EmitNullRow(uint8_t s) {
  RowSlot& slot = slots_[s];
  slot = RowSlot{};
  slot.kind = RowKind::kStoredRecord;  // without an image: every column NULL
  ids_[s] = 0;
  bool pass = true;
  if (int32_t code = CloseNests(s, s, true, pass); code != kOk) return code;
  if (!pass) return kOk;
  return HandOn(s);
}

int32_t QueryDriver::EmitNullNest(uint8_t first) {
  const uint8_t last = nest_last_[first];
  for (uint8_t s = first; s <= last; ++s) {
    slots_[s] = RowSlot{};
    slots_[s].kind = RowKind::kStoredRecord;  // without an image: every column NULL
    ids_[s] = 0;
  }
  bool pass = true;
  int32_t code = CloseNests(last, first, true, pass);
  if (code == kOk && pass) code = HandOn(last);
  for (uint8_t s = first; s <= last; ++s) ClearSlot(s);
  return code;
}

int32_t QueryDriver::Emit() {
  ++combinations_;
  if (combinations_ <= block_->limit.offset) return kOk;
  // Past the LIMIT only the count goes on: no row is kept.
  if (block_->limit.count != DriverLimit::kNone && emitted_ >= block_->limit.count) return kOk;
  const int32_t code = result_.AddRow(slots_, ids_);
  if (code == kResultLimitReached) {
    stop_ = true;
    return kOk;
  }
  if (code != kOk) return code;
  ++emitted_;
  if (block_->limit.count != DriverLimit::kNone && emitted_ >= block_->limit.count && !block_->count_past_limit) {
    stop_ = true;
  }
  return kOk;
}

}  // namespace trelun
