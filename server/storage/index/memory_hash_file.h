#pragma once
// CMemoryHashFile: a memory hash index file (type 4, "QKHF"). The image is a
// memory file image whose directory holds HashIndexEntry records (index id,
// block of its current bucket table); its blocks are bucket tables and node
// blocks of 262144 bytes, or bucket tables of a multiple of that after a
// growth. A freed block is cut into 262144-byte pieces that go to the
// recycle chain; only 262144-byte requests take them again.
//
// Locks: the directory lock guards directory entries; the file lock guards
// map pages, the recycle chain, the allocation mark and the counters; the
// index lock (the key services', or the file's own when none are given)
// serialises the changes of one index: exclusive for insert, delete,
// create, truncate and drop, shared for lookups, which hand out copies of
// the DataIDs they find.
//
// The image is outside input: its header, map pages and chains are checked
// before they are followed, every walk is bounded by its counts, and an
// offset outside a node block of the index gives kIndexOffsetInvalid (logged).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "core/maps/locked_chain_map.h"
#include "core/maps/map_ptr.h"
#include "formats/memory_file_walk.h"
#include "server/storage/index/cache_index_services.h"
#include "server/storage/index/index_key_services.h"
#include "server/storage/index/memory_index_file.h"
#include "server/storage/memfile/memory_file_seams.h"

namespace trelun {

class CMemoryHashIndex;
struct HashGrowthWish;
class HashIndexTree;

// Feeds an index build the rows of its table: each row's DataID and key
// cell, in any order.
class IHashBuildRows {
 public:
  virtual ~IHashBuildRows() = default;
  // 0 with the next row (*data_id 0 when there are no more), or the read's
  // failure. *is_null for a row whose key column is NULL.
  [[nodiscard]] virtual int32_t NextRow(DataID* data_id, ValueCell* key, bool* is_null) = 0;
  // The build has reached the table's next block (progress).
  virtual void OnProgress(int64_t /*rows*/) {}
};

struct MemoryHashFileServices {
  IStampSource* stamps = nullptr;            // required
  IIndexDescriptors* descriptors = nullptr;  // null: no descriptor is bound
  IFileSpaceListener* space = nullptr;       // null: free space is not reported
  IIndexKeyServices* keys = nullptr;         // null: the file's own lock, no uniqueness waits or row tests
  // Tests: called once a growth's new table is allocated and zeroed, before
  // the index lock is taken again to start the growth.
  std::function<void(uint32_t block)> growth_table_made;
};

// Key kinds the hash key classes serve.
inline constexpr uint8_t kHashIntKind = 1;
inline constexpr uint8_t kHashBigintKind = 2;
inline constexpr uint8_t kHashIntOtherKind = 5;
inline constexpr uint8_t kHashCharKind = 4;
inline constexpr uint8_t kHashCharOtherKind = 6;
bool IsHashIntKind(uint8_t kind);
bool IsHashCharKind(uint8_t kind);

class CMemoryHashFile final : public CBaseMemoryIndexFile {
 public:
  explicit CMemoryHashFile(MemoryHashFileServices services) : services_(services) {}
  ~CMemoryHashFile() override;

  int32_t SetFileAddr(uint8_t* base, size_t size) override;  // 62
  int32_t Close() override;                                  // 2
  bool is_open() const { return base_ != nullptr; }
  MemoryImage image() const { return {base_, size_}; }

  // ---- Whole file ----
  // 0 also for an unknown index; 1104 for an index whose key kind no key
  // class serves; 1103 for damage met while the blocks are gathered.       // 3
  int32_t DropObject(const StorageCallContext& context, int32_t index_id) override;
  // As drop, keeping the entry without blocks: 1054 for an unknown index.  // 4
  int32_t TruncateObject(const StorageCallContext& context, int32_t index_id) override;
  int32_t GetFileUsage(const StorageCallContext& context, FileUsage* usage) override;    // 5
  uint8_t* GetFileHeader() const override { return header_; }                            // 6
  int32_t CopyHeaderForSave(CoreSessionContext* session, uint8_t* buffer, int64_t size) override;  // 7
  void SetFileModified(const StorageCallContext& context) override;                      // 8
  int32_t DropAllObjects(const StorageCallContext& context) override;                    // 13
  int32_t GetBlockAddress(uint32_t block_number, uint8_t** address) override;           // 15
  uint8_t GetFileNumber() const override { return file_number_; }                        // 18
  uint8_t GetFileType() const override { return kMemoryHashFileType; }                   // 19
  int32_t GetObjectBlockCounts(const StorageCallContext& context, int32_t index_id, uint8_t kind, int32_t* blocks,
                               int32_t* second, int64_t* bytes) override;                // 20
  // 0 when the index has a directory entry, else 4.                        // 21
  int32_t HasObject(int32_t index_id) override;

