#pragma once
// The lookup walk of CMemoryHashIndex (included by memory_hash_index.h).
#include "formats/layout_field.h"
#include "server/storage/index/memory_hash_layout.h"

namespace trelun {

template <typename Visit>
int32_t CMemoryHashIndex::FindHashKey(const ValueCell& key, Visit&& visit) {
  if (growth_damaged_) return Damaged(LAYOUT_LOAD(table_, HashTableHead, new_table));
  for (uint8_t* table : {table_, new_table_}) {
    if (table == nullptr) continue;
    const uint8_t* bucket = BucketOf(table, GetBucket(key, BucketCountOf(table)));
    const int32_t count = LAYOUT_LOAD(bucket, HashBucket, count);
    int64_t at = LAYOUT_LOAD(bucket, HashBucket, first);
    for (int32_t steps = 0; at != 0; ++steps) {
      const uint8_t* node = NodeAt(at);
      if (node == nullptr || steps >= count) return Damaged(at);
      if (NodeKeyEquals(node, key)) visit(static_cast<DataID>(LAYOUT_LOAD(node, HashNodeHead, data_id)));
      at = LAYOUT_LOAD(node, HashNodeHead, next);
    }
  }
  return kOk;
}

}  // namespace trelun
