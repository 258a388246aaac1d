/*
 * Reads an index's JSON path into steps and then finds the key value of each record at that path.
 * Open must succeed before the other methods are used, because they work on the steps and count it
 * sets. Read then loads one record's document, which Elements and Value use until the next Read.
 * For a multi-valued key, Elements says how many keys the record gives and Value fetches one
 * element at a time.
 */
#include "server/storage/records/json_path_key.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/encoding/log_field_value.h"
#include "core/values/cell/fresh_cells.h"
#include "server/storage/records/record_columns.h"
#include "server/storage/records/stored_record_reader.h"

namespace trelun {

int32_t JsonPathKey::Open(const IndexInfo& index, CTrelunBufferPool& pool) {
  const IndexKeyPath* path = index.m_pKeyPath;
  // The count is set again after the loop, so an Open that fails halfway leaves a path of zero
  // steps, even if some entries of steps_ are already filled.
  count_ = 0;
  wildcard_ = -1;
  if (path == nullptr || path->m_pSteps == nullptr || path->m_nStepCount <= 0 || path->m_nStepCount > kMaxSteps) {
    return kBadArgument;
  }
  for (int32_t s = 0; s < path->m_nStepCount; ++s) {
    JsonKeyStep& step = steps_[s];
    const char* name = path->m_pSteps[s] == nullptr ? "" : path->m_pSteps[s];
    const IndexKeyPathStep* info = path->m_pStepInfo == nullptr ? nullptr : &path->m_pStepInfo[s];
    // With step info the name ends at its stored length or at an earlier NUL; without it the NUL
    // alone ends the name.
    const auto length = static_cast<int32_t>(info != nullptr ? strnlen(name, info->m_nNameLength) : std::strlen(name));
    if (const int32_t code = SetJsonKeyStepName(name, length, pool, &step); code != kOk) return code;
    step.subscript = info != nullptr && info->m_nFlag != 0 ? info->m_nArrayIndex : kJsonKeyNoSubscript;
  }
  count_ = path->m_nStepCount;
  wildcard_ = JsonKeyWildcardStep(steps_, count_);
  return kOk;
}

bool JsonPathKey::Names(const JsonKeyStep* steps, int32_t count) const {
  if (count != count_) return false;
  for (int32_t s = 0; s < count; ++s) {
    const JsonKeyStep& mine = steps_[s];
    const JsonKeyStep& theirs = steps[s];
    if (mine.subscript != theirs.subscript || mine.name_length != theirs.name_length) return false;
    if (mine.name_length > 0 && std::memcmp(mine.name, theirs.name, static_cast<size_t>(mine.name_length)) != 0) {
      return false;
    }
  }
  return true;
}

int32_t JsonPathKey::Read(const ObjectColumns& table, RecordView record) {
  has_document_ = false;
  if (!HasExtraJsonSlot(table)) return kOk;
  const uint8_t* entry = nullptr;
  uint32_t size = 0;
  if (const int32_t code = GetExtraJsonEntry(table, record, &entry, &size); code != kOk) return kFailed;
  // The document starts after the entry's first byte, so an entry of one byte has none and counts
  // as absent, not as damaged.
  if (entry == nullptr || size < 2) return kOk;
  if (document_.Open(entry + 1, size - 1) != JsonLookup::kFound) return kFailed;
  has_document_ = true;
  return kOk;
}

int32_t JsonPathKey::Elements() const {
  if (!has_document_ || wildcard_ < 0) return 0;
  int32_t elements = 0;
  return CountJsonKeyElements(document_, steps_, count_, &elements) == JsonLookup::kFound ? elements : 0;
}

int32_t JsonPathKey::Value(int32_t element, ValueType type, CTrelunBufferPool& pool, ValueCell& out) const {
  out = NullCell();
  if (!has_document_) return kOk;
  StoredJsonValue value{};
  const JsonLookup found = FindAtJsonKeyPath(document_, steps_, count_, element, &value);
  if (found == JsonLookup::kDamaged) return kFailed;
  if (found == JsonLookup::kMissing) return kOk;
  return JsonKeyCell(value, type, pool, out);
}

}  // namespace trelun
