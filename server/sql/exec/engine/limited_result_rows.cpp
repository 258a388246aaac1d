/*
 * Cuts a finished container's rows to a LIMIT as they are read: MoveFirst resets the counters and
 * skips the offset, then NextRow hands on rows until the count is used up.
 */
#include "server/sql/exec/engine/limited_result_rows.h"

#include "core/common/result_codes.h"

namespace trelun {

int32_t LimitedResultRows::MoveFirst() {
  given_ = 0;
  passed_ = 0;
  rest_counted_ = false;
  if (int32_t code = rows_.MoveFirst(); code != kOk) return code;
  for (uint64_t skipped = 0; skipped < limit_.offset; ++skipped) {
    const uint64_t* ids = nullptr;
    const ValueCell* row = nullptr;
    if (int32_t code = rows_.NextRow(&ids, &row); code != kOk) return code;
    if (row == nullptr) break;
    ++passed_;
  }
  return kOk;
}

int32_t LimitedResultRows::NextRow(const ValueCell** row) {
  *row = nullptr;
  // With offset 2, count 3, ten rows and count_rest_ set, passed_ is 2 after MoveFirst, 5 after
  // three rows and 10 after the fourth call, which gives a null row.
  if (limit_.count != DriverLimit::kNone && given_ >= limit_.count) return count_rest_ ? CountRest() : kOk;
  const uint64_t* ids = nullptr;
  if (int32_t code = rows_.NextRow(&ids, row); code != kOk) return code;
  if (*row != nullptr) {
    ++given_;
    ++passed_;
  }
  return kOk;
}

int32_t LimitedResultRows::CountRest() {
  if (rest_counted_) return kOk;
  rest_counted_ = true;
  for (;;) {
    const uint64_t* ids = nullptr;
    const ValueCell* row = nullptr;
    if (int32_t code = rows_.NextRow(&ids, &row); code != kOk) return code;
    if (row == nullptr) return kOk;
    ++passed_;
  }
}

}  // namespace trelun
