#include "core/maps/hash_index.h"

#include <cstdlib>
#include <cstring>

#include "core/maps/chain_check.h"
#include "core/maps/hash_key_to_bucket.h"
#include "core/maps/map_results.h"
#include "core/maps/value_key_copy.h"
#include "core/maps/value_key_equal.h"
#include "core/maps/value_key_hash.h"

namespace trelun {

const CHashIndex::Entry* CHashIndex::Find(const ValueCell* key, uint64_t hash, uint32_t bucket) const {
  for (const Entry* e = buckets_[bucket].head; e != nullptr; e = e->next) {
    if (e->hash == hash && ValueKeysEqual(key, e->key, key_columns_)) return e;
  }
  return nullptr;
}

// Every entry moves to the chain of its bucket in a larger array and to the
// slot of its number. False (the old array kept) without memory.
bool CHashIndex::Grow() {
  uint32_t buckets = 0;
  Slot* fresh = GrownArray(&buckets);
  if (fresh == nullptr) return false;
  for (uint32_t i = 0; i < count_; ++i) {
    Entry* e = buckets_[i].entry;
    Slot& home = fresh[HashKeyToBucket(e->hash, buckets)];
    e->next = home.head;
    home.head = e;
    fresh[i].entry = e;
  }
  TakeArray(fresh, buckets);
  return true;
}

// The entry, its key cells, its zeroed payload cells and the key's texts
// in one piece of the pool.
CHashIndex::Entry* CHashIndex::NewEntry(const ValueCell* key, uint64_t hash) {
  const uint64_t key_bytes = uint64_t{sizeof(ValueCell)} * static_cast<uint64_t>(key_columns_);
  const uint64_t payload_bytes = uint64_t{sizeof(ValueCell)} * static_cast<uint64_t>(payload_cells_ > 0 ? payload_cells_ : 0);
  const uint64_t size = sizeof(Entry) + key_bytes + payload_bytes + ValueKeyTextBytes(key, key_columns_);
  if (size >= CTrelunBufferPool::kMaxRequest) return nullptr;
  auto* e = static_cast<Entry*>(pool_.Alloc(static_cast<uint32_t>(size)));
  if (e == nullptr) return nullptr;
  auto* cells = reinterpret_cast<ValueCell*>(e + 1);
  ValueCell* payload = payload_bytes > 0 ? cells + key_columns_ : nullptr;
  if (payload != nullptr) std::memset(static_cast<void*>(payload), 0, payload_bytes);
  *e = Entry{hash, static_cast<int32_t>(count_), 0, cells, payload, nullptr};
  CopyValueKey(key, key_columns_, cells, reinterpret_cast<char*>(cells + key_columns_) + payload_bytes);
  return e;
}

int32_t CHashIndex::FindOrAdd(const ValueCell* key, int32_t* number, int32_t* found, ValueCell** payload) {
  if ((key == nullptr && key_columns_ > 0) || number == nullptr || found == nullptr || payload == nullptr) {
    return map_result::kNullArgument;
  }
  *found = 0;
  *payload = nullptr;
  if (buckets_ == nullptr) return map_result::kNotInitialised;
  const uint64_t hash = HashValueKey(key, key_columns_);
  uint32_t bucket = HashKeyToBucket(hash, bucket_count_);
  if (const Entry* e = Find(key, hash, bucket)) {
    *number = e->number;
    *found = 1;
    *payload = e->payload;
    return map_result::kOk;
  }
  // Slot `count_` must exist for the new entry.
  if (count_ >= bucket_count_) {
    if (bucket_count_ > kLargestGrowingBuckets || !Grow()) return map_result::kOutOfMemory;
    bucket = HashKeyToBucket(hash, bucket_count_);
  }
  Entry* e = NewEntry(key, hash);
  if (e == nullptr) return map_result::kOutOfMemory;
  e->next = buckets_[bucket].head;
  buckets_[bucket].head = e;
  buckets_[count_].entry = e;
  *number = static_cast<int32_t>(count_++);
  *payload = e->payload;
  return map_result::kOk;
}

bool CHashIndex::CheckInvariants() const {
  if (buckets_ == nullptr) return count_ == 0;
  auto judge = [this](const Entry& e, uint32_t b) {
    const bool numbered = e.number >= 0 && static_cast<uint32_t>(e.number) < count_ && buckets_[e.number].entry == &e;
    return HeldIn(numbered && HashKeyToBucket(e.hash, bucket_count_) == b && e.hash == HashValueKey(e.key, key_columns_));
  };
  uint32_t chained = 0;
  return count_ < bucket_count_ &&
         CheckChains(bucket_count_, [this](uint32_t b) { return buckets_[b].head; }, PlainNext{}, judge, &chained) &&
         chained == count_;
}

}  // namespace trelun
