#include "core/maps/hash_map.h"

#include <cstdlib>
#include <cstring>

#include "core/common/dcheck.h"
#include "core/maps/hash_key_to_bucket.h"
#include "core/maps/heap_bucket_array.h"
#include "core/maps/map_results.h"
#include "core/maps/value_key_hash.h"
#include "core/maps/value_map_growth.h"

namespace trelun {

CHashMap::~CHashMap() { std::free(buckets_); }

int32_t CHashMap::Init(uint32_t n, CTrelunBufferPool* pool) {
  // The entries of a map that has its array live in its current pool, which
  // must outlive them.
  if (buckets_ != nullptr) return map_result::kOk;
  if (!pool_.UseOrCreate(pool)) return map_result::kOutOfMemory;
  key_types_ = nullptr;
  key_type_count_ = 0;
  free_nodes_ = nullptr;
  count_ = 0;
  if (!ReplaceWithZeroedArray(buckets_, bucket_count_, n < 5 ? kLeastBuckets : n)) return map_result::kOutOfMemory;
  return map_result::kOk;
}

uint32_t CHashMap::BucketOfHash(uint64_t hash, uint32_t buckets) const {
  if (hash == 0 || buckets == 0) return 0;
  return HashKeyToBucket(hash, buckets);
}

uint32_t CHashMap::HashKey(const ValueCell* key, int32_t columns, uint64_t* hash) const {
  if (!HashValueKeyAs(key, columns, key_types_, key_type_count_, hash)) return 0;
  return BucketOfHash(*hash, bucket_count_);
}

// The types of the first key; a column that was NULL there takes the type
// of the first later key that has a value in it.
bool CHashMap::RememberKeyTypes(const ValueCell* key, int32_t columns) {
  if (key_types_ == nullptr) {
    key_types_ = static_cast<uint8_t*>(pool_.Alloc(static_cast<uint32_t>(columns > 0 ? columns : 1)));
    if (key_types_ == nullptr) return false;
    key_type_count_ = columns;
    for (int32_t i = 0; i < columns; ++i) key_types_[i] = static_cast<uint8_t>(key[i].type);
    return true;
  }
  for (int32_t i = 0; i < columns && i < key_type_count_; ++i) {
    if (key_types_[i] == static_cast<uint8_t>(ValueType::Null)) key_types_[i] = static_cast<uint8_t>(key[i].type);
  }
  return true;
}

int32_t CHashMap::Insert(const ValueCell* key, int32_t columns, void* value) {
  if (key == nullptr || value == nullptr) return map_result::kNullArgument;
  if (columns < 0) return map_result::kBadArgument;
  if (buckets_ == nullptr) return map_result::kNotInitialised;
  if (!RememberKeyTypes(key, columns)) return map_result::kOutOfMemory;
  uint64_t hash = 0;
  uint32_t b = HashKey(key, columns, &hash);
  const bool behind_head = !IsEmpty(buckets_[b]);
  if (behind_head && count_ + 1 > bucket_count_ && bucket_count_ < kMostBuckets && Grow()) {
    b = BucketOfHash(hash, bucket_count_);
  }
  if (!Chains::Place(buckets_, b, Entry{value, hash, nullptr}, free_nodes_, pool_)) return map_result::kOutOfMemory;
  ++count_;
  return map_result::kOk;
}

// False (the old array kept) when the new array or a node cannot be had.
bool CHashMap::Grow() {
  const auto buckets = static_cast<uint32_t>(GrownValueMapBucketCount(bucket_count_, kMostBuckets));
  auto* fresh = static_cast<Entry*>(std::calloc(buckets, sizeof(Entry)));
  if (fresh == nullptr) return false;
  auto bucket_of = [this](const Entry& e, uint32_t n) { return BucketOfHash(e.hash, n); };
  if (!Chains::Rehash(buckets_, bucket_count_, fresh, buckets, bucket_of, free_nodes_, pool_)) {
    std::free(fresh);
    return false;
  }
  std::free(buckets_);
  buckets_ = fresh;
  bucket_count_ = buckets;
  return true;
}

const CHashMap::Entry* CHashMap::FirstInBucket(uint32_t b) const {
  if (b >= bucket_count_ || IsEmpty(buckets_[b])) return nullptr;
  return &buckets_[b];
}

const CHashMap::Entry* CHashMap::NonEmptyHeadFrom(uint32_t b, uint32_t* position) const {
  for (; b < bucket_count_; ++b) {
    if (IsEmpty(buckets_[b])) continue;
    *position = b;
    return &buckets_[b];
  }
  return nullptr;
}

const CHashMap::Entry* CHashMap::GetFirst(uint32_t* position) const { return NonEmptyHeadFrom(0, position); }

int32_t CHashMap::GetNext(const Entry** next, uint32_t* position, void** value, const Entry* node) const {
  TRELUN_DCHECK(node != nullptr);
  *value = node->value;
  *next = node->next != nullptr ? node->next : NonEmptyHeadFrom(*position + 1, position);
  return 1;
}

bool CHashMap::CheckInvariants() const {
  if (buckets_ == nullptr) return count_ == 0;
  auto bucket_of = [this](const Entry& e, uint32_t n) { return BucketOfHash(e.hash, n); };
  uint32_t entries = 0;
  return Chains::Check(buckets_, bucket_count_, bucket_of, &entries) && entries == count_;
}

}  // namespace trelun
