/*
 * Keeps two counters per repeated table, nodes noted and nodes entered, plus a map from row id to
 * the arena handle of that row's newest kept record. KeepsRowsOf compares the counters, so its
 * answer holds only once Note has seen the whole statement. Keep fills the map and BuildOnEarlier
 * reads it.
 */
#include "server/sql/tablekinds/repeated_targets.h"

#include <cstring>
#include <new>

#include "core/common/result_codes.h"
#include "core/session/service_bson.h"
#include "server/system/execute_context.h"

namespace trelun {

// Matches by address; the result is valid only until Note next grows tables_.
RepeatedTargets::Table* RepeatedTargets::Find(const ObjectInfo* table) {
  for (Table& t : tables_) {
    if (t.table == table) return &t;
  }
  return nullptr;
}

const RepeatedTargets::Table* RepeatedTargets::Find(const ObjectInfo* table) const {
  for (const Table& t : tables_) {
    if (t.table == table) return &t;
  }
  return nullptr;
}

void RepeatedTargets::Note(const ObjectInfo* table) {
  if (Table* t = Find(table); t != nullptr) {
    ++t->nodes;
    return;
  }
  for (const ObjectInfo* once : named_once_) {
    if (once == table) {
      // Starts at 2 because the first node was recorded only in named_once_; a third node takes
      // the early return above and makes it 3.
      tables_.push_back(Table{table, 2, 0, {}});
      return;
    }
  }
  // Without room to remember it, the table takes its entry at once.
  if (!named_once_.PushBack(table)) tables_.push_back(Table{table, 1, 0, {}});
}

void RepeatedTargets::Enter(const ObjectInfo* table) {
  if (Table* t = Find(table); t != nullptr) ++t->entered;
}

bool RepeatedTargets::KeepsRowsOf(const ObjectInfo* table) const {
  const Table* t = Find(table);
  // With two nodes, the first gives 1 < 2 and keeps its rows; the last gives 2 < 2 and copies
  // nothing.
  return t != nullptr && t->entered < t->nodes;
}

int32_t RepeatedTargets::Keep(CExecuteContext& context, const ObjectInfo* table, uint64_t data_id, RecordView record) {
  Table* t = Find(table);
  if (t == nullptr || context.arena == nullptr || record.bytes == nullptr) return kNullArgument;
  Image image;
  uint8_t* place = nullptr;
  if (const int32_t code = context.arena->AllocStringSpace(record.length, image.handle, place); code != kOk) {
    return code;
  }
  std::memcpy(place, record.bytes, record.length);
  image.length = record.length;
  try {
    // A later node's record of the same row replaces the earlier handle.
    t->images[data_id] = image;
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return kOk;
}

void RepeatedTargets::BuildOnEarlier(const ObjectInfo* table, RecordHeadRecord& head) const {
  const Table* t = Find(table);
  if (t == nullptr || t->images.empty()) return;
  // The head is a stored record: its fields are read by value, never bound
  // to a reference (they need not be aligned).
  const uint64_t data_id = head.data_id;
  const auto found = t->images.find(data_id);
  // No earlier node kept this row, so the head's old image stays as it was.
  if (found == t->images.end()) return;
  head.old_image = found->second.handle;
  head.old_length = found->second.length;
}

}  // namespace trelun
