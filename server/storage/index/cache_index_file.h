#pragma once
// CCacheIndexFile: a cached index file (kind 11). Its header, extension
// headers, Map blocks and index blocks live in the shared block cache; the
// file keeps three maps over them (Map block number -> Map block, index id
// -> directory entry, block number -> CIndexBlock), turns block numbers and
// 64-bit key offsets (block << 16 | byte) into pinned addresses, allocates
// and frees 16 KiB blocks (growing the file by 64 MiB when little room is
// left), keeps the index directory and hands changed blocks to the flush
// pipeline.
//
// Lock order: directory lock, then file lock. Every walk over file bytes is
// bounded and checks what it follows: the bytes come from disk.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/maps/locked_chain_map.h"
#include "core/locks/session_lock_guard.h"
#include "core/maps/map_ptr.h"
#include "formats/cached_file.h"
#include "server/storage/cache/header_snapshot.h"
#include "server/storage/index/base_index_file.h"
#include "server/storage/index/cache_index_services.h"
#include "server/storage/index/index_block.h"
#include "server/storage/btree/multi_key_records.h"
#include "server/storage/btree/table_btree.h"

namespace trelun {

struct CacheBlockEntry;

// Sizes of the allocation rules.
inline constexpr int32_t kIndexBlockSize = 16384;
inline constexpr int64_t kIndexGrowthThreshold = 524288;   // room below which the file grows
inline constexpr int64_t kIndexGrowthStep = 67108864;      // 64 MiB
inline constexpr int64_t kIndexLeafReserve = 262144;       // kept back for mode-1 allocations
inline constexpr uint8_t kPeekLoadMode = 250;
inline constexpr uint8_t kLoadModeBySize = 255;
// Allocation modes (the cache kind of the fresh block).
inline constexpr uint8_t kAllocLeaf = 1;
inline constexpr uint8_t kAllocRootOrMeta = 4;
inline constexpr uint8_t kAllocKeyBlock = 5;
// Directory growth step when the directory is full.
inline constexpr int32_t kDirectoryGrowth = 681;

// What OpenKeyTree found.
inline constexpr uint8_t kKeyTreeEmpty = 0;
inline constexpr uint8_t kKeyTreeOpen = 2;

// The page figures of a suffix index for the index statistics function.
struct IndexPageStatistics {
  uint32_t total_blocks = 0;
  int64_t inner_pages = 0;
  int64_t leaf_pages = 0;
  int64_t inner_items = 0;
  int64_t leaf_items = 0;
  int64_t inner_item_bytes = 0;
  int64_t leaf_item_bytes = 0;
};

class CCacheIndexFile final : public CBaseIndexFile {
 public:
  explicit CCacheIndexFile(const CacheIndexFileServices& services);
  ~CCacheIndexFile() override;

  // Binds the file to the cached header of `file_number`: 0, 9012, 9014,
  // 9034, 9035, or SetFileAddr's failure (1, 3, 4, 9036).
  [[nodiscard]] int32_t Open(uint8_t file_number);
  [[nodiscard]] int32_t Open(const MemoryFileRecord&) override { return kBadArgument; }
  [[nodiscard]] int32_t Close() override { return kOk; }

  // ---- Blocks and addressing ----
  uint8_t* ConvertBlockNotoAddr(const IndexFileContext& context, CacheBlockGuard* guard, uint32_t block,
                                uint8_t load_mode) override;
  uint8_t* ConvertOffsettoAddr(const IndexFileContext& context, CacheBlockGuard* guard, int64_t offset) override;
  // 0 with the address; -1 with null; 1 in peek mode for an unknown block.
  [[nodiscard]] int32_t GetBlockImage(const IndexFileContext& context, CacheBlockGuard* guard, uint32_t block,
                                      uint8_t mode, uint8_t** address);
  // 0 with the address, -1 with null.
  [[nodiscard]] int32_t HoldBlockData(const IndexFileContext& context, CacheBlockGuard* guard, uint32_t block,
                                      uint8_t mode, uint8_t** address);
  void AheadLockBlock(const IndexFileContext& context, CacheBlockGuard* guard, uint32_t block, uint8_t mode);
  CIndexBlock* GetBlockObject(uint32_t block) const { return static_cast<CIndexBlock*>(blocks_.Find(block)); }
  uint32_t GetBlockOwner(uint32_t block) override;
  // The buffer cache's binding of a block found at start: kAttachedNow or
  // kAttachedBefore (with the descriptor).
  int32_t AttachCacheBlock(uint32_t block, CacheBlockEntry* entry, uint8_t* image, CachedBlockDescriptor** bound);

