#pragma once
// CMemoryBTreeFile: a memory B-tree index file (type 3, "QKBF"). The image
// is a memory file image whose directory holds IndexDirectoryEntry records;
// its blocks are tree nodes and recycle-map blocks (8192 bytes) and key
// blocks (262144 bytes); other sizes are whole multiples of 8192 that
// divide 262144. New space is taken 262144 bytes at a time, so every
// batch, and every key block, starts on a 262144-byte boundary; freed blocks
// go to the recycle chain and are reused for requests of their size.
//
// Locks: the directory lock guards directory entries; the file lock guards
// map pages, the recycle chain, the allocation mark and the counters. Where
// both are held the directory lock comes first. Lookups in the index map and
// the block map take no lock.
//
// The image is outside input: its header, map pages and chains are checked
// before they are followed, every chain walk is bounded by the block count,
// and offsets and block numbers outside [data start, file size) are refused.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/maps/locked_chain_map.h"
#include "core/maps/map_ptr.h"
#include "formats/memory_file_walk.h"
#include "server/storage/btree/key_estimate.h"
#include "server/storage/index/cache_index_services.h"
#include "server/storage/index/memory_index_file.h"
#include "server/storage/index/memory_key_texts.h"
#include "server/storage/index/memory_string_keys.h"
#include "server/storage/memfile/memory_file_seams.h"

namespace trelun {

class CMemoryBTreeFile;

// Gives back every block of an index's tree (and, for the string key kinds,
// its key storage) with FreeBlock: what the key classes do when an index is
// dropped or emptied.
class IMemoryIndexRelease {
 public:
  virtual ~IMemoryIndexRelease() = default;
  [[nodiscard]] virtual int32_t ReleaseIndexBlocks(CMemoryBTreeFile& file, const IndexFileContext& context,
                                                   IndexInfo* index, uint32_t root) = 0;
};

struct MemoryIndexFileServices {
  IStampSource* stamps = nullptr;            // required
  IIndexDescriptors* descriptors = nullptr;  // null: no descriptor is bound
  IFileSpaceListener* space = nullptr;       // null: free space is not reported
  IMemoryIndexRelease* release = nullptr;    // null: an index with a tree cannot be emptied (kBtreeIndexTypeInvalid)
  IIndexKeyServices* keys = nullptr;         // null: no key operations (kUnderDevelopment)
  IMemoryStringKeyClasses* strings = nullptr;  // null: the string kinds' keys answer kBtreeIndexTypeInvalid
};

inline constexpr int32_t kBTreeNodeSize = 8192;
inline constexpr int32_t kBTreeKeyBlockSize = 262144;
inline constexpr int32_t kBTreeDefaultBlockSize = 16384;  // AllocBlock with size 0
// The width the keys-per-node figure counts for a key that refers to its
// stored text.
inline constexpr int32_t kKeyTextReferenceWidth = 5;
// Block kinds of AllocBlock: only key blocks change the rules.
inline constexpr uint8_t kBTreeKeyBlockKind = 1;
inline constexpr uint8_t kBTreeNodeKind = 4;
// A key block request with less than this left beyond the allocation mark
// reuses a recycled key block only when four more entries follow it.
inline constexpr int32_t kKeyBlockReserveFollowers = 4;

class CMemoryBTreeFile final : public CBaseMemoryIndexFile {
 public:
  explicit CMemoryBTreeFile(MemoryIndexFileServices services) : services_(services) {}
  ~CMemoryBTreeFile() override;

  int32_t SetFileAddr(uint8_t* base, size_t size) override;
  // Forgets the maps and the mapping. The owner deletes the object.
  int32_t Close() override;
  bool is_open() const { return base_ != nullptr; }
  MemoryImage image() const { return {base_, size_}; }

