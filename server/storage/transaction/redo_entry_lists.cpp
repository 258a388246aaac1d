/*
 * Stores copied redo entries back to back in one byte arena, with a small record per entry that
 * holds its offset, and marks entries as taken back instead of erasing them. Offsets stay right
 * when the arena grows, but a span from bytes() must not be used after the next Add.
 */
#include "server/storage/transaction/redo_entry_lists.h"

#include <new>

#include "core/common/result_codes.h"

namespace trelun {

int32_t RedoEntryList::Add(std::span<const uint8_t> entry, int64_t stamp, uint16_t number, uint64_t sequence) {
  const size_t offset = arena_.size();
  try {
    // Room for the entry first (growing geometrically), so that a failed
    // copy leaves no entry behind.
    if (entries_.size() == entries_.capacity()) entries_.reserve(entries_.size() * 2 + 64);
    arena_.insert(arena_.end(), entry.begin(), entry.end());
  } catch (const std::bad_alloc&) {
    arena_.resize(offset);
    return kOutOfMemory;
  }
  entries_.push_back(RedoDataEntry{offset, static_cast<uint32_t>(entry.size()), stamp, number, false, sequence});
  return kOk;
}

bool RedoEntryList::RemoveStatement(int64_t stamp, uint16_t number) {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (!it->removed && it->stamp == stamp && it->number == number) {
      it->removed = true;
      ++removed_;
      return true;
    }
  }
  return false;
}

size_t RedoEntryList::RemoveFrom(int64_t stamp, uint16_t first) {
  size_t count = 0;
  for (RedoDataEntry& entry : entries_) {
    // With first 3, statements 1 and 2 stay while 3 and above go.
    if (!entry.removed && entry.stamp == stamp && entry.number >= first) {
      entry.removed = true;
      ++count;
    }
  }
  removed_ += count;
  return count;
}

void RedoEntryList::Clear() {
  arena_.clear();
  entries_.clear();
  removed_ = 0;
}

}  // namespace trelun