  // ---- Allocation ----
  [[nodiscard]] int32_t AllocBlock(const IndexFileContext& context, CacheBlockGuard* guard, uint32_t index_id,
                                   uint32_t* block, uint64_t* block64, int32_t size, uint8_t mode) override;
  [[nodiscard]] int32_t FreeBlock(const IndexFileContext& context, uint32_t block, int32_t keep_statistics) override;
  int32_t GetNodeSize() const override { return kIndexBlockSize; }
  int32_t GetAllocationSize() const override { return kIndexBlockSize; }

  // ---- Directory ----
  [[nodiscard]] int32_t GetRootBlock(uint32_t* root, uint32_t index_id) override;
  [[nodiscard]] int32_t GetMetaBlock(uint32_t index_id, uint32_t* meta) override;
  [[nodiscard]] int32_t GetKeyColumnTypes(uint32_t index_id, uint8_t* count, const uint8_t** types) override;
  [[nodiscard]] int32_t SetRootBlock(const IndexFileContext& context, uint32_t index_id, uint32_t root) override;
  [[nodiscard]] int32_t SetIndexBlocks(const IndexFileContext& context, uint32_t index_id, uint32_t root,
                                       uint32_t meta);
  int32_t ClearIndexBlocks(const IndexFileContext& context, uint32_t index_id);
  [[nodiscard]] int32_t DropRootBlock(const IndexFileContext& context, uint32_t index_id) override;
  [[nodiscard]] int32_t RemoveIndexEntry(const IndexFileContext& context, uint32_t index_id) override;
  [[nodiscard]] int32_t AddIndexEntry(const IndexFileContext& context, uint32_t index_id, uint8_t count,
                                      const uint8_t* types) override;
  // Lets `index_id`'s entry take over the tree and key storage of `from_id`
  // and removes `from_id`'s entry (a rebuild under a second entry switches
  // at commit): 0, 1054.
  [[nodiscard]] int32_t TakeOverIndexTree(const IndexFileContext& context, uint32_t index_id, uint32_t from_id);
  // Removes every entry whose id `keep` answers false for (entries left by
  // an index build whose record was never saved): the count removed.
  template <typename Keep>
  int32_t RemoveUnnamedEntries(const IndexFileContext& context, Keep keep);
  void BindIndexInfo(IndexInfo* index) override;
  // Once the dictionary is loaded: entries of indexes it does not know are
  // removed (an index build whose record was never saved leaves them), the
  // others' descriptors are bound and their block figures counted again.
  // The count removed.
  int32_t ReconcileDirectory(const IndexFileContext& context);

  // ---- Key operations ----
  // A row's key into the index: 0 when it is in the tree, waiting for any
  // open transaction whose equal key decides a unique index's check; 1064
  // for a duplicate; 1054 without a directory entry; 1055 for a key kind
  // without a key class (after the index lock was taken and released); the
  // lock's, the wait's and the tree's failures.
  [[nodiscard]] int32_t InsertIndex(const IndexFileContext& context, IndexSearchState& state) override;
  // One attempt of InsertIndex: 1096 with state.conflicting_transaction
  // asks the caller to wait for that transaction and try again.
  [[nodiscard]] int32_t InsertIndexKey(const IndexFileContext& context, IndexSearchState& state);
  // The first blocks of an index without a root (the root alone for the
  // kinds that keep their keys in the tree): 0, 1054, 1055 for the kinds
  // with key storage, the allocation's failure. A block made for a step
  // that then fails is given back.
  [[nodiscard]] int32_t CreateIndexBlocks(const IndexFileContext& context, IndexInfo* index, uint8_t key_kind);
  // A row's key leaves the index (it moves to its leaf's OLDKEY AREA): 0
  // also for an empty tree, 1062 when no leaf holds it.
  [[nodiscard]] int32_t DeleteIndex(const IndexFileContext& context, IndexSearchState& state) override;
  // Takes back a key a rolled-back statement inserted: -1 for an empty
  // tree (nothing to undo), 4 when no leaf holds it.
  [[nodiscard]] int32_t UndoInsertIndex(const IndexFileContext& context, IndexSearchState& state) override;

