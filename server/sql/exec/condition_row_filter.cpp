/*
 * Runs the condition checker on the row behind a key's data id and reports a match only for a
 * definite true, so an unknown answer rejects the row.
 */
#include "server/sql/exec/condition_row_filter.h"

#include "core/common/result_codes.h"
#include "server/sql/evaluator/value_compare.h"

namespace trelun {

int32_t ConditionRowFilter::RowMatches(int64_t data_id, bool* match) const {
  *match = false;
  if (checker_ == nullptr) return kNullArgument;
  DataID id = static_cast<DataID>(data_id);
  uint8_t answer = kAnswerFalse;
  int32_t code = checker_->CheckRecord(id, answer);
  if (code != kOk) return code;
  *match = answer == kAnswerTrue;
  return kOk;
}

}  // namespace trelun
