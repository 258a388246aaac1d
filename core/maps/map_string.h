#pragma once
// The catalogue's map from a name to a borrowed record: at most the first 64
// characters of a name make its key, stored upper-cased (a name matched in
// any letter case) or as given (keep case, matched exactly). Writers take
// the map's LockPair; Find and the iteration take none. A removed entry's
// key is zeroed and its node reused by a later insert into its bucket;
// readers check a node's version around the key, so a key that a writer
// rewrites is never half-read. The table grows (x8, x4, x2) when an insert
// meets a chain of four or more nodes; a find that overlapped a growth
// searches again until it has searched a stable table, so a name that stays
// present is never missed. Memory that Clear, RemoveAll and a growth take
// away is freed only when no reader can still walk it.
#include <atomic>
#include <cstdint>

#include "core/locks/lock_pair.h"
#include "core/maps/bucket_array.h"
#include "core/maps/chain_growth.h"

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

  // Empties the map, then makes n buckets (8 when n is below 9) to start
  // with; the table grows by itself. kOk; kOutOfMemory without memory for
  // the table.
  [[nodiscard]] int32_t Init(uint32_t n);
  void RemoveAll();
  // Empties every chain; the table and its present size stay.
  void Clear();
  // kOk; kKeyPresent when the name was held (its value replaced);
  // kOutOfMemory when a node cannot be had; kNotInitialised without a
  // table; kBadArgument for a null or empty name.
  [[nodiscard]] int32_t Insert(const char* name, void* value, int32_t keep_case);
  // Looks for the upper-cased key, then the key as given. Null when absent.
  void* Find(const char* name) const;
  // The same two searches; the entry's key is zeroed. Null when absent.
  void* Remove(const char* name);
  // Removes only the entry whose key `name` makes under the keep-case flag
  // as Insert took it, and with a `value` given only while it holds that
  // value; the removed value, or null when nothing was removed.
  void* RemoveKey(const char* name, int32_t keep_case, const void* value = nullptr);
  // Live entries, counted under the lock.
  int32_t GetCount() const;
  int32_t Count() const { return count_.load(std::memory_order_relaxed); }
  uint32_t BucketCount() const;

  // Iteration without the lock, in no particular order; a caller that may
  // meet Clear, RemoveAll or a growth holds an EpochGuard around the walk,
  // and a walk that overlaps a growth may skip or repeat entries. GetNext takes a node that GetFirst
  // or GetNext gave (not null) and copies its key.
  const Node* GetFirst() const;
  void GetNext(const Node* node, MapStringKey* key, void** value, const Node** next) const;

  // The bucket of a stored key in a table of n buckets: a multiply-xorshift
  // over the key's 8-byte words, spread over any n (not only powers of
  // two). Names that differ only in a numeric suffix land apart. In memory
  // only: no stored file holds it.
  static uint32_t HashKey(const MapStringKey& key, uint32_t n);

  // For tests and debug builds, under the lock: true when every live node
  // sits in the bucket its key selects, no chain runs in a circle, the live
  // nodes number Count(), no node's version is left open and no growth was
  // left half done.
  [[nodiscard]] bool CheckInvariants() const;

 private:
  bool FindNode(const MapStringKey& key, void** value) const;
  Node* FindForWrite(Array& array, const MapStringKey& key, Node** free_node, uint32_t* length) const;
  bool Grow();
  void* FreeNode(Node* node);
  const Node* FirstLiveFrom(const Array* array, uint32_t bucket) const;

  std::atomic<int32_t> count_{0};
  std::atomic<Array*> table_{nullptr};
  ChainGrowthState<Array> growth_;
  mutable LockPair lock_;
};

}  // namespace trelun
