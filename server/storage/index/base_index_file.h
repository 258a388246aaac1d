#pragma once
// CBaseIndexFile: what every index file (memory B-tree, memory hash, cached)
// offers beyond the data-file interface. It owns the file lock, answers
// the buffer-cache slots of the data-file interface with the constants a
// file outside the cache gives, and declares the index slots: block
// addressing, allocation, the index directory and the key operations.
// Files that do not serve a slot keep its default answer.
#include <cstdint>

#include "core/common/result_codes.h"
#include "core/locks/lock_pair.h"
#include "formats/memory_file_results.h"
#include "server/storage/index/index_search_state.h"
#include "server/storage/memfile/virtual_memory_file.h"

namespace trelun {

class CMapDataModify;
struct CacheBlockGuard;
struct SessionTransaction;

// The caller's side of an index-file call: its session (lock records,
// cache pins; may be null), its transaction's stamp and the session's list
// of changed blocks (null: none is kept).
struct IndexFileContext {
  SessionTransaction* session = nullptr;
  int64_t stamp = 0;
  CMapDataModify* modified = nullptr;
  bool single_steps = false;  // background work does one step per call
};

inline IndexFileContext IndexContextOf(const StorageCallContext& context) {
  IndexFileContext index;
  index.stamp = context.stamp;
  index.session = context.transaction;
  return index;
}

class CBaseIndexFile : public IVirtualMemoryFile {
 public:
  CBaseIndexFile() = default;
  ~CBaseIndexFile() override = default;
  CBaseIndexFile(const CBaseIndexFile&) = delete;
  CBaseIndexFile& operator=(const CBaseIndexFile&) = delete;

  // ---- Data-file slots that only cached files serve (constants). ----
  int32_t CopyHeaderForSave(CoreSessionContext*, uint8_t*, int64_t) override { return kFailed; }  // 7
  int32_t CacheBlockSlot9() override { return kFailed; }                                          // 9
  int32_t CacheBlockSlot10() override { return kFailed; }                                         // 10
  int32_t CacheHeaderSlot11() override { return kFailed; }                                        // 11
  void CacheHeaderSlot12() override {}                                                            // 12
  int32_t GetBlockCacheInfo() override { return kFailed; }                                        // 14
  int32_t UnusedSlot16() override { return kFailed; }                                             // 16
  int32_t CacheBlockSlot17() override { return kFailed; }                                         // 17
  int32_t CacheBlockSlot22() override { return kOk; }                                             // 22
  int32_t SetFileMaxObjectNum() override { return kFailed; }                                      // 23
  int32_t UnusedSlot25() override { return kFailed; }                                             // 25
  int32_t UnusedSlot26() override { return kFailed; }                                             // 26
  // Index files hold no rows: state 0, stamp 0.                                                 // 27
  int32_t GetRowLockState(const StorageCallContext&, DataID, uint8_t* state, int64_t* stamp) override {
    *state = 0;
    *stamp = 0;
    return kOk;
  }

  // ---- Index slots. ----
  // Writes a fresh block header (zero-filled block, tag, number, stamp,
  // size, header size 44, file number, changed flag).                                           // 28
  virtual void InitBlockHeader(uint8_t* block, uint32_t number, int32_t size, uint8_t file_number, int64_t stamp);
  virtual int32_t GetNodeSize() const = 0;                                                        // 29
  virtual int32_t GetAllocationSize() const = 0;                                                  // 30
  virtual uint8_t* GetFileAddr() const { return nullptr; }                                        // 31
  // The block's data (pinned in the guard where the file uses the cache),
  // null when unknown or unreadable.                                                            // 32, 33
  virtual uint8_t* ConvertBlockNotoAddr(const IndexFileContext& context, CacheBlockGuard* guard, uint32_t block,
                                        uint8_t load_mode) = 0;
  virtual uint8_t* ConvertOffsettoAddr(const IndexFileContext& context, CacheBlockGuard* guard, int64_t offset) = 0;
  [[nodiscard]] virtual int32_t FreeBlock(const IndexFileContext& context, uint32_t block, int32_t keep_statistics) = 0;  // 34
  [[nodiscard]] virtual int32_t SetRootBlock(const IndexFileContext& context, uint32_t index_id, uint32_t root) = 0;  // 35
  [[nodiscard]] virtual int32_t RemoveIndexEntry(const IndexFileContext& context, uint32_t index_id) = 0;  // 36
  [[nodiscard]] virtual int32_t DropRootBlock(const IndexFileContext& context, uint32_t index_id) = 0;  // 37
  [[nodiscard]] virtual int32_t GetRootBlock(uint32_t* root, uint32_t index_id) = 0;             // 38
  [[nodiscard]] virtual int32_t AddIndexEntry(const IndexFileContext& context, uint32_t index_id, uint8_t count,
                                              const uint8_t* types) = 0;                          // 39
  [[nodiscard]] virtual int32_t AllocBlock(const IndexFileContext& context, CacheBlockGuard* guard,
                                           uint32_t index_id, uint32_t* block, uint64_t* block64, int32_t size,
                                           uint8_t mode) = 0;                                     // 40
  // The key operations come with the key classes of each file.                                  // 41-43
  [[nodiscard]] virtual int32_t InsertIndex(const IndexFileContext&, IndexSearchState&) { return kOperationNotSupported; }
  [[nodiscard]] virtual int32_t DeleteIndex(const IndexFileContext&, IndexSearchState&) { return kOperationNotSupported; }
  [[nodiscard]] virtual int32_t UndoInsertIndex(const IndexFileContext&, IndexSearchState&) {
    return kOperationNotSupported;
  }
  [[nodiscard]] virtual int32_t GetMetaBlock(uint32_t index_id, uint32_t* meta) = 0;            // 47
  [[nodiscard]] virtual int32_t GetKeyColumnTypes(uint32_t index_id, uint8_t* count, const uint8_t** types) = 0;  // 48
  virtual void BindIndexInfo(IndexInfo* index) = 0;                                               // 52
  // Background upkeep: nothing to reclaim, nothing merged, nothing to
  // preload unless the file says otherwise.                                                     // 24-26, 50
  virtual int32_t NeedsKeyReclaim(const IndexFileContext&, IndexInfo*) { return 0; }
  [[nodiscard]] virtual int32_t RecycleDeletedKeys(const IndexFileContext&, IndexInfo*) { return kOk; }
  [[nodiscard]] virtual int32_t MergeIndexBlocks(const IndexFileContext&, IndexInfo*) { return kOk; }
  [[nodiscard]] virtual int32_t PreloadIndex(const IndexFileContext&, IndexInfo*) { return kOk; }
  // The owning index of a block (0 when unknown).                                               // 59
  virtual uint32_t GetBlockOwner(uint32_t block) = 0;
  // The start check after an unclean stop, before any session uses the
  // index (no lock is taken): the index's stored structure read whole. 0
  // when it can be used; the code of the damage found, with *bad naming the
  // block; kOperationNotSupported for a file that keeps nothing it could
  // check. *nodes counts the blocks read.
  [[nodiscard]] virtual int32_t CheckIndexTree(const IndexFileContext&, IndexInfo*, uint32_t* nodes, uint32_t* bad) {
    *nodes = 0;
    *bad = 0;
    return kOperationNotSupported;
  }

 protected:
  // Guards block allocation and freeing, and what they change.
  LockPair file_lock_;
};

}  // namespace trelun