  // ---- Check of the stored tree ----
  // Reads every node the index's tree reaches from its root (child and
  // right links) and checks that each is a sound node of its level that
  // the file's Map gives to the index, for the start after an unclean stop,
  // before any session uses the index (no lock is taken). 0 for a sound
  // tree (also an empty index or a kind whose keys are not kept in the
  // tree's nodes); 1054 without a directory entry; 1055 for key columns
  // the kind cannot read; the tree check's codes (1050, 1052, 1053, 37, 3)
  // with *bad naming the block, 37 also for a node of another owner.
  // *nodes counts the nodes read.
  [[nodiscard]] int32_t CheckIndexTree(const IndexFileContext& context, IndexInfo* index, uint32_t* nodes,
                                       uint32_t* bad) override;
  // The same check while sessions use the index (CHECK TABLE): under the
  // exclusive index lock, which key changes wait for; its time-out's code
  // when the lock is not had.
  [[nodiscard]] int32_t CheckLiveIndexTree(const IndexFileContext& context, IndexInfo* index, uint32_t* nodes,
                                           uint32_t* bad);

  // ---- Lookups and estimates ----
  // The optimizer's two estimates of the request's path: from the
  // estimate cache, else from the tree under the shared index lock (then
  // cached); estimates 0 and 0 for a condition the index cannot serve;
  // untouched for an empty index. 1055 for a kind without a key class.
  [[nodiscard]] int32_t EstimateKeyRange(const IndexFileContext& context, IndexInfo* index, uint8_t key_kind,
                                         KeyEstimateRequest& request);
  // The keys-per-block figure of the index's key width into the
  // descriptor: 0, 4 for a width of 0, 1055.
  [[nodiscard]] int32_t EstimateKeysPerBlock(IndexInfo* index, uint8_t key_kind);
  // Whether the record's key may go in a unique index: 0, 1064 for a
  // duplicate (state.duplicate_id names the row holding it); an open transaction's equal key is waited for (nothing of
  // the index held) and the check repeated.
  [[nodiscard]] int32_t CheckDuplicateKey(const IndexFileContext& context, IndexSearchState& state);
  // The index's root for an iterator's tree: state kKeyTreeEmpty with
  // root 0 for an index without keys, else kKeyTreeOpen; 1054.
  [[nodiscard]] int32_t OpenKeyTree(IndexInfo* index, uint32_t* root, uint8_t* state);
  // The largest non-NULL key value (an AUTO_INCREMENT column's): 0; 1050
  // for an index without one; a text value is kept in `text`.
  [[nodiscard]] int32_t GetMaxKey(const IndexFileContext& context, IndexInfo* index, uint8_t key_kind,
                                  ValueCell* key, std::string* text);
  // Key column `position` of a leaf entry's key.
  [[nodiscard]] int32_t GetKeyFieldValue(const IndexFileContext& context, IndexInfo* index, uint8_t key_kind,
                                         const TableBTreeNode* node, const uint8_t* key, int32_t position,
                                         ValueCell* value);
  // The page statistics of a suffix index; the kinds kept in the tree's
  // nodes leave the record as given. 1050 for an empty index.
  [[nodiscard]] int32_t GetPageStatistics(const IndexFileContext& context, IndexInfo* index, uint8_t key_kind,
                                          IndexPageStatistics* statistics);