  // ---- Whole file ----
  int32_t DropObject(const StorageCallContext& context, int32_t index_id) override;      // 3
  int32_t TruncateObject(const StorageCallContext& context, int32_t index_id) override;  // 4
  int32_t GetFileUsage(const StorageCallContext& context, FileUsage* usage) override;    // 5
  uint8_t* GetFileHeader() const override { return header_; }                            // 6
  // The head (header and directory) into `buffer`, the map pages onto
  // their shadow halves: 0, or 1612 for a buffer below the data start.      // 7
  int32_t CopyHeaderForSave(CoreSessionContext* session, uint8_t* buffer, int64_t size) override;
  void SetFileModified(const StorageCallContext& context) override;                      // 8
  int32_t DropAllObjects(const StorageCallContext& context) override;                    // 13
  int32_t GetBlockAddress(uint32_t block_number, uint8_t** address) override;           // 15
  uint8_t GetFileNumber() const override { return file_number_; }                        // 18
  uint8_t GetFileType() const override { return kMemoryBTreeFileType; }                  // 19
  // Key blocks of the index (their ObjectId): count and bytes.             // 20
  int32_t GetObjectBlockCounts(const StorageCallContext& context, int32_t index_id, uint8_t kind, int32_t* blocks,
                               int32_t* second, int64_t* bytes) override;
  int32_t HasObject(int32_t index_id) override;                                          // 21

  // ---- Blocks ----
  int32_t GetNodeSize() const override { return kBTreeNodeSize; }                        // 29
  int32_t GetAllocationSize() const override { return kBTreeKeyBlockSize; }              // 30
  uint8_t* GetFileAddr() const override { return base_; }                                // 31
  uint8_t* ConvertBlockNotoAddr(const IndexFileContext& context, CacheBlockGuard* guard, uint32_t block,
                                uint8_t kind) override;                                  // 32
  uint8_t* ConvertOffsettoAddr(const IndexFileContext& context, CacheBlockGuard* guard, int64_t offset) override;
  int32_t FreeBlock(const IndexFileContext& context, uint32_t block, int32_t keep_statistics) override;  // 34
  // 0 with the block's number and its map entry's file offset; 4, 25, 1052,
  // 1056, or 6 for a damaged recycle chain.                                 // 40
  int32_t AllocBlock(const IndexFileContext& context, CacheBlockGuard* guard, uint32_t index_id, uint32_t* block,
                     uint64_t* entry_offset, int32_t size, uint8_t kind) override;
  uint32_t GetBlockOwner(uint32_t) override { return 0; }

  // ---- Check of the stored tree ----
  // The image is saved node by node and can hold nodes of different
  // moments after an unclean stop. Reads every node the index's tree
  // reaches from its root (child and right links) and checks that each is
  // a sound node of its level that the file holds in use under its own
  // number (not on the recycle chain), before any session uses the index
  // (no lock is taken). 0 for a sound tree (also an empty index or a kind
  // whose keys are not kept in the tree's nodes); 1054 without a directory
  // entry; 1055 for key columns the kind cannot read; the tree check's
  // codes (1050, 1052, 1053, 37, 3) with *bad naming the block, 37 also
  // for a free node or one stored under another number. *nodes counts the
  // nodes read.
  [[nodiscard]] int32_t CheckIndexTree(const IndexFileContext& context, IndexInfo* index, uint32_t* nodes,
                                       uint32_t* bad) override;

