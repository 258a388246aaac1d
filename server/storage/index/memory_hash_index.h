#pragma once
// CMemoryHashIndex: one hash index of a memory table, a chained hash table
// in blocks of the memory hash index file. A table block holds the buckets;
// node blocks hold the chain nodes, on a partial list (room left) or a full
// list kept in the current table's head. A chain that passes four nodes
// starts a growth to a table four times as large; the nodes then move one
// bucket per later insert or delete, and every operation looks in both
// tables meanwhile (a bucket already moved is empty in the old one).
//
// The object is made for one operation over the index's current table and
// holds no lock: the file's index lock (exclusive for changes, shared for
// lookups) is held by the caller. Every block it writes is marked changed
// and stamped, and the file's header with it. A growth's new table, which
// may be hundreds of megabytes to zero, is made by the file between two
// holds of the lock (CMemoryHashFile::GrowTable), so lookups and changes
// of the index do not stall behind the zeroing.
//
// Two subclasses give the key: CMemoryHashInt (64-bit integers, kinds 1, 2
// and 5) and CMemoryHashChar (text, kinds 4 and 6), whose keys hash
// through the value hash from a fixed seed (trailing spaces left out) and
// compare with the system's equality: 'a', 'A' and 'a ' are one key unless
// the collation is binary.
#include <cstdint>
#include <optional>
#include <unordered_set>

#include "core/values/cell/value_cell.h"
#include "formats/system_data_id.h"
#include "server/storage/index/base_index_file.h"

namespace trelun {

class CMemoryHashFile;
class IUniqueRowTest;

// What a unique insert asks about each row behind an equal key.
struct HashUniqueProbe {
  IUniqueRowTest* rows = nullptr;  // null: every equal key of another row is a duplicate
  DataID own_row = 0;              // the inserting row: its own key is no duplicate
  // Out: the row holding the key (kDuplicateEntry), or the transaction to wait for.
  DataID duplicate = 0;
  int64_t wait_stamp = 0;
};

// The growth an insert asked for: the table it found too crowded and the
// size of the table to grow into (0: none asked).
struct HashGrowthWish {
  uint32_t table_block = 0;
  int64_t size = 0;
};

class CMemoryHashIndex {
 public:
  CMemoryHashIndex(CMemoryHashFile& file, const IndexFileContext& context, uint32_t index_id, uint8_t* table);
  virtual ~CMemoryHashIndex() = default;
  CMemoryHashIndex(const CMemoryHashIndex&) = delete;
  CMemoryHashIndex& operator=(const CMemoryHashIndex&) = delete;

  // 0; 1064 (probe->duplicate) or 0 with probe->wait_stamp set when a
  // probe is given; 1525 for a key its node cannot hold; 1103; the file's
  // allocation failures (nothing linked).
  [[nodiscard]] int32_t InsertHashKey(const ValueCell& key, DataID row, HashUniqueProbe* probe);
  // Whether a row other than probe->own_row holds the key, asking the row
  // test about every equal key of both tables: 0, 0 with probe->wait_stamp
  // set, 1064 (probe->duplicate), 1103, or the row test's failure.
  [[nodiscard]] int32_t ProbeUnique(const ValueCell& key, HashUniqueProbe* probe);
  // The row loses the key. With a removal test set, its node stays in the
  // chain marked removed (readers and unique checks may still need it; a
  // rollback puts it back by InsertHashKey) until the test says nobody
  // can: a later change of the bucket unlinks it. Without one the node is
  // unlinked at once. 0 (also for a key already marked); 1112 for a key of
  // the row in no table (0 during a growth); 1103.
  [[nodiscard]] int32_t DeleteHashKey(const ValueCell& key, DataID row);
  // Takes back a key the row's own statement inserted: unlinked at once.
  // Results as DeleteHashKey.
  [[nodiscard]] int32_t UndoHashKey(const ValueCell& key, DataID row);
  // The test that tells when a removed key's node can go, and the oldest
  // open snapshot it is asked with (null: no transactions, nothing kept).
  void SetRemovalTest(IUniqueRowTest* rows, int64_t horizon) {
    removal_rows_ = rows;
    removal_horizon_ = horizon;
  }
  // Calls visit(DataID) for every node whose key equals `key`, in both
  // tables: 0 or 1103.
  template <typename Visit>
  [[nodiscard]] int32_t FindHashKey(const ValueCell& key, Visit&& visit);
  // Whether FindHashKey visited a node of the key marked removed.
  bool met_removed_key() const { return met_removed_key_; }
  // Unlinks the removed nodes nobody needs any more from the key's buckets
  // and runs a round of the sweep (with a removal test set): 0 or 1103.
  [[nodiscard]] int32_t PurgeRemovedNodes(const ValueCell& key);
  // Gives every block of the index back to the file: 0 or 1103.
  [[nodiscard]] int32_t ReleaseHashIndexBlocks();
  // The largest key of an integer index, marked removed or not, from both
  // tables during a growth, compared as signed 64-bit values: 0 with *any
  // false for an index without keys; 1103.
  [[nodiscard]] int32_t LargestIntKey(int64_t* largest, bool* any);
  // Reads the whole structure: 0 or 1103 with *bad the damaged block. A
  // sound index gets its count of removed nodes set to the nodes found
  // marked (after an unclean stop the saved count may not match them).
  [[nodiscard]] int32_t CheckStructure(uint32_t* blocks, uint32_t* bad);

