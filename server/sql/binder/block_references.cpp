// The column references of a query block: every column a block and the
// blocks inside it name (ROWNUM aside), kept in the block as an array of
// operand handles ordered by table number. A block whose references reach
// a level outside it is correlated: it cannot run on its own, so it is
// neither run at bind time nor planned apart from the block it lives in.
#include <algorithm>
#include <cstring>

#include "core/common/result_codes.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/records/column_reference.h"

namespace trelun {

void CExecutePlanManager::NoteReference(uint32_t operand, uint8_t column) {
  if (column != kRowNumberColumn) references_.push_back(operand);
}

int32_t CExecutePlanManager::RecordBlockReferences(uint32_t block, size_t mark) {
  QueryBlock b{};
  if (!view_.Load(block, b) || mark > references_.size()) return kBadArgument;
  struct Entry {
    uint8_t table_number;
    uint32_t handle;
  };
  std::vector<Entry> entries;
  entries.reserve(references_.size() - mark);
  for (size_t i = mark; i < references_.size(); ++i) {
    ColumnReference reference{};
    if (!view_.Load(references_[i], reference)) return kInvalidExpression;
    entries.push_back({reference.table_number, references_[i]});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& x, const Entry& y) { return x.table_number < y.table_number; });
  uint32_t array = 0;
  if (!entries.empty()) {
    const auto bytes = static_cast<uint32_t>(entries.size() * sizeof(uint32_t));
    if (int32_t rc = view_.Append(bytes, true, array); rc != kOk) return rc;
    uint8_t* place = view_.At(array, bytes);
    if (place == nullptr) return kOutOfMemory;
    for (size_t i = 0; i < entries.size(); ++i) {
      std::memcpy(place + i * sizeof(uint32_t), &entries[i].handle, sizeof(uint32_t));
    }
  }
  b.reference_count = static_cast<uint32_t>(entries.size());
  b.references = array;
  (void)view_.Store(block, b);  // loaded above; an append leaves handles where they were
  return kOk;
}

int32_t CExecutePlanManager::IsCorrelatedBlock(uint32_t block, bool& correlated) const {
  correlated = false;
  QueryBlock b{};
  if (!view_.Load(block, b)) return kBadArgument;
  const uint32_t level = b.update_delete;  // the block's level once bound
  for (uint32_t i = 0; i < b.reference_count; ++i) {
    uint32_t handle = 0;
    ColumnReference reference{};
    if (!view_.Load(b.references + i * uint32_t{sizeof handle}, handle) || !view_.Load(handle, reference)) {
      return kInvalidExpression;
    }
    if (reference.query_level == 0) return kInvalidObjectId;
    if (reference.query_level < level) correlated = true;
  }
  return kOk;
}

}  // namespace trelun