  // ---- Directory ----
  int32_t SetRootBlock(const IndexFileContext& context, uint32_t index_id, uint32_t root) override;  // 35
  int32_t SetIndexBlocks(const IndexFileContext& context, uint32_t index_id, uint32_t root, uint32_t meta);
  int32_t ClearIndexBlocks(const IndexFileContext& context, uint32_t index_id);
  int32_t RemoveIndexEntry(const IndexFileContext& context, uint32_t index_id) override;  // 36
  // The tree became empty: its root is freed, the recycle-map block kept.  // 37
  int32_t DropRootBlock(const IndexFileContext& context, uint32_t index_id) override;
  int32_t GetRootBlock(uint32_t* root, uint32_t index_id) override;                       // 38
  // Registers an index with its key signature: the same signature empties
  // it and keeps its entry, another drops it and registers it again; 0, 59,
  // 1517 (no free entry), or the emptying's failure.                        // 39
  int32_t AddIndexEntry(const IndexFileContext& context, uint32_t index_id, uint8_t count,
                        const uint8_t* types) override;
  // ---- Rebuild under a second entry (memory_btree_takeover.cpp) ----
  // The tree built under from_id becomes index_id's: the two entries swap
  // their roots in one step under the directory lock, then the old tree's
  // nodes are freed and from_id's entry goes. Only kinds whose keys lie
  // whole in the tree's nodes (key storage beside the tree is owned by the
  // id it was made for). The caller keeps every session out of the index.
  // 0; 1054 for a missing entry; 1055 for a kind with key storage or an
  // index no descriptor names; the release's code (the new tree stays).
  [[nodiscard]] int32_t TakeOverIndexTree(const IndexFileContext& context, uint32_t index_id, uint32_t from_id);
  // Frees the tree of an entry no descriptor names (a rebuild's spare,
  // read through `spare`, its stand-in) and removes the entry: 0, or the
  // release's code with the entry gone and its nodes left unused.
  [[nodiscard]] int32_t DropSpareIndex(const IndexFileContext& context, IndexInfo* spare);
  // ---- Keys (41-43) ----
  // A row's key into the index's tree, out of it (to the leaf's deleted
  // keys, for older snapshots), or taken back, under the exclusive index
  // lock: a memory index's writers take turns, and no leaf lock is needed.
  // An index without root gets an empty leaf root at its first insert. A
  // unique insert meeting an open transaction's equal key waits for it
  // with nothing of the index held, then tries again. The string kinds go
  // through their registered key class (memory_string_keys.h): the text
  // stored once, one key per word position of the multi-word kinds, the
  // stored text released once when its keys go. 0; 1064; 1055 for a kind
  // no class serves (nothing changed); 10 when the tree names a stored
  // text outside the index's key blocks (logged); 1077 for a text that
  // got no reference; the tree's, the storage's, the lock's or the wait's
  // code. DeleteIndex on an index without root gives 0, UndoInsertIndex
  // kNothingToUndo.
  int32_t InsertIndex(const IndexFileContext& context, IndexSearchState& state) override;
  int32_t DeleteIndex(const IndexFileContext& context, IndexSearchState& state) override;
  int32_t UndoInsertIndex(const IndexFileContext& context, IndexSearchState& state) override;
  // Whether the request's key may go in the unique index (the probe of
  // INSERT IGNORE, REPLACE and ON DUPLICATE KEY UPDATE), under the shared
  // index lock: 0; 1064 with duplicate_id naming the row; an open
  // transaction's equal key is waited for outside the lock and the probe
  // repeated. An index without keys: 0.
  [[nodiscard]] int32_t CheckDuplicateKey(const IndexFileContext& context, IndexSearchState& state);
  // The largest non-NULL key value (an AUTO_INCREMENT column's), read
  // under the shared index lock: 0; 1050 for an index without one; 1055
  // for a kind kept outside the tree; a text value is kept in `text`.
  [[nodiscard]] int32_t GetMaxKey(const IndexFileContext& context, IndexInfo* index, ValueCell* key,
                                  std::string* text);
  // The optimiser's keys-per-node figure of the index into its
  // m_nKeysPerBlock: the keys a tenth of a node holds, by the numeric key
  // class's width for the numeric kinds and by a text reference's 5 bytes
  // for the string kinds and 28 (163). 0; 1055 for another kind (the
  // figure left alone); the key columns' code.                           // 45
  [[nodiscard]] int32_t EstimateKeysPerNode(IndexInfo* index);
  // About how many rows the request's key conditions reach (the access
  // plans' question), read under the shared index lock: 0 with the tree's
  // estimates and its keys in a tenth of a node (all 0 for an index without
  // keys); 1055 for a kind kept outside the tree; the lock's or the tree's
  // code.
  [[nodiscard]] int32_t EstimateKeyRange(const IndexFileContext& context, IndexInfo* index,
                                         KeyEstimateRequest& request);
  int32_t GetMetaBlock(uint32_t index_id, uint32_t* meta) override;                       // 47
  int32_t GetKeyColumnTypes(uint32_t index_id, uint8_t* count, const uint8_t** types) override;  // 48
  void BindIndexInfo(IndexInfo* index) override;                                          // 52