  bool growing() const { return new_table_ != nullptr; }
  // The growth the last insert asked for (size 0: none).
  const HashGrowthWish& growth_wish() const { return growth_wish_; }
  // Starts the growth into `block`, a zero-filled block of wish.size the
  // index owns, when the index is still as the wish found it (same table,
  // no growth under way): whether the block is now the new table.
  [[nodiscard]] bool StartHashGrowth(uint32_t block, const HashGrowthWish& wish);
  uint8_t* table() const { return table_; }
  uint8_t* new_table() const { return new_table_; }

  // ---- The key class ----
  // Whether the key fits a node of `node_size` bytes.
  virtual bool KeyFits(const ValueCell& key, int32_t node_size) const = 0;
  // Writes the key into a node (after its next and value fields).
  virtual void BuildNode(uint8_t* node, const ValueCell& key) const = 0;
  virtual void ClearNode(uint8_t* node, int32_t node_size) const = 0;
  virtual uint32_t GetBucket(const ValueCell& key, uint32_t bucket_count) const = 0;
  // The node's key as a cell (text refers into the node).
  virtual ValueCell GetNodeKey(const uint8_t* node) const = 0;
  virtual bool NodeKeyEquals(const uint8_t* node, const ValueCell& key) const = 0;

 protected:
  // A node's key bytes must stay inside its node.
  virtual bool NodeSound(const uint8_t* /*node*/, int32_t /*node_size*/) const { return true; }

 private:
  uint8_t* BucketOf(uint8_t* table, uint32_t bucket) const;
  static uint32_t BucketCountOf(const uint8_t* table);
  // The address of a node offset inside a node block of this index (with
  // a sound key when `keyed`), else null.
  uint8_t* NodeAt(int64_t offset, bool keyed = true);
  uint8_t* NodeBlockAt(int64_t block_offset);
  // Logs the damage at `offset`: 1103.
  int32_t Damaged(int64_t offset);
  int32_t NodeSize() const;
  int32_t CheckDuplicates(uint8_t* table, const ValueCell& key, HashUniqueProbe* probe, bool* stop);
  int32_t AllocHashNode(const ValueCell& key, DataID row, int64_t* node_offset);
  void LinkNode(uint8_t* bucket, int64_t node_offset, uint8_t* node);
  int32_t UnlinkHashNode(uint8_t* bucket, const ValueCell& key, DataID row);
  // Unlinks `node` (at `at`) that follows `link` (the bucket or a node) in
  // the bucket's chain, and frees it.
  int32_t UnlinkAfter(uint8_t* bucket, uint8_t* link, int64_t at, uint8_t* node);
  // The row's node of an equal key in either table, or null: 0 or 1103.
  int32_t FindRowNode(const ValueCell& key, DataID row, uint8_t** found);
  // Unlinks the removed nodes nobody needs any more from the key's bucket
  // of both tables: 0 or 1103.
  int32_t PurgeSettledNodes(const ValueCell& key);
  int32_t PurgeBucket(uint8_t* bucket);
  // Removed nodes live in buckets no later key reaches too: while the
  // table counts any, each change of the index also purges the next
  // kHashSweepBuckets buckets of a cursor that goes round the table, so a
  // table with many deletes gets its nodes back after about
  // buckets / kHashSweepBuckets changes (not at TRUNCATE). The sweep rides
  // on changes, which hold the index lock exclusively anyway: a pass at
  // commit would meet the committing remover's nodes still needed by older
  // snapshots, and a background pass would need a session and the lock of
  // its own. Lookups that meet removed nodes of their key purge too, when
  // the lock is free (CMemoryHashFile::PurgeAfterLookup). Not during a
  // growth, whose moves visit every bucket.
  int32_t SweepRemovedNodes();
  // Adds `delta` to the table's count of removed nodes (never below 0).
  void CountRemoved(int32_t delta);
  // What a chain walk does with the node it visits.
  enum class ChainStep : uint8_t { kKeep, kUnlink, kUnlinkAndStop };
  // Visits the bucket's nodes in chain order, unlinking those the visit
  // asks to: 0 or 1103 (or the unlink's failure).
  template <typename Visit>
  int32_t WalkChain(uint8_t* bucket, Visit&& visit);
  // Marks the node's block and the table holding `bucket` changed.
  void TouchNodeAndBucket(const uint8_t* node, const uint8_t* bucket);
  int32_t ReleaseNode(int64_t node_offset, uint8_t* node);
  // Notes the growth a chain past kHashChainLimit asks for; the caller
  // makes the new table outside the index lock (StartHashGrowth).
  void WishGrowth();
  int32_t MoveHashBucket();
  int32_t FinishGrowth();
  // Structure check steps.
  int32_t CheckChains(uint8_t* table, bool current, std::unordered_set<int64_t>& chained, int32_t* removed,
                      uint32_t* bad);
  int32_t CheckNodeList(int64_t head, bool full, const std::unordered_set<int64_t>& chained,
                        std::unordered_set<int64_t>& listed, int64_t* used, uint32_t* blocks, uint32_t* bad);
  int32_t CheckFreeList(const uint8_t* block, int64_t block_offset, const std::unordered_set<int64_t>& chained);
  // Names the block at `offset` (or, outside the file, the current table) in *bad: 1103.
  int32_t BadBlock(int64_t offset, uint32_t* bad);
  void Touch(uint8_t* block);
  int64_t OffsetOf(const uint8_t* address) const;

