/*
 * Compares an index key with a stored record part by part and stops at the first one that differs.
 * RecordHoldsKey reads each column through GetFieldValue with a pool that lives for the one call,
 * so the values read must not be kept beyond it.
 */
#include "server/storage/records/stored_record_key.h"

#include "core/common/result_codes.h"
#include "core/memory/arena_pool.h"
#include "core/values/compare/compare_predicates.h"
#include "server/storage/records/stored_record_reader.h"

namespace trelun {

namespace {

bool IsNullValue(const ValueCell& cell) { return cell.type == ValueType::Null || cell.type == ValueType::None; }

}  // namespace

bool KeyHasNull(const RowKey& key) {
  if (key.values == nullptr) return false;
  for (int32_t i = 0; i < key.count; ++i) {
    if (IsNullValue(key.values[i])) return true;
  }
  return false;
}

int32_t RecordHoldsKey(const ObjectInfo& table, RecordView record, const RowKey& key, KeyNulls nulls, bool* holds) {
  *holds = false;
  // A key of 0 parts passes without arrays, and the record then counts as holding it.
  if (key.count > 0 && (key.columns == nullptr || key.values == nullptr)) return kNullArgument;
  // Column values only take pool memory for JSON text; the pool gets a
  // block the first time one does.
  CTrelunBufferPool pool;
  for (int32_t i = 0; i < key.count; ++i) {
    const ValueCell& wanted = key.values[i];
    if (nulls == KeyNulls::kNeverCollide && IsNullValue(wanted)) return kOk;
    ValueCell stored{};
    if (const int32_t rc = GetFieldValue(table, record, key.columns[i], stored, pool); rc != kOk) return rc;
    if (nulls == KeyNulls::kNeverCollide && IsNullValue(stored)) return kOk;
    // A result of 0 means a mismatch here, not the "equal" of a three-way comparison.
    if (CompareEqual(stored, wanted) == 0) return kOk;
  }
  *holds = true;
  return kOk;
}

}  // namespace trelun