  // ---- Whole file and upkeep ----
  int32_t DropObject(const StorageCallContext& context, int32_t index_id) override;
  int32_t TruncateObject(const StorageCallContext& context, int32_t index_id) override;
  [[nodiscard]] int32_t DropIndexBlocks(const IndexFileContext& context, uint32_t index_id, bool remove_entry);
  int32_t GetFileUsage(const StorageCallContext& context, FileUsage* usage) override;
  uint8_t* GetFileHeader() const override { return reinterpret_cast<uint8_t*>(header_); }
  void SetFileModified(const StorageCallContext& context) override { MarkHeaderChanged(context.stamp, false); }
  int32_t DropAllObjects(const StorageCallContext& context) override;
  int32_t GetBlockAddress(uint32_t block_number, uint8_t** address) override;
  uint8_t GetFileNumber() const override { return file_number_; }
  uint8_t GetFileType() const override { return 11; }
  int32_t GetObjectBlockCounts(const StorageCallContext& context, int32_t index_id, uint8_t kind, int32_t* blocks,
                               int32_t* empty_blocks, int64_t* bytes) override;
  int32_t HasObject(int32_t index_id) override;
  // Pins a changed block and queues it for writing under `stamp`, or the
  // block's newest change when that is later (0: the caller has none): the
  // queue's result, 4, or the pin's failure.
  [[nodiscard]] int32_t QueueBlockFlush(SessionTransaction* session, uint32_t block, int64_t stamp);
  // Queues a resident block held by the caller: 0, 1, 4.
  [[nodiscard]] int32_t RequeueBlockFlush(SessionTransaction* session, uint32_t block);
  // Collects the header chain under the file lock (forced: waiting; else
  // 64 tries 16 ms apart, then 1).
  [[nodiscard]] int32_t CollectHeaderFlush(SessionTransaction* session, const SnapshotTarget& target,
                                           HeaderCollection* state, bool force);
  void SetHeaderFlushStamp(int64_t stamp);
  // The header (map_number 0) or Map block map_number is changed again, so
  // the next collection copies it (a write the persistence service failed).
  void MarkHeaderChainChanged(uint32_t map_number);
  // 0 with the entry, or 4 (the argument-less slot stays the base's).
  using CBaseIndexFile::GetBlockCacheInfo;
  [[nodiscard]] int32_t GetBlockCacheInfo(uint32_t block, CacheBlockEntry** entry, uint8_t* list_kind);
  // Whether the copy in `entry` may be taken from this file: 0 (it let go),
  // 42 in use, 43 changed.
  [[nodiscard]] int32_t ReleaseCachedBlock(uint32_t block, CacheBlockEntry* entry, uint16_t pins);

  // Starts loading an index whose root is not resident: its upper levels
  // (through the tree) and, for the string key kinds, its meta block: 0,
  // 1054 (no entry), 4 (no block object for the root).
  [[nodiscard]] int32_t PreloadIndex(const IndexFileContext& context, IndexInfo* index) override;
  // 1 when the oldest deleted key record of a string index waits for no
  // snapshot any more (its deletion stamp below the visibility bound),
  // else 0.
  int32_t NeedsKeyReclaim(const IndexFileContext& context, IndexInfo* index) override;
  // Reclaims deleted key records along the recycle link for up to 3 s
  // under the index lock (shared, not waited for): 0 (also when the lock
  // was busy or a step could do nothing), -3 to be called again (the time
  // is up, or the context does single steps), 1055 for a key kind without
  // key storage, a directory or step failure.
  [[nodiscard]] int32_t RecycleDeletedKeys(const IndexFileContext& context, IndexInfo* index) override;
  // ---- Key records of the multi-column and common string kinds ----
  // Writes the record of the key `columns` (column 0 its text; texts are
  // cut as they are stored, and `columns` tells the caller how) in a key
  // block of the index under the index's first lock pair: 0 with *stored
  // the record's key offset + 1; 1525 for a record larger than a key
  // block's data area (nothing is taken), 1088 no meta block, or the
  // allocation's or the writer's failure (the area taken goes back).
  [[nodiscard]] int32_t InsertMetaKey(const IndexFileContext& context, IndexInfo* index, MultiKeyForm form,
                                      MetaKeyColumn* columns, int32_t count, SuffixOrder order, int64_t* stored);
  // The key of row `data_id` whose record text starts at `tagged` (what
  // InsertMetaKey stored) is deleted under the context's stamp: the record
  // joins the index's deleted-record link, to be reclaimed once no
  // snapshot can read it. 0, 1067 when the record holds another row
  // (nothing changes), 37 when `tagged` names no record of the index.
  [[nodiscard]] int32_t DeleteMetaKey(const IndexFileContext& context, IndexInfo* index, MultiKeyForm form,
                                      int64_t tagged, const uint8_t* types, int32_t count, int64_t data_id);
  // A zeroed area of at least *size bytes in the index's key blocks
  // (IndexKeySpace::AllocMetaKeySpace) under the index's first lock pair.
  [[nodiscard]] int32_t AllocMetaKeySpace(const IndexFileContext& context, IndexInfo* index, int32_t* size,
                                          int64_t* offset);
  // Runs the tree's merge pass over the index's queued leaves: 0, 1054.
  [[nodiscard]] int32_t MergeIndexBlocks(const IndexFileContext& context, IndexInfo* index) override;

