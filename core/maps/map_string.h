#pragma once
// The catalogue's map from a name to a borrowed record: at most the first 64
// characters of a name make its key, stored upper-cased (a name matched in
// any letter case) or as given (keep case, matched exactly). Writers take
// the map's LockPair; Find and the iteration take none. A removed entry's
// key is zeroed and its node reused by a later insert into its bucket;
// readers check a node's version around the key, so a key that a writer
// rewrites is never half-read. Memory that Clear and RemoveAll take away
// is freed only when no reader can still walk it.
#include <atomic>
#include <cstdint>

#include "core/locks/lock_pair.h"
#include "core/maps/bucket_array.h"

namespace trelun {

// A key as stored: 64 characters, zero-padded, plus room for a terminator.
inline constexpr uint32_t kMapStringKeyChars = 64;
struct MapStringKey {
  char text[72];
};

class CMapString {
 public:
  struct Node;
  using Array = BucketArray<Node>;

  CMapString() = default;
  ~CMapString();
  CMapString(const CMapString&) = delete;
  CMapString& operator=(const CMapString&) = delete;

  // Empties the map, then makes n buckets (8 when n is below 9). The name
  // hash shifts each byte by its position, so choose an odd (ideally prime)
  // n: with a power of two only the high bits of the last bytes would count.
  // kOk; kOutOfMemory without memory for the table.
  [[nodiscard]] int32_t Init(uint32_t n);
  void RemoveAll();
  // Empties every chain; the table and its size stay.
  void Clear();
  // kOk; kKeyPresent when the name was held (its value replaced);
  // kOutOfMemory when a node cannot be had; kNotInitialised without a
  // table; kBadArgument for a null or empty name.
  [[nodiscard]] int32_t Insert(const char* name, void* value, int32_t keep_case);
  // Looks for the upper-cased key, then the key as given. Null when absent.
  void* Find(const char* name) const;
  // The same two searches; the entry's key is zeroed. Null when absent.
  void* Remove(const char* name);
  // Live entries, counted under the lock.
  int32_t GetCount() const;
  int32_t Count() const { return count_.load(std::memory_order_relaxed); }
  uint32_t BucketCount() const;

  // Iteration without the lock; a caller that may meet Clear or RemoveAll
  // holds an EpochGuard around the walk. GetNext takes a node that GetFirst
  // or GetNext gave (not null) and copies its key.
  const Node* GetFirst() const;
  void GetNext(const Node* node, MapStringKey* key, void** value, const Node** next) const;

  // The bucket of a stored key in a table of n buckets.
  static uint32_t HashKey(const MapStringKey& key, uint32_t n);

  // For tests and debug builds, under the lock: true when every live node
  // sits in the bucket its key selects, no chain runs in a circle, the live
  // nodes number Count() and no node's version is left open.
  [[nodiscard]] bool CheckInvariants() const;

 private:
  const Node* FindNode(const MapStringKey& key, void** value) const;
  Node* FindForWrite(Array& array, const MapStringKey& key, Node** free_node) const;
  const Node* FirstLiveFrom(const Array* array, uint32_t bucket) const;

  std::atomic<int32_t> count_{0};
  std::atomic<Array*> table_{nullptr};
  mutable LockPair lock_;
};

}  // namespace trelun