  // ---- Blocks ----
  int32_t GetNodeSize() const override { return kHashUnit; }                             // 29
  int32_t GetAllocationSize() const override { return kHashUnit; }                       // 30
  uint8_t* GetFileAddr() const override { return base_; }                                // 31
  uint8_t* ConvertBlockNotoAddr(const IndexFileContext& context, CacheBlockGuard* guard, uint32_t block,
                                uint8_t kind) override;                                  // 32
  uint8_t* ConvertOffsettoAddr(const IndexFileContext& context, CacheBlockGuard* guard, int64_t offset) override;
  // 0; 1 for a block the file does not hold; 4 without its map page; 1110
  // when a piece's map page cannot be added.                               // 34
  int32_t FreeBlock(const IndexFileContext& context, uint32_t block, int32_t keep_statistics) override;
  // Hash files take blocks through AllocHashBlock.                         // 40
  int32_t AllocBlock(const IndexFileContext&, CacheBlockGuard*, uint32_t, uint32_t*, uint64_t*, int32_t,
                     uint8_t) override {
    return kOperationNotSupported;
  }
  uint32_t GetBlockOwner(uint32_t block) override;                                       // 59
  // A zero-filled block of `size` (a multiple of 262144) for the index,
  // with its common header: 0, 4 (no map page), 1101, 1110 (no room).
  [[nodiscard]] int32_t AllocHashBlock(const IndexFileContext& context, uint32_t* block, uint32_t index_id,
                                       int64_t size);
  // The block's offset in the file, or 0.
  int64_t BlockOffset(uint32_t block) const;
  // Whether the block at `offset` is given out by the file's map under the
  // number its head carries and is not on the recycle chain. After a kill
  // in the middle of a save the blocks on disk can be newer than the map
  // beside them: an index may then name a block the map still holds free
  // (past the allocation mark, or recycled), which the next allocation
  // would hand out again over its nodes.
  bool HoldsBlockInUse(int64_t offset);

  // ---- Directory ----
  // A new index with an empty first table of `node_size`-byte nodes: 0,
  // 1517 when the directory is full (nothing allocated), 1100, or the
  // allocation's failure. An index already listed is emptied first.
  [[nodiscard]] int32_t CreateHashIndex(const IndexFileContext& context, uint32_t index_id, int32_t node_size,
                                        uint32_t* block);
  int32_t SetRootBlock(const IndexFileContext& context, uint32_t index_id, uint32_t root) override;  // 35
  int32_t RemoveIndexEntry(const IndexFileContext& context, uint32_t index_id) override;            // 36
  int32_t DropRootBlock(const IndexFileContext& context, uint32_t index_id) override;               // 37
  int32_t GetRootBlock(uint32_t* root, uint32_t index_id) override;                                  // 38
  // Lists an index without blocks: 0, 1517.                                // 39
  int32_t AddIndexEntry(const IndexFileContext& context, uint32_t index_id, uint8_t count,
                        const uint8_t* types) override;
  int32_t GetMetaBlock(uint32_t, uint32_t* meta) override {
    *meta = 0;
    return kOk;
  }
  int32_t GetKeyColumnTypes(uint32_t, uint8_t* count, const uint8_t** types) override {
    *count = 0;
    *types = nullptr;
    return kOk;
  }
  void BindIndexInfo(IndexInfo* index) override;                                          // 52