  // ---- Block locks and changes ----
  IndexBlockLockPairs& block_lock_pairs() { return block_lock_pairs_; }
  const BlockLockServices& lock_services() const { return services_.locks; }
  // Registers a changed block with the session's change list.
  int32_t AddModifiedBlock(const IndexFileContext& context, uint32_t block);
  // The key-block form of the change mark: the base mark, then the block
  // named in the head is registered (also when the stamp was older).
  int32_t MarkKeyBlockChanged(const IndexFileContext& context, uint8_t* data);
  // The descriptor's own block marked in the key-block form: the
  // registration's result, 4 when the block is not loaded.
  int32_t SetModified(const IndexFileContext& context, CIndexBlock* block);
  CBufferCacheManage* cache() const { return services_.cache; }
  formats::CachedFileHeader* header() const { return header_; }
  uint32_t highest_directory_index() const { return highest_directory_index_; }

 private:
  int32_t SetFileAddr(formats::CachedFileHeader* header);
  int32_t ReadMapChain(formats::CachedFileHeader* header);
  int32_t ReadDirectory(formats::CachedFileHeader* header);
  int32_t FirstMapBlock(formats::CachedFileHeader* header, formats::FileMapBlock** first);
  // Directory entry i (in the header or an extension header): 0, 1, 4.
  int32_t LocateEntry(int32_t i, formats::IndexObjectEntry** entry);
  std::byte* BlockAtOffset(int64_t cache_offset) const;
  formats::FileMapBlock* MapBlock(uint32_t map_number) const {
    return static_cast<formats::FileMapBlock*>(map_blocks_.Find(map_number));
  }
  formats::MapEntry* MapEntryOf(uint32_t block, formats::FileMapBlock** map) const;
  // One past the highest block number the file can have: the header's
  // next block number, but never past what the known Map blocks hold (the
  // header is file bytes; walks over block numbers stay bounded).
  uint32_t BlockNumberEnd() const;
  int32_t LoadIndexBlock(const IndexFileContext& context, CacheBlockGuard& guard, CIndexBlock* block,
                         uint8_t load_mode);
  // The in-memory side of a directory entry: the entry's address and its
  // root, which every tree operation reads without a lock. Slots live as
  // long as the file (a reader may still hold one that was removed).
  struct DirectorySlot {
    formats::IndexObjectEntry* entry = nullptr;
    std::atomic<uint32_t> root{0};
  };
  DirectorySlot* Slot(uint32_t index_id) const {
    return static_cast<DirectorySlot*>(directory_.Find(static_cast<int32_t>(index_id)));
  }
  // Maps the entry (directory lock held): 0 or 3.
  int32_t MapEntry(formats::IndexObjectEntry* entry);
  // Writes entry fields under the file lock (the header collection copies
  // them under it).
  template <typename Write>
  void WriteEntry(Write write) {
    CSessionCriticalPtr lock(file_lock_, nullptr);
    write();
  }
  // Header stamp raised, changed flag set (and the header-work flag).
  void MarkHeaderChanged(int64_t stamp, bool header_work);
  void CountBlock(uint32_t index_id, int32_t blocks, int64_t bytes);
  void ResetBlockCount(uint32_t index_id);
  // Allocation steps (file lock held).
  int32_t ReuseFreeBlock(const IndexFileContext& context, uint32_t index_id, int32_t size, uint8_t mode,
                         uint32_t* block);
  int32_t MakeNewBlock(const IndexFileContext& context, uint32_t index_id, int32_t size, uint8_t mode,
                       uint32_t* block);
  // Ends the free chain before `block`, which is no free block: the link
  // from `previous` (null: the head) becomes 0.
  void CutFreeChain(const IndexFileContext& context, formats::MapEntry* previous, formats::FileMapBlock* previous_map,
                    uint32_t block);
  // At open: a free chain that names a block the Map gives an index, a
  // block without a Map entry, or one block twice is rebuilt from the
  // Map's free entries (the header and the Map blocks reach the disk at
  // different times, so a kill can leave them disagreeing).
  void RepairFreeChain();
  // The first link of the free chain that is no free block of the file,
  // or that closes a loop (0 when every link is one and the chain ends).
  uint32_t FirstStrayFreeLink() const;
  // Map block map_number behind its predecessor, with room for `behind`
  // bytes after it: 0, 1 (the first Map block), 4, room_code, the cache's.
  int32_t AppendMapBlock(const IndexFileContext& context, uint32_t map_number, int32_t room_code, int32_t behind);
  int32_t FinishAllocation(const IndexFileContext& context, CacheBlockGuard* guard, uint32_t block, uint8_t mode,
                           uint64_t* block64);
  int32_t ExtendWhenShort(const IndexFileContext& context, bool* retry);
  // The index's key kind that keeps its keys in key storage, 0 when none.
  uint8_t StoredKeyKind(uint32_t index_id);
  // The head of the meta block's recycle link (0 when none or unreadable).
  uint64_t RecycleHead(const IndexFileContext& context, uint32_t meta);
  // What the retries of one insert carry from attempt to attempt.
  struct KeyAttempt {
    uint8_t attempts = 0;
    uint8_t split_pending_seen = 0;
    bool first_pass = true;
  };
  // One tree insert of a key kept in the nodes under the held index lock.
  int32_t InsertTreeKey(const IndexFileContext& context, IndexSearchState& state, uint32_t root, uint8_t mode,
                           KeyAttempt& attempt);
  int32_t RemoveIndexKey(const IndexFileContext& context, IndexSearchState& state, bool undo);
  int32_t CheckDuplicateKeyOnce(const IndexFileContext& context, IndexSearchState& state, bool first_attempt);
  // The reclaim passes with the index lock held: 0, -3, a step's failure.
  int32_t ReclaimPasses(const IndexFileContext& context, IndexInfo* index, uint32_t meta, uint8_t kind);

  CacheIndexFileServices services_;
  formats::CachedFileHeader* header_ = nullptr;
  uint8_t file_number_ = 0;
  CMapPtr map_blocks_;
  CMapSimple directory_;
  CMapPtr blocks_;
  LockPair directory_lock_;
  uint32_t highest_directory_index_ = 0;
  std::vector<std::unique_ptr<DirectorySlot>> slots_;  // directory lock
  IndexBlockLockPairs block_lock_pairs_;
};

template <typename Keep>
int32_t CCacheIndexFile::RemoveUnnamedEntries(const IndexFileContext& context, Keep keep) {
  int32_t removed = 0;
  if (header_ == nullptr) return 0;
  const int32_t max = header_->MaxObjectCount;
  for (int32_t i = 0; i < max; ++i) {
    formats::IndexObjectEntry* entry = nullptr;
    if (LocateEntry(i, &entry) != kOk) break;
    const uint32_t id = entry->IndexId;
    if (id == 0 || keep(id)) continue;
    if (DropIndexBlocks(context, id, true) == kOk) ++removed;
  }
  return removed;
}

}  // namespace trelun
