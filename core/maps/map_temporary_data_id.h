#pragma once
// The bucket array of the HB-tree index check's set of visited data ids:
// 1024 zeroed pointer heads from the heap, which the check reads and fills
// itself. Construction and destruction are its only operations.
#include <cstdint>

namespace trelun {

class CMapTemporaryDataID {
 public:
  static constexpr int32_t kBuckets = 1024;

  // BucketCount() is 0 (and Buckets() null) when the array could not be had.
  CMapTemporaryDataID();
  ~CMapTemporaryDataID();
  CMapTemporaryDataID(const CMapTemporaryDataID&) = delete;
  CMapTemporaryDataID& operator=(const CMapTemporaryDataID&) = delete;

  void** Buckets() const { return buckets_; }
  int32_t BucketCount() const { return bucket_count_; }

 private:
  void** buckets_;
  int32_t bucket_count_;
};

}  // namespace trelun
