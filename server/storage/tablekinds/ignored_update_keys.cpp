/*
 * Tells whether a row's new image would repeat a unique key, held either by a stored row or by a
 * row this object has already let through. Meets is called once per changed row, and its answers
 * build on each other: an accepted row whose keys moved leaves its new keys, its id and its image
 * behind for later calls.
 */
#include "server/storage/tablekinds/ignored_update_keys.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/storage/tablekinds/duplicate_rows.h"
#include "server/storage/tablekinds/index_key_writer.h"

namespace trelun {
namespace {

// Neither key sorting before the other makes them equal.
bool SameKey(const UniqueKey& a, const UniqueKey& b) {
  const KeyLess less;
  return !less(a, b) && !less(b, a);
}

}  // namespace

IgnoredUpdateKeys::IgnoredUpdateKeys(CExecuteContext& context, const ObjectInfo& table)
    : context_(context), columns_(ColumnsOfObject(table)) {
  for (const IndexInfo* index = table.m_pIndexList; index != nullptr; index = index->m_pNext) {
    if (IsUniqueIndex(*index)) unique_.push_back(index);
  }
  // keys_[i] holds the new keys for the index unique_[i].
  keys_.resize(unique_.size());
}

int32_t IgnoredUpdateKeys::Meets(uint64_t data_id, RecordView previous, RecordView built, bool* duplicate) {
  *duplicate = false;
  if (unique_.empty()) return kOk;
  // The new image is kept: the keys held from now on refer into it.
  auto image = std::make_unique<uint8_t[]>(built.length);
  std::memcpy(image.get(), built.bytes, built.length);
  const RecordView kept{image.get(), built.length};
  std::vector<IndexSearchState> states(unique_.size());
  bool moves = false;
  for (size_t i = 0; i < unique_.size(); ++i) {
    IndexSearchState old_key;
    if (int32_t code = BuildIndexKey(columns_, *unique_[i], previous, old_key); code != kOk) return code;
    if (int32_t code = BuildIndexKey(columns_, *unique_[i], kept, states[i]); code != kOk) return code;
    IndexSearchState& state = states[i];
    // A key with a NULL part never counts as a duplicate.
    if (HasNullPart(state)) continue;
    if (!HasNullPart(old_key) && SameKey(KeyOf(old_key), KeyOf(state))) continue;  // its own key
    moves = true;
    bool held = keys_[i].count(KeyOf(state)) != 0;
    if (!held) {
      uint64_t found = 0;
      if (int32_t code = FindStoredDuplicate(context_, *unique_[i], state, &found); code != kOk) return code;
      // A stored row that has moved no longer counts by its old key. If row 7 went from key 1 to
      // key 2, another row may take 1 although the search still finds row 7 there.
      held = found != 0 && found != data_id && moved_.count(found) == 0;
    }
    if (held) {
      WarnDuplicateKey(*unique_[i], state);
      *duplicate = true;
      // Nothing has been recorded yet, so a rejected row leaves no trace for later calls.
      return kOk;
    }
  }
  if (!moves) return kOk;
  // Keys that did not change are recorded too, because once the row is in moved_ a stored match
  // with it is ignored and only keys_ can still reveal it.
  for (size_t i = 0; i < unique_.size(); ++i) {
    if (!HasNullPart(states[i])) keys_[i].emplace(KeyOf(states[i]), 0);
  }
  moved_.insert(data_id);
  // Moving the pointer leaves the bytes where they are, so the keys stay valid.
  images_.push_back(std::move(image));
  return kOk;
}

}  // namespace trelun