  CMemoryHashFile& file_;
  IndexFileContext context_;
  uint32_t index_id_;
  uint8_t* table_;
  uint8_t* new_table_ = nullptr;
  bool growth_damaged_ = false;  // the table names a new table that is not one
  HashGrowthWish growth_wish_;
  bool met_removed_key_ = false;
  IUniqueRowTest* removal_rows_ = nullptr;
  int64_t removal_horizon_ = 0;
};

class CMemoryHashInt final : public CMemoryHashIndex {
 public:
  using CMemoryHashIndex::CMemoryHashIndex;
  bool KeyFits(const ValueCell&, int32_t node_size) const override { return node_size >= 24; }
  void BuildNode(uint8_t* node, const ValueCell& key) const override;
  void ClearNode(uint8_t* node, int32_t node_size) const override;
  uint32_t GetBucket(const ValueCell& key, uint32_t bucket_count) const override;
  ValueCell GetNodeKey(const uint8_t* node) const override;
  bool NodeKeyEquals(const uint8_t* node, const ValueCell& key) const override;
  // The 64-bit key of an integer cell.
  static int64_t KeyOf(const ValueCell& key);
};

class CMemoryHashChar final : public CMemoryHashIndex {
 public:
  // `collation`: the column's, given to the node keys it compares.
  CMemoryHashChar(CMemoryHashFile& file, const IndexFileContext& context, uint32_t index_id, uint8_t* table,
                  uint8_t collation)
      : CMemoryHashIndex(file, context, index_id, table), collation_(collation) {}
  bool KeyFits(const ValueCell& key, int32_t node_size) const override;
  void BuildNode(uint8_t* node, const ValueCell& key) const override;
  void ClearNode(uint8_t* node, int32_t node_size) const override;
  uint32_t GetBucket(const ValueCell& key, uint32_t bucket_count) const override;
  ValueCell GetNodeKey(const uint8_t* node) const override;
  bool NodeKeyEquals(const uint8_t* node, const ValueCell& key) const override;
  static constexpr uint64_t kSeed = 0xD3202B73ull;

 protected:
  bool NodeSound(const uint8_t* node, int32_t node_size) const override;

 private:
  uint8_t collation_;
};

// The key-class object of one index bound to its current table
// (CMemoryHashFile::GetIndexTree fills it): an integer or a text class, on
// the caller's stack, valid while the caller holds the index lock.
class HashIndexTree {
 public:
  CMemoryHashIndex* get() { return ints_ ? static_cast<CMemoryHashIndex*>(&*ints_) : chars_ ? &*chars_ : nullptr; }

 private:
  friend class CMemoryHashFile;
  std::optional<CMemoryHashInt> ints_;
  std::optional<CMemoryHashChar> chars_;
};

}  // namespace trelun

#include "server/storage/index/memory_hash_index_inl.h"