  // ---- Keys ----
  // Inserts the request's key (parts[0].low) for its row under the
  // exclusive index lock. An index without blocks gets its first table,
  // its node size from parts[0] (1104 for a text column without declared
  // length). A unique request (primary or unique index) visits every equal
  // key of both tables: a row that holds the key for the inserter gives
  // 1064 (duplicate_id names it); one of an open transaction makes the
  // insert wait outside the lock and try again. 1525 for a text longer
  // than its node; 1104 for a kind no key class serves.                    // 41
  int32_t InsertIndex(const IndexFileContext& context, IndexSearchState& request) override;
  // The request's row loses its key: with key services the node stays,
  // marked removed, for the readers and unique checks that may still need
  // it (an open remover may roll back; an older snapshot may read the row)
  // and a later change of its bucket unlinks it once the row test says
  // nobody can; without them it is unlinked at once. 0 (also for a key in
  // neither table during a growth), 1112, 1054, 1100, 1103, 1104.          // 42
  int32_t DeleteIndex(const IndexFileContext& context, IndexSearchState& request) override;
  // Takes back a key the row's own statement inserted: unlinked at once.  // 43
  int32_t UndoInsertIndex(const IndexFileContext& context, IndexSearchState& request) override;
  // Every row whose key equals the request's, once each, from both tables
  // during a growth, copied into *rows under the shared index lock: 0
  // (also for none), 1054, 1103, 1104.
  [[nodiscard]] int32_t FindKey(const IndexFileContext& context, const IndexSearchState& request,
                                std::vector<DataID>* rows);
  // Whether the request's key may go in the unique index (the probe of
  // INSERT IGNORE and REPLACE), under the shared index lock: 0, 1064 with
  // duplicate_id naming the row; an open transaction's equal key is waited
  // for outside the lock and the probe repeated. An index without keys: 0.
  [[nodiscard]] int32_t CheckDuplicateKey(const IndexFileContext& context, IndexSearchState& request);
  // Fills the (new or emptied) index from the rows; NULL keys are left out:
  // 0, or the first failure.                                               // 46
  [[nodiscard]] int32_t BuildIndex(const IndexFileContext& context, IndexSearchState& request,
                                   IHashBuildRows& rows);
  // Binds *tree to the index's current table with the key class of the
  // index's kind (its collation from the descriptor): 0; 1054 for an
  // unknown index; 1100 for an index without blocks; 1104 for a kind no
  // key class serves; 1103 for a table block that is not one. No lock is
  // taken: the caller holds the index lock while it uses the tree.
  [[nodiscard]] int32_t GetIndexTree(const IndexFileContext& context, const IndexInfo& index, HashIndexTree* tree);
  // The largest key of an integer index, for an AUTO_INCREMENT counter,
  // under the shared index lock: 0 with a BIGINT cell; 1050 for an index
  // without keys (the B-tree file's answer); 1055 for a text index; 1054;
  // 1103.
  [[nodiscard]] int32_t GetMaxKey(const IndexFileContext& context, IndexInfo* index, ValueCell* key);
  // The start check after an unclean stop: every chain, bucket count, node
  // list and free list of the index read whole. 0 (also for an index
  // without blocks); 1054; 1104; 1103 with *bad naming the block.
  int32_t CheckIndexTree(const IndexFileContext& context, IndexInfo* index, uint32_t* nodes, uint32_t* bad) override;

  // The address of map page n (from 1), or null.
  uint8_t* GetMapPage(int32_t page_number) const {
    return static_cast<uint8_t*>(page_map_.Find(static_cast<uint32_t>(page_number)));
  }
  // The index lock (1 shared, 2 exclusive) around the key operations: 0 or
  // the lock's failure.
  [[nodiscard]] int32_t LockIndexFor(const IndexFileContext& context, IndexInfo* index, uint8_t mode);
  void UnlockIndexFor(const IndexFileContext& context, IndexInfo* index, uint8_t mode);
  // Raises the file's newest change and sets its changed flag.
  void MarkHeaderChanged(int64_t stamp);

  static constexpr int32_t kHashUnit = 0x40000;

