#include "server/sql/exec/empty_access.h"

#include <cstddef>

#include "core/session/access_records.h"
#include "core/session/from_records.h"
#include "core/session/plan_records.h"
#include "core/session/statement_records.h"
#include "server/sql/evaluator/expr_evaluator.h"

namespace trelun {
namespace {

constexpr int32_t kMostChainRecords = 4096;

bool RecordHoldsNoKey(const ExprEvaluator& evaluator, uint32_t handle, const IndexAccessRecord& record) {
  if (record.part_count == 0) return false;  // a whole index
  const uint8_t* place = evaluator.At(handle, IndexAccessRecordSize(record.part_count));
  if (place == nullptr) return false;
  for (uint32_t part = 0; part < record.part_count; ++part) {
    if (LoadRecord<KeyRange>(place + KeyRangeOffset(part)).empty != 0) return true;
  }
  return false;
}

}  // namespace

bool AccessHoldsNoKey(const ExprEvaluator& evaluator, uint32_t access) {
  if (access == 0) return false;
  for (int32_t guard = 0; access != 0; ++guard) {
    const uint8_t* place = evaluator.At(access, sizeof(IndexAccessRecord));
    if (place == nullptr || guard >= kMostChainRecords) return false;
    const auto record = LoadRecord<IndexAccessRecord>(place);
    if (!RecordHoldsNoKey(evaluator, access, record)) return false;
    access = record.next;
  }
  return true;
}

bool ChainReadsNoRow(const ExprEvaluator& evaluator, uint32_t first_step) {
  uint32_t handle = first_step;
  for (int32_t guard = 0; handle != 0 && guard < kMaxJoinTables; ++guard) {
    const uint8_t* place = evaluator.At(handle, sizeof(PlanTableRecord));
    if (place == nullptr || place[offsetof(PlanTableRecord, form)] != kPlanStepTable) return false;
    const auto step = LoadRecord<PlanTableRecord>(place);
    if (step.access_kind == kAccessIndex && AccessHoldsNoKey(evaluator, step.access)) return true;
    handle = step.next;
  }
  return false;
}

}  // namespace trelun
