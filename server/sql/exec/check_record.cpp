// The row check of a data id: index scans that do not read the row
// themselves hand the checker the data id of each key they accept.
#include "core/common/result_codes.h"
#include "server/sql/evaluator/value_compare.h"
#include "server/sql/exec/condition_checker.h"

namespace trelun {

int32_t ConditionChecker::CheckRecord(DataID& id, uint8_t& answer) {
  answer = kAnswerFalse;
  if (storage == nullptr) return kNullArgument;
  evaluator.scratch.Reset();
  RecordFetch fetch;
  fetch.asked = id;
  int32_t code = storage->ReadRecord(fetch);
  if (code != kOk || fetch.image == nullptr) return code;
  id = fetch.found;
  RowSlot row;
  row.kind = RowKind::kStoredRecord;
  row.length = fetch.length;
  row.timestamp = fetch.timestamp;
  row.data_id = fetch.found;
  row.data = fetch.image;
  code = CheckCondition(nullptr, &row, condition, answer);
  if (code == kOk && answer == kAnswerLater) answer = kAnswerTrue;
  // The row's bytes belong to the storage's next read: nothing may keep
  // pointing at them.
  evaluator.current_row = nullptr;
  return code;
}

}  // namespace trelun