  // ---- What the hash index objects use ----
  // The table block at `offset` of the index, its head checked (node size
  // `node_size`, any when 0), else null.
  uint8_t* TableAt(int64_t offset, uint32_t index_id, int32_t node_size) const;
  // The node block at `offset` of the index, its head checked, else null.
  uint8_t* NodeBlockAt(int64_t offset, uint32_t index_id, int32_t node_size) const;
  // The head of a new, zero-filled table block.
  static void WriteTableHead(uint8_t* table, int32_t node_size);
  // Frees every block the index owns: 0 or the file's failure.
  [[nodiscard]] int32_t FreeIndexBlocks(const IndexFileContext& context, uint32_t index_id);
  // Stores 0 as the index's table block: 0, 1101.
  [[nodiscard]] int32_t ClearHashIndexRoot(const IndexFileContext& context, uint32_t index_id);

 private:
  friend class CMemoryHashIndex;
  int32_t BindTree(const IndexFileContext& context, uint32_t index_id, uint8_t kind, uint8_t collation,
                   HashIndexTree* tree);
  template <typename Use>
  int32_t WithIndex(const IndexFileContext& context, uint32_t index_id, uint8_t kind, uint8_t collation, Use use);

  void ForgetImage() override;
  int32_t BindImage(uint8_t* base, size_t size);
  int32_t LoadExistingImage();
  int32_t BindDirectory();
  uint8_t* EntryOf(uint32_t index_id) const {
    return static_cast<uint8_t*>(index_map_.Find(static_cast<int32_t>(index_id)));
  }
  void ReportFreeSpace();
  bool OffsetInFile(int64_t offset) const;
  // Allocation steps, file lock held.
  int32_t TakeRecycled(const IndexFileContext& context, uint32_t* block);
  int32_t MakeBlock(const IndexFileContext& context, int64_t size, uint32_t* block);
  int32_t AddPiece(const IndexFileContext& context, int64_t offset);
  void WriteFreshHeader(uint8_t* address, uint32_t block, int32_t size, uint32_t index_id, int64_t stamp);
  int32_t AppendMapPage(const IndexFileContext& context, int32_t page_number);
  void PushRecycled(int32_t block);

  // One insert attempt under the exclusive lock; *wait_stamp names a
  // transaction to wait for before the next.
  int32_t InsertOnce(const IndexFileContext& context, IndexSearchState& request, int64_t* wait_stamp,
                     HashGrowthWish* growth);
  // Makes the table an insert's growth wish asks for: allocated and zeroed
  // with no index lock held, then started under the exclusive lock if the
  // index is still as the wish found it, else given back.
  void GrowTable(const IndexFileContext& context, const IndexSearchState& request, const HashGrowthWish& wish);
  int32_t RemoveKey(const IndexFileContext& context, IndexSearchState& request, bool undo);
  // Gives the index object the test of when a removed key can go.
  void PrepareRemovals(const IndexFileContext& context, IndexInfo* index, CMemoryHashIndex& hash);
  // After a lookup that met removed nodes of its key, and only when the
  // index lock is free at once: the key's buckets lose the removed nodes
  // nobody needs any more, and a round of the sweep runs. So an index that
  // is only read gets its nodes back too, and its lookups stop stepping
  // over them.
  void PurgeAfterLookup(const IndexFileContext& context, const IndexSearchState& request);
  int32_t EmptyIndex(const StorageCallContext& context, int32_t index_id, bool remove_entry);
  // A free directory entry exists (directory lock held).
  bool HasFreeEntry() const;

  MemoryHashFileServices services_;
  uint8_t* base_ = nullptr;
  size_t size_ = 0;
  uint8_t* header_ = nullptr;
  uint8_t file_number_ = 0;
  int32_t data_start_ = 0;
  CMapPtr page_map_;
  CMapSimple index_map_;
  CMapPtr block_map_;
  LockPair directory_lock_;
  // One byte per possible block number: 1 while the block is on the
  // recycle chain (file lock). A block freed twice is noticed here.
  std::unique_ptr<uint8_t[]> recycled_;
  int64_t most_blocks_ = 0;
  // The index lock when no key services are given.
  std::shared_mutex own_lock_;
};

}  // namespace trelun