  // ---- Key text storage of the string kinds ----
  // The first storage of an index without root: its root node, and for
  // the string kinds its recycle-map block and first key block (both owned
  // by the index), recorded in its entry. Storage an emptied tree left
  // behind is given back first. 0, 1054, or the allocation's failure with
  // nothing taken.
  int32_t InitIndexStorage(const IndexFileContext& context, uint32_t index_id, uint8_t kind);
  // Stores the request's key text of state.stored_key bytes (rounded up
  // to whole 8 bytes, at least 32, so that its space can come back to a
  // list) in a free buffer of its size class, else at the end of the
  // current key block (a new one heading the chain when it has not room),
  // and replaces state.stored_key by the text's reference (file offset +
  // 1). The caller holds the index lock exclusively. 0; 1525 for a text
  // above 61440 bytes (nothing changed); 1088 no recycle map of the
  // index's own; 1089 no current key block; 10 a free buffer outside a key
  // block of the index; 1086; the allocation's or the writer's failure.
  int32_t InsertMetaKey(const IndexFileContext& context, IMemoryKeyTexts& texts, IndexSearchState& state);
  // A free buffer of size class `size_class` for *length bytes: 0 with
  // *offset (0: none taken; a damaged list is given up, logged); *length
  // becomes the buffer's size when it is taken whole. A list member that
  // is not a free buffer inside a key block of the index gives the list
  // up. 1088, or 1086 for an exact list's buffer smaller than asked.
  int32_t GetBufferFromRecycleMap(const IndexFileContext& context, uint32_t index_id, int32_t* length,
                                  int32_t size_class, int64_t* offset);
  // The `size` bytes at `offset` become a free buffer of the list of their
  // size class: 0; 10 when they are not inside a key block of the index;
  // 1088; 25 for a size below 32 or not a multiple of 8.
  int32_t ReturnKeyBuffer(const IndexFileContext& context, uint32_t index_id, int64_t offset, int32_t size);
  // The recycle-map block of the index when it is an 8192-byte block in
  // use owned by the index; else null.
  uint8_t* RecycleMapBlockOf(uint32_t index_id);
  // The key block holding file offset `offset` when it is a key block in
  // use owned by the index and the offset lies in its text area; else null.
  uint8_t* KeyBlockOf(int64_t offset, uint32_t index_id);

  // The address of map page n (from 1), or null.
  uint8_t* GetMapPage(int32_t page_number) const {
    return static_cast<uint8_t*>(page_map_.Find(static_cast<uint32_t>(page_number)));
  }

