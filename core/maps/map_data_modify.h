#pragma once
// The set of (file number, number) pairs whose data a session's transaction
// changed. At most 257 pairs: its owner empties it (Clear) at commit and
// rollback and as soon as it holds more than 256 pairs; an addition to a
// full set is refused. It never allocates.
#include <cstddef>
#include <cstdint>

#include "core/maps/number_chain_set.h"

namespace trelun {

struct DataModifyEntry {
  uint8_t file_number;
  uint8_t reserved[3];
  uint32_t number;
  DataModifyEntry* next;

  bool Matches(const DataModifyEntry& other) const {
    return file_number == other.file_number && number == other.number;
  }
  // File number 0 with number 0 marks a removed pair.
  bool Removed() const { return file_number == 0 && number == 0; }
};
static_assert(sizeof(DataModifyEntry) == 16);
static_assert(offsetof(DataModifyEntry, number) == 4 && offsetof(DataModifyEntry, next) == 8);

class CMapDataModify {
 public:
  static constexpr uint32_t kCapacity = 257;

  // kOk when added or already held; kOutOfMemory when the set is full;
  // kBadArgument for the pair (0, 0), which marks removed entries and
  // cannot be held.
  [[nodiscard]] int32_t Add(uint8_t file_number, uint32_t number);
  // The pair's entry becomes a removed one (0, 0); the count stays. kOk.
  [[nodiscard]] int32_t Remove(uint8_t file_number, uint32_t number);
  bool Contains(uint8_t file_number, uint32_t number);

  void Clear() { set_.Clear(); }
  // Entries in order of addition, removed ones included.
  uint32_t Count() const { return set_.Count(); }
  const DataModifyEntry& At(uint32_t i) const { return set_.At(i); }
  // For tests and debug builds (see NumberChainSet::CheckInvariants).
  [[nodiscard]] bool CheckInvariants() const { return set_.CheckInvariants(); }

 private:
  NumberChainSet<DataModifyEntry, false> set_;
};

}  // namespace trelun
