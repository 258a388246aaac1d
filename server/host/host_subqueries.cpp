#include "server/host/host_subqueries.h"

#include <new>

#include "core/common/result_codes.h"
#include "core/session/query_records.h"
#include "core/session/service_bson.h"
#include "server/host/block_expressions.h"
#include "server/sql/records/column_reference.h"

namespace trelun {
namespace {

// More blocks in one chain, or references in one block, than any parse
// makes: a damaged document.
constexpr uint32_t kMostChainBlocks = 4096;
constexpr uint32_t kMostReferences = 1u << 20;

}  // namespace

int32_t HostSubqueries::RunSubquery(ExprEvaluator& outer, uint32_t block, SubqueryRows*& rows) {
  rows = nullptr;
  Entry* entry = nullptr;
  if (int32_t code = Find(outer, block, entry); code != kOk) return code;
  if (entry->ran && entry->outer_references.empty()) {
    rows = &entry->rows;
    return kOk;
  }
  SubqueryMemo* memo = entry->memo != nullptr && entry->memo->Active() ? entry->memo.get() : nullptr;
  if (memo != nullptr) {
    if (int32_t code = KeyOuterValues(outer, *entry); code != kOk) return code;
    if (SubqueryRows* kept = memo->Find(); kept != nullptr) {
      rows = kept;
      return kOk;
    }
  }
  if (int32_t code = Run(outer, *entry); code != kOk) return code;
  if (memo != nullptr && entry->ran) {
    if (int32_t code = memo->Keep(entry->rows); code != kOk) return code;
  }
  rows = &entry->rows;
  return kOk;
}

int32_t HostSubqueries::OfferMemo(ExprEvaluator& outer, Entry& entry) {
  if (!rows_stay_ || entry.outer_references.empty()) return kOk;
  // Only values of the level around it: one further out is preloaded by
  // that level's run and is not the outer row's to key.
  for (const uint32_t handle : entry.outer_references) {
    const uint8_t* record = outer.OperandAt(handle);
    if (record == nullptr || LoadRecord<ColumnReference>(record).query_level + 1 != entry.level) return kOk;
  }
  if (!ChainAnswersFollowOuterValues(outer, entry.block)) return kOk;

  entry.memo = std::unique_ptr<SubqueryMemo>(new (std::nothrow) SubqueryMemo());
  return entry.memo != nullptr ? kOk : kOutOfMemory;
}

int32_t HostSubqueries::KeyOuterValues(ExprEvaluator& outer, Entry& entry) {
  entry.memo->BeginKey();
  for (const uint32_t handle : entry.outer_references) {
    uint8_t* record = outer.OperandAt(handle);
    if (record == nullptr) return kInvalidExpression;
    const uint32_t preloaded = LoadRecord<ColumnReference>(record).preloaded;
    StorePreloadedOffset(record, kNotPreloaded);
    ValueCell value{};
    const int32_t code = outer.GetRecordFieldValue(record, value);
    StorePreloadedOffset(record, preloaded);
    if (code != kOk) return code;
    // A marker (the outer row not complete yet) leaves the run unkept.
    if (value.type == ValueType::NoRow || value.type == ValueType::ForeignRow) value.type = ValueType::HexLiteral;
    entry.memo->AddValue(value);
    value.ReleaseBuffer();
  }
  return kOk;
}

int32_t HostSubqueries::NoteOuterReferences(ExprEvaluator& outer, const QueryBlock& block, Entry& entry) {
  if (block.reference_count > kMostReferences) return kInvalidExpression;
  for (uint32_t i = 0; i < block.reference_count; ++i) {
    const uint8_t* handle_place = outer.At(block.references + i * uint32_t{sizeof(uint32_t)}, sizeof(uint32_t));
    if (handle_place == nullptr) return kInvalidExpression;
    const auto handle = LoadRecord<uint32_t>(handle_place);
    const uint8_t* record = outer.OperandAt(handle);
    if (record == nullptr || !IsColumnReference(record)) return kInvalidExpression;
    if (LoadRecord<ColumnReference>(record).query_level >= entry.level) continue;
    try {
      entry.outer_references.push_back(handle);
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    }
  }
  return kOk;
}

int32_t HostSubqueries::Find(ExprEvaluator& outer, uint32_t block, Entry*& entry) {
  for (auto& known : entries_) {
    if (known->block == block) {
      entry = known.get();
      return kOk;
    }
  }
  auto fresh = std::unique_ptr<Entry>(new (std::nothrow) Entry());
  if (fresh == nullptr) return kOutOfMemory;
  fresh->block = block;
  // Every block's references include those of the blocks inside it; the
  // blocks of a chain share one level.
  uint32_t at = block;
  for (uint32_t n = 0; at != 0; ++n) {
    const uint8_t* place = outer.At(at, sizeof(QueryBlock));
    if (place == nullptr || n >= kMostChainBlocks) return kInvalidExpression;
    const auto query = LoadRecord<QueryBlock>(place);
    if (n == 0) fresh->level = query.update_delete;  // the block's level once bound
    if (int32_t code = NoteOuterReferences(outer, query, *fresh); code != kOk) return code;
    if (query.set_link == 0) break;
    const uint8_t* link = outer.At(query.set_link, sizeof(SetOperationLink));
    if (link == nullptr) return kInvalidExpression;
    at = LoadRecord<SetOperationLink>(link).right;
  }
  if (int32_t code = OfferMemo(outer, *fresh); code != kOk) return code;
  try {
    fresh->saved_offsets.resize(fresh->outer_references.size());
    entries_.push_back(std::move(fresh));
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  entry = entries_.back().get();
  return kOk;
}

int32_t HostSubqueries::Run(ExprEvaluator& outer, Entry& entry) {
  if (outer.arena == nullptr) return kNullArgument;
  // Whatever the run leaves in the check space goes with the outer values.
  const uint32_t mark = outer.arena->CheckSpaceEnd();
  const uint32_t steps = run_.StepMark();
  entry.blocks.checker.Init(outer.services, outer.context, outer.arena, nullptr, nullptr);
  ValueType pending = ValueType::None;
  int32_t code = PreloadOuter(outer, entry, pending);
  if (code == kOk && pending != ValueType::None) {
    entry.rows.MarkPending(pending);
  } else if (code == kOk) {
    code = entry.blocks.Run(run_, outer, entry.block, CopiedCells::kVisible, entry.rows);
  }
  WithdrawOuter(outer, entry);
  // The rows are copied into entry.rows: the run's readers can go.
  run_.ReleaseStepsAfter(steps);
  outer.arena->RewindTo(mark);
  entry.ran = code == kOk && pending == ValueType::None;
  return code;
}

int32_t HostSubqueries::PreloadOuter(ExprEvaluator& outer, Entry& entry, ValueType& pending) {
  for (size_t i = 0; i < entry.outer_references.size(); ++i) {
    uint8_t* record = outer.OperandAt(entry.outer_references[i]);
    if (record == nullptr) return kInvalidExpression;
    const auto reference = LoadRecord<ColumnReference>(record);
    entry.saved_offsets[i] = reference.preloaded;
    // A level further out was preloaded by the run around this one.
    if (reference.query_level + 1 != entry.level) continue;
    StorePreloadedOffset(record, kNotPreloaded);
    ValueCell value{};
    int32_t code = outer.GetRecordFieldValue(record, value);
    if (code != kOk) return code;
    if (value.type == ValueType::NoRow || value.type == ValueType::ForeignRow) {
      // The outer row is not complete yet: the answer waits for it.
      if (pending != ValueType::NoRow) pending = value.type;
      continue;
    }
    code = entry.blocks.checker.Preload(record, value);
    value.ReleaseBuffer();
    if (code != kOk) return code;
  }
  return kOk;
}

void HostSubqueries::WithdrawOuter(ExprEvaluator& outer, Entry& entry) {
  for (size_t i = 0; i < entry.outer_references.size(); ++i) {
    uint8_t* record = outer.OperandAt(entry.outer_references[i]);
    if (record != nullptr) StorePreloadedOffset(record, entry.saved_offsets[i]);
  }
}

}  // namespace trelun
