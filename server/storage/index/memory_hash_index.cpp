// The table logic of a memory hash index: nodes, chains, the node lists,
// and the growth that moves one bucket per change.
#include "server/storage/index/memory_hash_index.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/log/trace.h"
#include "core/memory/unaligned.h"
#include "formats/layout_field.h"
#include "formats/shared_stamp.h"
#include "formats/system_file_flags.h"
#include "server/storage/btree/table_btree.h"
#include "server/storage/btree/table_btree_node.h"
#include "server/storage/index/memory_hash_file.h"
#include "server/storage/index/memory_hash_index_inl.h"
#include "server/storage/index/memory_hash_layout.h"

namespace trelun {

namespace {

// Keeps one index's keys as nodes chained from the buckets of a table; the nodes are cut from
// blocks on a partial or a full list, whose heads the table holds. Links are file offsets, checked
// by NodeAt as a chain is walked. A change first drops settled removed nodes of its key, then
// edits a chain, then moves one bucket of a running growth or sweeps a few buckets. While a growth
// runs, keys may lie in either table and new nodes go to the new one, but list heads and the
// removed count stay with the old table until FinishGrowth.
constexpr int64_t kUnitMask = ~int64_t{kHashBlockUnit - 1};

// The first eight bytes serve three uses: a bucket's first node, a chained node's next, and a free
// node's link to the next free one.
int64_t Load64(const uint8_t* at) { return LoadUnaligned<int64_t>(at, 0); }
void Store64(uint8_t* at, int64_t value) { StoreUnaligned<int64_t>(at, 0, value); }

int64_t BucketFirst(const uint8_t* bucket) { return LAYOUT_LOAD(bucket, HashBucket, first); }
int32_t BucketCount(const uint8_t* bucket) { return LAYOUT_LOAD(bucket, HashBucket, count); }
int64_t NodeNext(const uint8_t* node) { return LAYOUT_LOAD(node, HashNodeHead, next); }

}  // namespace

CMemoryHashIndex::CMemoryHashIndex(CMemoryHashFile& file, const IndexFileContext& context, uint32_t index_id,
                                   uint8_t* table)
    : file_(file), context_(context), index_id_(index_id), table_(table) {
  // A table that names a new table is in the middle of a growth, so an object made later picks the
  // growth up where the last one left it.
  const int64_t next = LAYOUT_LOAD(table_, HashTableHead, new_table);
  if (next != 0) new_table_ = file_.TableAt(next, index_id_, NodeSize());
  // The constructor cannot return a failure, so a new table that does not pass TableAt is
  // remembered here and refused by the key operations. Going on with the old table alone would
  // miss the keys already moved.
  growth_damaged_ = next != 0 && new_table_ == nullptr;
}

int32_t CMemoryHashIndex::NodeSize() const { return LAYOUT_LOAD(table_, HashTableHead, node_size); }

int64_t CMemoryHashIndex::OffsetOf(const uint8_t* address) const { return address - file_.base_; }

// No range check is made: the bucket number must be below the table's bucket count. The widening
// to 64 bits comes before the multiplication, so a large table does not overflow it.
uint8_t* CMemoryHashIndex::BucketOf(uint8_t* table, uint32_t bucket) const {
  return table + kHashTableHeadSize + static_cast<int64_t>(bucket) * kHashBucketSize;
}

uint32_t CMemoryHashIndex::BucketCountOf(const uint8_t* table) {
  return static_cast<uint32_t>(LAYOUT_LOAD(table, HashTableHead, bucket_count));
}

// Logs the offset and hands back the code, so a walk can end with one return statement.
int32_t CMemoryHashIndex::Damaged(int64_t offset) {
  Trace("CMemoryHashIndex", 0, kIndexOffsetInvalid,
        LocalText("哈希索引(%u)的偏移(%lld)无效", "Hash index %u: offset %lld is invalid"), index_id_,
        static_cast<long long>(offset));
  return kIndexOffsetInvalid;
}

// Takes the start of a block, not a node or bucket inside it, because the flag and the stamp lie
// in the block's head. The file header is marked along with it.
void CMemoryHashIndex::Touch(uint8_t* block) {
  SharedByte(block, offsetof(HashBlockCommon, dirty)).store(1, std::memory_order_release);
  RaiseSharedStamp(block + offsetof(HashBlockCommon, change_stamp), context_.stamp);
  file_.MarkHeaderChanged(context_.stamp);
}

uint8_t* CMemoryHashIndex::NodeBlockAt(int64_t block_offset) {
  return file_.NodeBlockAt(block_offset, index_id_, NodeSize());
}

// Turns an offset from the image into an address, or null. With 262144-byte blocks, offset 0x4A010
// gives block offset 0x40000, and the remaining 0xA010 must fall on a node boundary past the head.
uint8_t* CMemoryHashIndex::NodeAt(int64_t offset, bool keyed) {
  const int32_t node_size = NodeSize();
  const int64_t block_offset = offset & kUnitMask;
  uint8_t* block = NodeBlockAt(block_offset);
  if (block == nullptr) return nullptr;
  // Negative for an offset that points into the block's own head. The two tests after it refuse
  // the middle of a node and a slot past the capacity.
  const int64_t inside = offset - block_offset - kHashNodeBlockHeadSize;
  if (inside < 0 || inside % node_size != 0 || inside / node_size >= LAYOUT_LOAD(block, HashNodeBlockHead, capacity)) {
    return nullptr;
  }
  uint8_t* node = block + (offset - block_offset);
  // A free node holds a list link and no key, so the allocator passes keyed as false to skip the
  // key test.
  return !keyed || NodeSound(node, node_size) ? node : nullptr;
}

// ---- Walks ----

int32_t CMemoryHashIndex::CheckDuplicates(uint8_t* table, const ValueCell& key, HashUniqueProbe* probe, bool* stop) {
  // Looks for another row that holds the key in one table. It ends with a duplicate, with a
  // transaction to wait for (stop set and kOk returned), or with neither.
  const uint8_t* bucket = BucketOf(table, GetBucket(key, BucketCountOf(table)));
  const int32_t count = BucketCount(bucket);
  int64_t at = BucketFirst(bucket);
  for (int32_t steps = 0; at != 0; ++steps) {
    const uint8_t* node = NodeAt(at);
    // The bucket's count bounds the walk, so a chain that loops ends too: with a count of 3, a
    // fourth node is reported as damage.
    if (node == nullptr || steps >= count) return Damaged(at);
    const DataID row = HashNodeRow(node);
    // The inserter's own nodes are no conflict, whether live or marked removed.
    if (row != probe->own_row && NodeKeyEquals(node, key)) {
      // A key its row lost stands in no one's way, but its remover may
      // still roll back: the row test tells whether to wait.
      const bool removed = HashNodeRemoved(node);
      bool duplicate = !removed;
      int64_t wait = 0;
      // Without a row test a live equal key is a duplicate at once and a removed one is passed
      // over.
      if (probe->rows != nullptr) {
        const int32_t code = probe->rows->CheckUnique(static_cast<int64_t>(row), removed ? kOldKeyArea : kNewKeyArea,
                                                      &duplicate, &wait);
        if (code != kOk) return code;
        // The row test may call a removed key a duplicate; the mark overrules that, leaving such a
        // key able to cause a wait but not a refusal.
        duplicate = duplicate && !removed;
      }
      // Waiting comes before the duplicate answer, since the open transaction can still change the
      // outcome.
      if (wait != 0) {
        probe->wait_stamp = wait;
        *stop = true;
        return kOk;
      }
      if (duplicate) {
        probe->duplicate = row;
        return kDuplicateEntry;
      }
    }
    at = NodeNext(node);
  }
  return kOk;
}

// Checks both tables, as an equal key may be in a bucket not yet moved or already in the new
// table. A kOk does not mean the key is free: the caller must look at wait_stamp as well.
int32_t CMemoryHashIndex::ProbeUnique(const ValueCell& key, HashUniqueProbe* probe) {
  if (growth_damaged_) return Damaged(LAYOUT_LOAD(table_, HashTableHead, new_table));
  bool stop = false;
  for (uint8_t* table : {table_, new_table_}) {
    if (table == nullptr) continue;
    if (int32_t code = CheckDuplicates(table, key, probe, &stop); code != kOk || stop) return code;
  }
  return kOk;
}

int32_t CMemoryHashIndex::InsertHashKey(const ValueCell& key, DataID row, HashUniqueProbe* probe) {
  if (growth_damaged_) return Damaged(LAYOUT_LOAD(table_, HashTableHead, new_table));
  if (!KeyFits(key, NodeSize())) return kInvalidCacheSize;
  // The removed mark is a bit of the stored row id, so a row id that already has this bit could
  // not be told from a removed one.
  if ((static_cast<int64_t>(row) & kHashKeyRemoved) != 0) return kBadArgument;
  // Must run before FindRowNode: it may unlink and release the very node that held would point to.
  if (int32_t code = PurgeSettledNodes(key); code != kOk) return code;
  // The row's key is there already (a replay or a revert puts back a key
  // whose removal did not happen): a second node would outlive the row's
  // one removal and refuse its key to every later row.
  uint8_t* held = nullptr;
  if (int32_t code = FindRowNode(key, row, &held); code != kOk) return code;
  if (held != nullptr && !HashNodeRemoved(held)) return kOk;
  if (probe != nullptr) {
    // A wait returns kOk with the key not inserted. The caller waits outside the lock and calls
    // again.
    if (int32_t code = ProbeUnique(key, probe); code != kOk || probe->wait_stamp != 0) return code;
  }
  if (held != nullptr) {
    // The key comes back to its row (a rollback of its removal): the node
    // it kept is live again.
    LAYOUT_STORE(held, HashNodeHead, data_id, static_cast<int64_t>(row));
    // Only the node's block is marked here, because the bucket's link and count did not change.
    // CountRemoved marks the table.
    TouchNodeAndBucket(held, nullptr);
    CountRemoved(-1);
    return new_table_ != nullptr ? MoveHashBucket() : SweepRemovedNodes();
  }
  // New keys skip the old table during a growth, so buckets already emptied stay empty and the
  // growth comes to an end.
  uint8_t* target = new_table_ != nullptr ? new_table_ : table_;
  uint8_t* bucket = BucketOf(target, GetBucket(key, BucketCountOf(target)));
  int64_t node = 0;
  // The node is filled before it is linked, so a failed allocation leaves the bucket as it was.
  if (int32_t code = AllocHashNode(key, row, &node); code != kOk) return code;
  LinkNode(bucket, node, file_.base_ + node);
  Touch(target);
  if (new_table_ != nullptr) return MoveHashBucket();
  // Only a wish is noted; the table is made later by the file, without the index lock held.
  if (BucketCount(bucket) > kHashChainLimit) WishGrowth();
  return SweepRemovedNodes();
}

// Marks the node instead of unlinking it when a row test is there to say later that the node can
// go. Without one, nothing could ever settle the mark, so the key is unlinked at once.
int32_t CMemoryHashIndex::DeleteHashKey(const ValueCell& key, DataID row) {
  if (removal_rows_ == nullptr) return UndoHashKey(key, row);
  if (growth_damaged_) return Damaged(LAYOUT_LOAD(table_, HashTableHead, new_table));
  if (int32_t code = PurgeSettledNodes(key); code != kOk) return code;
  uint8_t* node = nullptr;
  if (int32_t code = FindRowNode(key, row, &node); code != kOk) return code;
  // A missing key is an error only outside a growth; during one the call still moves its bucket
  // and gives that result.
  if (node == nullptr) return new_table_ != nullptr ? MoveHashBucket() : kKeyNotFound;
  // A second delete of the same key leaves the node and the removed count alone, so the count
  // rises once per marked node.
  if (!HashNodeRemoved(node)) {
    LAYOUT_STORE(node, HashNodeHead, data_id, static_cast<int64_t>(row) | kHashKeyRemoved);
    TouchNodeAndBucket(node, nullptr);
    CountRemoved(1);
  }
  return new_table_ != nullptr ? MoveHashBucket() : SweepRemovedNodes();
}

// Unlinks the node whether live or marked removed. During a growth it tries the old table, then
// the new one, and a key in neither counts as done.
int32_t CMemoryHashIndex::UndoHashKey(const ValueCell& key, DataID row) {
  if (growth_damaged_) return Damaged(LAYOUT_LOAD(table_, HashTableHead, new_table));
  int32_t code = UnlinkHashNode(BucketOf(table_, GetBucket(key, BucketCountOf(table_))), key, row);
  if (new_table_ == nullptr) return code;
  if (code == kKeyNotFound) {
    code = UnlinkHashNode(BucketOf(new_table_, GetBucket(key, BucketCountOf(new_table_))), key, row);
    if (code == kKeyNotFound) code = kOk;
  }
  if (code != kOk) return code;
  return MoveHashBucket();
}

// Finds the row's node for this key, live or marked removed; the caller tells them apart. None
// found is kOk with a null pointer, so the code alone does not say whether there is one.
int32_t CMemoryHashIndex::FindRowNode(const ValueCell& key, DataID row, uint8_t** found) {
  *found = nullptr;
  for (uint8_t* table : {table_, new_table_}) {
    if (table == nullptr) continue;
    const uint8_t* bucket = BucketOf(table, GetBucket(key, BucketCountOf(table)));
    const int32_t count = BucketCount(bucket);
    int64_t at = BucketFirst(bucket);
    for (int32_t steps = 0; at != 0; ++steps) {
      uint8_t* node = NodeAt(at);
      if (node == nullptr || steps >= count) return Damaged(at);
      if (HashNodeRow(node) == row && NodeKeyEquals(node, key)) {
        *found = node;
        return kOk;
      }
      at = NodeNext(node);
    }
  }
  return kOk;
}

// During a growth the old table's count also covers marked nodes in the new table, which is why
// one test is enough for both.
int32_t CMemoryHashIndex::PurgeSettledNodes(const ValueCell& key) {
  // The table counts every node marked removed: none, no walk.
  if (removal_rows_ == nullptr || LAYOUT_LOAD(table_, HashBlockCommon, removed_nodes) <= 0) return kOk;
  for (uint8_t* table : {table_, new_table_}) {
    if (table == nullptr) continue;
    if (int32_t code = PurgeBucket(BucketOf(table, GetBucket(key, BucketCountOf(table)))); code != kOk) return code;
  }
  return kOk;
}

// Unlinks the marked nodes of one bucket that the row test calls settled. Needs removal_rows_ set;
// the callers check it.
int32_t CMemoryHashIndex::PurgeBucket(uint8_t* bucket) {
  return WalkChain(bucket, [&](const uint8_t* node) {
    if (!HashNodeRemoved(node)) return ChainStep::kKeep;
    bool settled = false;
    // A row the test cannot read keeps its key: a node too many is safe.
    if (removal_rows_->KeyRemovalSettled(static_cast<int64_t>(HashNodeRow(node)), removal_horizon_, &settled) != kOk) {
      settled = false;
    }
    if (!settled) return ChainStep::kKeep;
    // Counted down here because UnlinkAfter and ReleaseNode know nothing of the mark.
    CountRemoved(-1);
    return ChainStep::kUnlink;
  });
}

// Entry for a purge without a key change, after a lookup met removed nodes. It leaves a running
// growth where it is.
int32_t CMemoryHashIndex::PurgeRemovedNodes(const ValueCell& key) {
  if (growth_damaged_) return Damaged(LAYOUT_LOAD(table_, HashTableHead, new_table));
  if (int32_t code = PurgeSettledNodes(key); code != kOk) return code;
  return SweepRemovedNodes();
}

int32_t CMemoryHashIndex::SweepRemovedNodes() {
  // The sweep keeps its place in growth_position, which a growth uses for its own progress, so the
  // two must not run together.
  if (removal_rows_ == nullptr || new_table_ != nullptr || LAYOUT_LOAD(table_, HashBlockCommon, removed_nodes) <= 0) {
    return kOk;
  }
  const uint32_t count = BucketCountOf(table_);
  if (count == 0) return kOk;
  auto position = static_cast<uint32_t>(LAYOUT_LOAD(table_, HashTableHead, growth_position));
  // The stored position comes from the image and may lie past the last bucket.
  if (position >= count) position = 0;
  // A fixed number of buckets per change keeps the cost of one change bounded. Position wraps: in
  // a table of 8 buckets, 7 is followed by 0.
  for (int32_t visited = 0; visited < kHashSweepBuckets; ++visited) {
    uint8_t* bucket = BucketOf(table_, position);
    if (BucketFirst(bucket) != 0) {
      if (int32_t code = PurgeBucket(bucket); code != kOk) return code;
    }
    position = position + 1 == count ? 0 : position + 1;
  }
  LAYOUT_STORE(table_, HashTableHead, growth_position, static_cast<int32_t>(position));
  // Needed even when nothing was unlinked, as the stored position moved.
  Touch(table_);
  return kOk;
}

void CMemoryHashIndex::CountRemoved(int32_t delta) {
  const int32_t now = LAYOUT_LOAD(table_, HashBlockCommon, removed_nodes);
  // Held at zero, so a count that was too low in the image does not turn negative.
  LAYOUT_STORE(table_, HashBlockCommon, removed_nodes, std::max(0, now + delta));
  Touch(table_);
}

template <typename Visit>
int32_t CMemoryHashIndex::WalkChain(uint8_t* bucket, Visit&& visit) {
  // Read once, before any unlink lowers the stored count. With three nodes all unlinked, a fresh
  // read at the third step would find 1 against step 2 and report damage.
  const int32_t count = BucketCount(bucket);
  uint8_t* link = bucket;  // what points at the node: the bucket or the node before
  int64_t at = BucketFirst(bucket);
  for (int32_t steps = 0; at != 0; ++steps) {
    uint8_t* node = NodeAt(at);
    if (node == nullptr || steps >= count) return Damaged(at);
    // Read before the visit, because an unlinked node is cleared and its first bytes become a
    // free-list link.
    const int64_t next = NodeNext(node);
    const ChainStep step = visit(node);
    if (step == ChainStep::kKeep) {
      // The link moves on only past a kept node. In a chain A, B, C, unlinking B stores C's offset
      // in A, and A stays the link for C.
      link = node;
    } else if (int32_t code = UnlinkAfter(bucket, link, at, node); code != kOk || step == ChainStep::kUnlinkAndStop) {
      return code;
    }
    at = next;
  }
  return kOk;
}

// Reads nodes as integer nodes, so it is for integer indexes only. It visits the whole index, and
// nodes marked removed count too. The value in largest means nothing while any is false.
int32_t CMemoryHashIndex::LargestIntKey(int64_t* largest, bool* any) {
  *any = false;
  if (growth_damaged_) return Damaged(LAYOUT_LOAD(table_, HashTableHead, new_table));
  for (uint8_t* table : {table_, new_table_}) {
    if (table == nullptr) continue;
    const uint32_t count = BucketCountOf(table);
    for (uint32_t b = 0; b < count; ++b) {
      uint8_t* bucket = BucketOf(table, b);
      if (BucketFirst(bucket) == 0) continue;
      // Every step keeps its node: the walk writes nothing.
      const int32_t code = WalkChain(bucket, [&](const uint8_t* node) {
        const int64_t key = LAYOUT_LOAD(node, HashIntNode, key);
        if (!*any || key > *largest) *largest = key;
        *any = true;
        return ChainStep::kKeep;
      });
      if (code != kOk) return code;
    }
  }
  return kOk;
}

// ---- Nodes ----

int32_t CMemoryHashIndex::AllocHashNode(const ValueCell& key, DataID row, int64_t* node_offset) {
  // Takes a node from the block at the head of the partial list, or from a new block when that
  // list is empty. The node comes back filled but in no chain; linking it is the caller's step.
  const int32_t node_size = NodeSize();
  int64_t block_offset = LAYOUT_LOAD(table_, HashTableHead, partial_head);
  uint8_t* block = nullptr;
  if (block_offset == 0) {
    uint32_t number = 0;
    if (int32_t code = file_.AllocHashBlock(context_, &number, index_id_, kHashBlockUnit); code != kOk) return code;
    block_offset = file_.BlockOffset(number);
    block = file_.base_ + block_offset;
    LAYOUT_STORE(block, HashBlockCommon, header_size, kHashNodeBlockHeadSize);
    LAYOUT_STORE(block, HashBlockCommon, kind, kHashNodeBlockKind);
    LAYOUT_STORE(block, HashNodeBlockHead, capacity, (kHashBlockUnit - kHashNodeBlockHeadSize) / node_size);
    LAYOUT_STORE(table_, HashTableHead, partial_head, block_offset);
  } else {
    block = NodeBlockAt(block_offset);
    // A block flagged full has no business on the partial list; taking a node from it would break
    // both lists.
    if (block == nullptr || LAYOUT_LOAD(block, HashBlockCommon, full_flag) != 0) return Damaged(block_offset);
  }
  const int32_t used = LAYOUT_LOAD(block, HashNodeBlockHead, used);
  const int32_t capacity = LAYOUT_LOAD(block, HashNodeBlockHead, capacity);
  if (used >= capacity) return Damaged(block_offset);
  int64_t offset = LAYOUT_LOAD(block, HashNodeBlockHead, free_head);
  uint8_t* node = nullptr;
  if (offset != 0) {
    // The free list of a block stays within that block. An offset elsewhere would hand out a node
    // whose block's used count is not the one raised below.
    node = (offset & kUnitMask) == block_offset ? NodeAt(offset, false) : nullptr;
    if (node == nullptr) return Damaged(offset);
    // The link must be read before the node is filled, as next is stored over the same bytes.
    LAYOUT_STORE(block, HashNodeBlockHead, free_head, Load64(node));
  } else {
    // With no free node, the used ones fill slots 0 to used - 1 without a gap, so slot number used
    // is the first untouched one: with 3 used and 32-byte nodes it starts 96 bytes past the head.
    offset = block_offset + kHashNodeBlockHeadSize + static_cast<int64_t>(used) * node_size;
    node = file_.base_ + offset;
  }
  LAYOUT_STORE(node, HashNodeHead, next, int64_t{0});
  LAYOUT_STORE(node, HashNodeHead, data_id, static_cast<int64_t>(row));
  BuildNode(node, key);
  LAYOUT_STORE(block, HashNodeBlockHead, used, used + 1);
  if (used + 1 == capacity) {
    // Off the partial list (always its head), onto the full list's head.
    const int64_t full = LAYOUT_LOAD(table_, HashTableHead, full_head);
    // The partial list is taken from and added to only at its head, so its previous links are not
    // kept up. The full list needs them, since a release can take out a block from its middle.
    LAYOUT_STORE(table_, HashTableHead, partial_head, LAYOUT_LOAD(block, HashNodeBlockHead, next));
    if (full != 0) {
      uint8_t* old_head = NodeBlockAt(full);
      if (old_head == nullptr) return Damaged(full);
      LAYOUT_STORE(old_head, HashNodeBlockHead, previous, block_offset);
      Touch(old_head);
    }
    LAYOUT_STORE(block, HashNodeBlockHead, next, full);
    LAYOUT_STORE(block, HashNodeBlockHead, previous, int64_t{0});
    LAYOUT_STORE(table_, HashTableHead, full_head, block_offset);
    LAYOUT_STORE(block, HashBlockCommon, full_flag, uint8_t{1});
  }
  Touch(block);
  Touch(table_);
  *node_offset = offset;
  return kOk;
}

// Puts the node at the chain's head, so no walk is needed. It marks no block changed: the caller
// must touch the node's block and the table.
void CMemoryHashIndex::LinkNode(uint8_t* bucket, int64_t node_offset, uint8_t* node) {
  LAYOUT_STORE(node, HashNodeHead, next, BucketFirst(bucket));
  LAYOUT_STORE(bucket, HashBucket, first, node_offset);
  LAYOUT_STORE(bucket, HashBucket, count, BucketCount(bucket) + 1);
}

int32_t CMemoryHashIndex::UnlinkHashNode(uint8_t* bucket, const ValueCell& key, DataID row) {
  bool found = false;
  const int32_t code = WalkChain(bucket, [&](const uint8_t* node) {
    if (found || HashNodeRow(node) != row || !NodeKeyEquals(node, key)) return ChainStep::kKeep;
    found = true;
    // The node may carry the removed mark, as when an undo meets it, and must then leave the
    // removed count as well.
    if (HashNodeRemoved(node)) CountRemoved(-1);
    return ChainStep::kUnlinkAndStop;
  });
  // A damaged chain keeps its own code; kKeyNotFound is given only after a whole, sound walk.
  return code == kOk && !found ? kKeyNotFound : code;
}

int32_t CMemoryHashIndex::UnlinkAfter(uint8_t* bucket, uint8_t* link, int64_t at, uint8_t* node) {
  // The bucket's first and a node's next both lie at byte 0.
  Store64(link, NodeNext(node));
  // The count must follow the chain: it is the bound of later walks, and growth is wished for by
  // it.
  LAYOUT_STORE(bucket, HashBucket, count, BucketCount(bucket) - 1);
  // The link may lie in another block than the freed node: both are saved.
  TouchNodeAndBucket(link == bucket ? nullptr : link, bucket);
  // Last, because it overwrites the next offset that was just copied into the link.
  return ReleaseNode(at, node);
}

void CMemoryHashIndex::TouchNodeAndBucket(const uint8_t* node, const uint8_t* bucket) {
  // A node block is one unit long, so masking the node's offset gives its head.
  if (node != nullptr) Touch(file_.base_ + (OffsetOf(node) & kUnitMask));
  if (bucket == nullptr) return;
  // A bucket lies in the current table or, during a growth, the new one.
  const bool in_new = new_table_ != nullptr && bucket >= new_table_ &&
                      bucket < new_table_ + LAYOUT_LOAD(new_table_, HashBlockCommon, block_size);
  // A table can span several units, so masking a bucket's offset could land inside the table; the
  // address range decides instead.
  Touch(in_new ? new_table_ : table_);
}

// Gives a node already out of its chain back to its block. A block whose last node goes is not
// freed here; it stays on the partial list for later nodes.
int32_t CMemoryHashIndex::ReleaseNode(int64_t node_offset, uint8_t* node) {
  const int64_t block_offset = node_offset & kUnitMask;
  uint8_t* block = file_.base_ + block_offset;  // checked by NodeAt
  ClearNode(node, NodeSize());
  // Written after ClearNode has run over the node, so that the link is not lost.
  Store64(node, LAYOUT_LOAD(block, HashNodeBlockHead, free_head));
  LAYOUT_STORE(block, HashNodeBlockHead, free_head, node_offset);
  LAYOUT_STORE(block, HashNodeBlockHead, used, LAYOUT_LOAD(block, HashNodeBlockHead, used) - 1);
  Touch(block);
  Touch(table_);
  // A block that was not full is on the partial list already and keeps its place there.
  if (LAYOUT_LOAD(block, HashBlockCommon, full_flag) == 0) return kOk;
  // Off the full list, onto the partial list's head.
  const int64_t previous = LAYOUT_LOAD(block, HashNodeBlockHead, previous);
  // Both neighbours are read before the block's links are reused for the partial list. For full
  // blocks A, B, C, a release in B joins A and C and makes B the partial head.
  const int64_t next = LAYOUT_LOAD(block, HashNodeBlockHead, next);
  if (previous != 0) {
    uint8_t* before = NodeBlockAt(previous);
    if (before == nullptr) return Damaged(previous);
    LAYOUT_STORE(before, HashNodeBlockHead, next, next);
    Touch(before);
  } else {
    // No previous block means this one was the head of the full list.
    LAYOUT_STORE(table_, HashTableHead, full_head, next);
  }
  if (next != 0) {
    uint8_t* after = NodeBlockAt(next);
    if (after == nullptr) return Damaged(next);
    LAYOUT_STORE(after, HashNodeBlockHead, previous, previous);
    Touch(after);
  }
  LAYOUT_STORE(block, HashNodeBlockHead, next, LAYOUT_LOAD(table_, HashTableHead, partial_head));
  LAYOUT_STORE(block, HashNodeBlockHead, previous, int64_t{0});
  LAYOUT_STORE(table_, HashTableHead, partial_head, block_offset);
  LAYOUT_STORE(block, HashBlockCommon, full_flag, uint8_t{0});
  return kOk;
}

// ---- Growth ----

void CMemoryHashIndex::WishGrowth() {
  // Computed in 64 bits, since the product may not fit the 32-bit block size field.
  const int64_t size = int64_t{LAYOUT_LOAD(table_, HashBlockCommon, block_size)} * kHashGrowthFactor;
  // A table that cannot grow keeps its long chains; every key stays findable.
  if (size > std::numeric_limits<int32_t>::max()) return;
  // The block number and size let StartHashGrowth see whether the index still has the table the
  // wish was made for.
  growth_wish_ = HashGrowthWish{LAYOUT_LOAD(table_, HashBlockCommon, block_number), size};
}

// Hooks an allocated, zeroed block in as the new table. On false nothing was changed and the block
// is still the caller's to give back.
bool CMemoryHashIndex::StartHashGrowth(uint32_t number, const HashGrowthWish& wish) {
  // Another change may have started or finished a growth meanwhile.
  if (growing() || growth_damaged_ || LAYOUT_LOAD(table_, HashBlockCommon, block_number) != wish.table_block ||
      int64_t{LAYOUT_LOAD(table_, HashBlockCommon, block_size)} * kHashGrowthFactor != wish.size) {
    return false;
  }
  const int64_t offset = file_.BlockOffset(number);
  uint8_t* table = file_.base_ + offset;
  // The head is written before the old table names the block, so new_table does not point at a
  // table without one.
  CMemoryHashFile::WriteTableHead(table, NodeSize());
  LAYOUT_STORE(table, HashTableHead, carried, LAYOUT_LOAD(table_, HashTableHead, carried));
  LAYOUT_STORE(table_, HashTableHead, new_table, offset);
  // The sweep may have left any position here. Starting from 40, say, would skip buckets 0 to 39,
  // and their keys would be lost when the old table is freed.
  LAYOUT_STORE(table_, HashTableHead, growth_position, 0);
  new_table_ = table;
  Touch(table);
  Touch(table_);
  return true;
}

// Moves the next filled bucket to the new table. If buckets 0 to 2 are empty and 3 has two nodes,
// both are relinked and the position becomes 4. Nodes keep their offsets and contents except next,
// and marked nodes move too. Needs new_table_ set.
int32_t CMemoryHashIndex::MoveHashBucket() {
  const uint32_t count = BucketCountOf(table_);
  const uint32_t new_count = BucketCountOf(new_table_);
  auto position = static_cast<uint32_t>(LAYOUT_LOAD(table_, HashTableHead, growth_position));
  while (position < count && BucketFirst(BucketOf(table_, position)) == 0) ++position;
  if (position < count) {
    uint8_t* bucket = BucketOf(table_, position);
    const int32_t nodes = BucketCount(bucket);
    for (int32_t moved = 0; BucketFirst(bucket) != 0; ++moved) {
      const int64_t at = BucketFirst(bucket);
      uint8_t* node = NodeAt(at);
      if (node == nullptr || moved >= nodes) return Damaged(at);
      // The old bucket lets go of the node first, because LinkNode overwrites the next offset read
      // here.
      LAYOUT_STORE(bucket, HashBucket, first, NodeNext(node));
      // The bucket is worked out again from the node's key, as the new table has its own bucket
      // count; nodes of one old bucket may spread over several new ones.
      LinkNode(BucketOf(new_table_, GetBucket(GetNodeKey(node), new_count)), at, node);
      Touch(file_.base_ + (at & kUnitMask));
    }
    LAYOUT_STORE(bucket, HashBucket, count, 0);
    ++position;
  }
  LAYOUT_STORE(table_, HashTableHead, growth_position, static_cast<int32_t>(position));
  Touch(table_);
  Touch(new_table_);
  // Moving the last bucket ends the growth in the same call. If the filled buckets ended earlier,
  // the next change skips the empty rest and ends it.
  return position >= count ? FinishGrowth() : kOk;
}

int32_t CMemoryHashIndex::FinishGrowth() {
  // Allocations and releases kept these heads in the old table during the growth. Without the
  // copy, the new table would not know its node blocks.
  LAYOUT_STORE(new_table_, HashTableHead, partial_head, LAYOUT_LOAD(table_, HashTableHead, partial_head));
  LAYOUT_STORE(new_table_, HashTableHead, full_head, LAYOUT_LOAD(table_, HashTableHead, full_head));
  LAYOUT_STORE(new_table_, HashTableHead, carried, LAYOUT_LOAD(table_, HashTableHead, carried));
  LAYOUT_STORE(new_table_, HashBlockCommon, removed_nodes, LAYOUT_LOAD(table_, HashBlockCommon, removed_nodes));
  Touch(new_table_);
  const uint32_t old_block = LAYOUT_LOAD(table_, HashBlockCommon, block_number);
  const uint32_t new_block = LAYOUT_LOAD(new_table_, HashBlockCommon, block_number);
  // The directory is switched before the old table is freed, so it does not name a freed block. On
  // failure both tables stay bound and the position is already at the end, so the next change
  // copies the heads afresh and tries again.
  if (int32_t code = file_.SetRootBlock(context_, index_id_, new_block); code != kOk) return code;
  table_ = new_table_;
  new_table_ = nullptr;
  return file_.FreeBlock(context_, old_block, 0);
}

// Frees the table along with the node blocks, so this object's table pointers must not be used for
// keys afterwards.
int32_t CMemoryHashIndex::ReleaseHashIndexBlocks() { return file_.FreeIndexBlocks(context_, index_id_); }

}  // namespace trelun
