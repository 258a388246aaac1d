#pragma once
// A set of 32-bit numbers kept per session and transaction (the tables
// whose locks a session holds). The first 257 numbers live inline, so the
// common transaction never allocates; past them the set grows onto the heap
// in blocks of 257, freed when its owner empties it (Clear) at the start of
// a transaction.
#include <cstddef>
#include <cstdint>

#include "core/maps/number_chain_set.h"

namespace trelun {

struct DataEntry {
  uint32_t number;
  uint32_t reserved;
  DataEntry* next;

  bool Matches(const DataEntry& other) const { return number == other.number; }
  // Numbers are never removed one by one.
  bool Removed() const { return false; }
};
static_assert(sizeof(DataEntry) == 16 && offsetof(DataEntry, next) == 8);

class CMapData {
 public:
  static constexpr uint32_t kInlineCapacity = 257;

  // kOk when added or already held; kOutOfMemory when a heap block cannot
  // be had (the number is then not added).
  [[nodiscard]] int32_t Add(uint32_t number) { return set_.Add(DataEntry{number, 0, nullptr}); }
  bool Contains(uint32_t number) { return set_.Find(DataEntry{number, 0, nullptr}) != nullptr; }

  void Clear() { set_.Clear(); }
  uint32_t Count() const { return set_.Count(); }
  // Number i in order of addition (i below Count()).
  uint32_t At(uint32_t i) const { return set_.At(i).number; }
  // For tests and debug builds (see NumberChainSet::CheckInvariants).
  [[nodiscard]] bool CheckInvariants() const { return set_.CheckInvariants(); }

 private:
  NumberChainSet<DataEntry, true> set_;
};

}  // namespace trelun