 private:
  void ForgetImage() override;
  int32_t InsertIndexKey(const IndexFileContext& context, IndexSearchState& state);
  // The string kinds (memory_btree_string_keys.cpp), index lock held.
  int32_t InsertStringKey(const IndexFileContext& context, IMemoryStringKeyClass& keys, uint32_t root,
                          IndexSearchState& state);
  int32_t StoreKeyText(const IndexFileContext& context, IMemoryStringKeyClass& keys, IndexSearchState& state);
  int32_t InsertStringKeyOnce(const IndexFileContext& context, IMemoryStringKeyClass& keys, uint32_t root,
                              IndexSearchState& state);
  int32_t RemoveStringKey(const IndexFileContext& context, IMemoryStringKeyClass& keys, uint32_t root,
                          IndexSearchState& state, bool undo);
  int32_t ReleaseKeyText(const IndexFileContext& context, IMemoryStringKeyClass& keys,
                         const IndexSearchState& state, int64_t offset, bool undo);
  // The class of a string kind: 0 with *keys, or 1055 when it has none.
  int32_t StringKeyClassOf(uint8_t kind, IMemoryStringKeyClass** keys) const;
  int32_t RemoveIndexKey(const IndexFileContext& context, IndexSearchState& state, bool undo);
  int32_t CheckDuplicateKeyOnce(const IndexFileContext& context, IndexSearchState& state, bool first_attempt);
  int32_t LoadExistingImage();
  int32_t BindDirectory();
  uint8_t* EntryOf(uint32_t index_id) const {
    return static_cast<uint8_t*>(index_map_.Find(static_cast<int32_t>(index_id)));
  }
  // Runs change(entry) on the index's entry under the directory lock: 0,
  // or 1054 when the index has none. (Defined with the directory.)
  template <typename Change>
  int32_t ChangeEntry(const IndexFileContext& context, uint32_t index_id, Change change);
  int32_t EmptyIndex(const StorageCallContext& context, int32_t index_id, bool remove_entry);
  // Frees the tree from `root` read as `index` describes it; 1055 without
  // the key classes' release.
  int32_t ReleaseTree(const IndexFileContext& context, IndexInfo* index, uint32_t root);
  // Frees the tree from `root` read as `reader` describes it, then removes
  // the entry of index_id whatever the release answered (a tree half freed
  // is never walked again): 0, the release's or the removal's code.
  int32_t DropTreeAndEntry(const IndexFileContext& context, IndexInfo* reader, uint32_t index_id, uint32_t root);
  // Gives back the key blocks of the chain and every other block the index
  // owns (the recycle-map block too). 0 or the walk's failure.
  int32_t FreeKeyStorage(const IndexFileContext& context, uint32_t index_id);
  int32_t NewKeyBlock(const IndexFileContext& context, uint32_t index_id, uint32_t* block, uint64_t* entry);
  int32_t AppendKeyText(const IndexFileContext& context, IMemoryKeyTexts& texts, IndexSearchState& state,
                        uint8_t* map_block, int32_t length);
  int32_t TakeExactBuffer(const IndexFileContext& context, uint32_t index_id, uint8_t* map_block, int32_t size_class,
                          int32_t* length, int64_t* offset);
  int32_t TakeLargeBuffer(const IndexFileContext& context, uint32_t index_id, uint8_t* map_block, int32_t* length,
                          int64_t* offset);
  // Takes the buffer at `offset` of `size` bytes for *length: whole when
  // less than 64 bytes would be left, else the rest goes to its list.
  void SplitBuffer(uint8_t* map_block, int64_t offset, int32_t size, int32_t* length);
  void PushFreeBuffer(uint8_t* map_block, int64_t offset, int32_t size);
  // A free list cut off at its head because a member is damaged.
  void GiveUpList(const IndexFileContext& context, uint32_t index_id, uint8_t* map_block, int32_t size_class,
                  int32_t code);
  // The map-entry offset of the current key block of a chained index.
  uint8_t* CurrentKeyBlock(uint8_t* map_block, uint32_t index_id, uint64_t* entry);
  void MarkHeaderChanged(int64_t stamp);
  void ReportFreeSpace();
  // Allocation steps, file lock held.
  int32_t ReuseRecycledBlock(const IndexFileContext& context, int32_t size, uint8_t kind, uint32_t* block,
                             uint64_t* entry_offset, bool* found);
  int32_t MakeBatch(const IndexFileContext& context, int32_t size, uint8_t kind, uint32_t* block,
                    uint64_t* entry_offset);
  int32_t MakeBlock(const IndexFileContext& context, int32_t size, uint8_t kind, int64_t* entry_offset);
  int32_t AppendMapPage(const IndexFileContext& context, int32_t page_number);
  void PushRecycled(int64_t entry_offset, int32_t block);
  bool OffsetInFile(int64_t offset) const;
  // Whether `block` is a block of the file in use that stores its own number.
  bool HoldsBlockInUse(uint32_t block);
  int32_t BindImage(uint8_t* base, size_t size);

  MemoryIndexFileServices services_;
  uint8_t* base_ = nullptr;
  size_t size_ = 0;
  uint8_t* header_ = nullptr;
  uint8_t file_number_ = 0;
  int32_t data_start_ = 0;
  CMapPtr page_map_;
  CMapSimple index_map_;
  CMapPtr block_map_;
  LockPair directory_lock_;
  // One byte per possible block number (the file holds at most file size /
  // 8192 blocks): 1 while the block is on the recycle chain. File lock.
  // A block freed twice is noticed here instead of looping the chain.
  std::unique_ptr<uint8_t[]> recycled_;
  int64_t most_blocks_ = 0;
};

}  // namespace trelun
