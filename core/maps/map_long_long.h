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

  // Empties the map, then makes n buckets (8 when n is below 9); 3 without memory.
  int32_t Init(uint32_t n);
  void RemoveAll();
  // 0; 3 when the key was present (value replaced) or memory is short; 78
  // without a table; 25 for key 0.
  int32_t Insert(uint64_t key, void* value);
  // Null when absent.
  void* Find(uint64_t key) const;

  int32_t BucketCount() const { return bucket_count_; }
  // For owners that walk the chains themselves.
  Node* const* Buckets() const { return buckets_; }

 private:
  int32_t bucket_count_ = 0;
  Node** buckets_ = nullptr;
};

}  // namespace trelun
