/*
 * Remembers distinct non-null pointers, first in a short inline list and later in a hash table
 * with chained nodes. A null heads_ tells the methods that the list is still in use. Add searches
 * first and makes room only for a pointer that is new. Arrays and nodes come from pool_, where
 * replaced arrays also stay.
 */
#include "core/maps/map_data_id.h"

#include <cstdint>

#include "core/maps/hash_key_to_bucket.h"
#include "core/maps/map_results.h"
#include "core/maps/value_map_growth.h"

namespace trelun {

CMapDataID::~CMapDataID() {
  count_ = 0;
  // Arrays and nodes live in the pool and go with it when the set owns it.
  if (heads_ != nullptr) bucket_count_ = 0;
}

uint32_t CMapDataID::BucketOf(const void* p, uint32_t buckets) {
  return HashKeyToBucket(static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)), buckets);
}

bool CMapDataID::FindHashed(const void* p) const {
  // Heads sit in the array itself, so an empty bucket is a head with a null pointer, not a null h.
  // As pointers are not removed, the walk can stop there.
  for (const Head* h = &heads_[BucketOf(p, bucket_count_)]; h != nullptr && !IsEmpty(*h); h = h->next) {
    if (h->pointer == p) return true;
  }
  return false;
}

int32_t CMapDataID::Contains(const void* p) const {
  if (p == nullptr) return 0;
  if (heads_ == nullptr) {
    for (uint32_t i = 0; i < count_; ++i) {
      if (inline_[i] == p) return 1;
    }
    return 0;
  }
  return FindHashed(p) ? 1 : 0;
}

bool CMapDataID::PlaceHashed(const void* p) {
  // No duplicate check happens here: callers have already searched for p, or are moving distinct
  // pointers out of the list.
  if (!Chains::Place(heads_, BucketOf(p, bucket_count_), Head{p, nullptr}, free_nodes_, pool_)) return false;
  ++count_;
  return true;
}

// The ninth distinct pointer: the inline list moves into 255 buckets.
int32_t CMapDataID::SwitchToHashing() {
  auto* heads = static_cast<Head*>(pool_.AllocZero(uint64_t{kFirstHeads} * sizeof(Head)));
  if (heads == nullptr) return map_result::kOutOfMemory;
  Head* old_free = free_nodes_;
  heads_ = heads;
  bucket_count_ = kFirstHeads - 1;
  count_ = 0;
  // The list is full at this point, so all 8 slots move. inline_ is only read, which lets the
  // failure path bring the list back by resetting the fields alone.
  for (const void* p : inline_) {
    if (PlaceHashed(p)) continue;
    // Back to the list as it was; the array stays unused in the pool.
    heads_ = nullptr;
    bucket_count_ = 0;
    count_ = kInlineCapacity;
    free_nodes_ = old_free;
    return map_result::kOutOfMemory;
  }
  return map_result::kOk;
}

bool CMapDataID::Grow() {
  const uint64_t heads = GrownValueMapBucketCount(bucket_count_, kMostHeads);
  auto* fresh = static_cast<Head*>(pool_.AllocZero(heads * sizeof(Head)));
  if (fresh == nullptr) return false;
  const auto buckets = static_cast<uint32_t>(heads - 1);
  auto bucket_of = [](const Head& h, uint32_t n) { return BucketOf(h.pointer, n); };
  // heads_ and bucket_count_ change only after the rehash has succeeded, so BucketOf is not used
  // with a count that belongs to another array.
  if (!Chains::Rehash(heads_, bucket_count_, fresh, buckets, bucket_of, free_nodes_, pool_)) return false;
  // The old array stays in the pool.
  heads_ = fresh;
  bucket_count_ = buckets;
  return true;
}

int32_t CMapDataID::Add(const void* p, int32_t* present) {
  if (p == nullptr || present == nullptr) return map_result::kNullArgument;
  *present = 0;
  if (heads_ == nullptr) {
    for (uint32_t i = 0; i < count_; ++i) {
      if (inline_[i] != p) continue;
      *present = 1;
      return map_result::kOk;
    }
    if (count_ < kInlineCapacity) {
      inline_[count_++] = p;
      return map_result::kOk;
    }
    const int32_t switched = SwitchToHashing();
    if (switched != map_result::kOk) return switched;
  } else if (FindHashed(p)) {
    *present = 1;
    return map_result::kOk;
  }
  // With 255 buckets the 256th pointer is still placed without growth (255 > 255 is false); the
  // 257th finds count_ at 256 and grows the table first. Right after the switch from the list
  // count_ is 8, so the ninth pointer goes straight to PlaceHashed.
  if (count_ > bucket_count_ && bucket_count_ <= kLargestGrowingBuckets && !Grow()) {
    return map_result::kOutOfMemory;
  }
  return PlaceHashed(p) ? map_result::kOk : map_result::kOutOfMemory;
}

bool CMapDataID::CheckInvariants() const {
  if (heads_ == nullptr) {
    if (count_ > kInlineCapacity) return false;
    for (uint32_t i = 0; i < count_; ++i) {
      for (uint32_t j = 0; j < i; ++j) {
        if (inline_[i] == nullptr || inline_[i] == inline_[j]) return false;
      }
    }
    return true;
  }
  auto bucket_of = [](const Head& h, uint32_t n) { return BucketOf(h.pointer, n); };
  uint32_t held = 0;
  return Chains::Check(heads_, bucket_count_, bucket_of, &held) && held == count_;
}

}  // namespace trelun
