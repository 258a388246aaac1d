#include "server/host/host_subqueries.h"

#include <new>

#include "core/common/result_codes.h"
#include "core/session/query_records.h"
#include "core/session/service_bson.h"
#include "server/host/limited_result_rows.h"
#include "server/sql/exec/column_reference.h"

namespace trelun {
namespace {

// More blocks in one chain than any parse makes: a damaged document.
constexpr uint32_t kMostChainBlocks = 4096;

}  // namespace

int32_t HostSubqueries::RunSubquery(ExprEvaluator& outer, uint32_t block, SubqueryRows*& rows) {
  rows = nullptr;
  Entry* entry = nullptr;
  if (int32_t code = Find(outer, block, entry); code != kOk) return code;
  if (!entry->ran || !entry->outer_references.empty()) {
    if (int32_t code = Run(outer, *entry); code != kOk) return code;
  }
  rows = &entry->rows;
  return kOk;
}

int32_t HostSubqueries::Find(ExprEvaluator& outer, uint32_t block, Entry*& entry) {
  for (auto& known : entries_) {
    if (known->block == block) {
      entry = known.get();
      return kOk;
    }
  }
  const uint8_t* place = outer.At(block, sizeof(QueryBlock));
  if (place == nullptr) return kInvalidExpression;
  const auto first = LoadRecord<QueryBlock>(place);
  if (first.set_link != 0) return kUnderDevelopment;  // a chain of blocks as a sub-query
  auto fresh = std::unique_ptr<Entry>(new (std::nothrow) Entry());
  if (fresh == nullptr) return kOutOfMemory;
  fresh->block = block;
  fresh->level = first.update_delete;  // the block's level once bound
  // The block's references include those of the blocks inside it.
  for (uint32_t i = 0; i < first.reference_count && i < kMostChainBlocks * 64; ++i) {
    const uint8_t* handle_place = outer.At(first.references + i * uint32_t{sizeof(uint32_t)}, sizeof(uint32_t));
    if (handle_place == nullptr) return kInvalidExpression;
    const auto handle = LoadRecord<uint32_t>(handle_place);
    const uint8_t* record = outer.OperandAt(handle);
    if (record == nullptr || !IsColumnReference(record)) return kInvalidExpression;
    if (LoadRecord<ColumnReference>(record).query_level < fresh->level) {
      try {
        fresh->outer_references.push_back(handle);
      } catch (const std::bad_alloc&) {
        return kOutOfMemory;
      }
    }
  }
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
  const uint8_t* place = outer.At(entry.block, sizeof(QueryBlock));
  if (place == nullptr) return kInvalidExpression;
  const auto query = LoadRecord<QueryBlock>(place);
  // Whatever the run leaves in the check space goes with the outer values.
  const uint32_t mark = outer.arena->CheckSpaceEnd();
  entry.checker.Init(outer.services, outer.context, outer.arena, nullptr, nullptr);
  int32_t code = PreloadOuter(outer, entry);
  DriverLimit limit;
  if (code == kOk) {
    entry.container.Reset();
    code = run_.RunSubqueryBlock(query, entry.container, entry.checker, limit);
  }
  if (code == kOk) code = CopyRows(entry, limit);
  WithdrawOuter(outer, entry);
  outer.arena->RewindTo(mark);
  entry.ran = code == kOk;
  return code;
}

int32_t HostSubqueries::PreloadOuter(ExprEvaluator& outer, Entry& entry) {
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
    if (code == kOk) code = entry.checker.Preload(record, value);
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

int32_t HostSubqueries::CopyRows(Entry& entry, const DriverLimit& limit) {
  entry.rows.Clear();
  LimitedResultRows source(entry.container, limit);
  if (int32_t code = source.MoveFirst(); code != kOk) return code;
  ValueCell visible[255];
  for (;;) {
    const ValueCell* row = nullptr;
    if (int32_t code = source.NextRow(&row); code != kOk) return code;
    if (row == nullptr) return kOk;
    // The all-NULL combination of a driver that found no row.
    if (source.CellCount() != 0 && row[0].type == ValueType::NoRow) continue;
    uint8_t width = 0;
    for (uint32_t c = 0; c < source.CellCount() && width < 255; ++c) {
      if (!source.Hidden(c)) visible[width++] = row[c];
    }
    if (int32_t code = entry.rows.Append(visible, width); code != kOk) return code;
  }
}

}  // namespace trelun
