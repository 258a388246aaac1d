/*
 * Decides, row by row, whether a changed row may take its new unique keys. The constructor gathers
 * the table's unique indexes; Meets then builds the row's keys from both images, tests each
 * changed key against those of earlier rows and of stored rows, and records the row only once
 * every index has passed. The answers depend on the order of the calls.
 */
#include "server/sql/tablekinds/ignored_update_keys.h"

#include <algorithm>
#include <cstring>

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/tablekinds/duplicate_rows.h"
#include "server/sql/statement_rows/index_key_writer.h"

namespace trelun {
namespace {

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
  keys_.resize(unique_.size());
}

int32_t IgnoredUpdateKeys::Meets(uint64_t data_id, RecordView previous, RecordView built, bool* duplicate) {
  *duplicate = false;
  if (unique_.empty()) return kOk;
  // The new image is kept: the keys held from now on refer into it.
  auto image = std::make_unique<uint8_t[]>(built.length);
  std::memcpy(image.get(), built.bytes, built.length);
  const RecordView kept{image.get(), built.length};
  std::vector<std::vector<IndexSearchState>> states(unique_.size());
  bool moves = false;
  for (size_t i = 0; i < unique_.size(); ++i) {
    std::vector<IndexSearchState> old_keys;
    if (int32_t code = AppendUniqueKeys(columns_, *unique_[i], previous, pool_, old_keys); code != kOk) return code;
    if (int32_t code = AppendUniqueKeys(columns_, *unique_[i], kept, pool_, states[i]); code != kOk) return code;
    for (IndexSearchState& state : states[i]) {
      const UniqueKey key = KeyOf(state);
      const auto own = [&key](const IndexSearchState& old_key) { return SameKey(KeyOf(old_key), key); };
      if (std::any_of(old_keys.begin(), old_keys.end(), own)) continue;  // its own key
      moves = true;
      bool held = keys_[i].count(key) != 0;
      if (!held) {
        uint64_t found = 0;
        if (int32_t code = FindStoredDuplicate(context_, *unique_[i], state, &found); code != kOk) return code;
        // With key 10 stored in row 1 and 20 in row 2, changing row 1 to 20 finds row 2 and is
        // refused; had row 2 gone to 30 first, it would be in moved_ and row 1 would go ahead.
        held = found != 0 && found != data_id && moved_.count(found) == 0;
      }
      if (held) {
        WarnDuplicateKey(*unique_[i], state);
        *duplicate = true;
        return kOk;
      }
    }
  }
  if (!moves) return kOk;
  // Unchanged keys are recorded too: moved_ makes the test pass over the whole stored row, so a
  // key it kept would otherwise look free.
  for (size_t i = 0; i < unique_.size(); ++i) {
    for (const IndexSearchState& state : states[i]) keys_[i].emplace(KeyOf(state), 0);
  }
  moved_.insert(data_id);
  // Moving the pointer leaves the bytes where they are, so the recorded keys still refer to valid
  // memory.
  images_.push_back(std::move(image));
  return kOk;
}

}  // namespace trelun
