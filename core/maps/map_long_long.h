#pragma once
// A fixed-size chained map from a 64-bit key to a borrowed pointer for one
// owning thread: no lock, no element count. Key 0 is the free mark.
#include <cstdint>

namespace trelun {

class CMapLongLong {
 public:
  struct Node {
    uint64_t key;
    void* value;
    Node* next;
  };

  CMapLongLong() = default;
  ~CMapLongLong() { RemoveAll(); }
  CMapLongLong(const CMapLongLong&) = delete;
  CMapLongLong& operator=(const CMapLongLong&) = delete;

  // Empties the map, then makes n buckets (8 when n is below 9). kOk;
  // kOutOfMemory without memory for the table.
  [[nodiscard]] int32_t Init(uint32_t n);
  void RemoveAll();
  // kOk; kKeyPresent when the key was held (its value replaced);
  // kOutOfMemory when a node cannot be had; kNotInitialised without a
  // table; kBadArgument for key 0.
  [[nodiscard]] int32_t Insert(uint64_t key, void* value);
  // Null when absent.
  void* Find(uint64_t key) const;

  int32_t BucketCount() const { return bucket_count_; }
  // For owners that walk the chains themselves.
  Node* const* Buckets() const { return buckets_; }

  // For tests and debug builds: true when every held key sits in the bucket
  // it selects and no chain runs in a circle.
  [[nodiscard]] bool CheckInvariants() const;

 private:
  int32_t bucket_count_ = 0;
  Node** buckets_ = nullptr;
};

}  // namespace trelun
