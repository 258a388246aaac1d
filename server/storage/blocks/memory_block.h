#pragma once
// CMemoryBlock: a row block of a memory data file. The file creates one per
// block when it binds or allocates the block and owns it; the image lives in
// the file's mapping. Writers of one block are serialised by row and block
// locks, and their changes of its free-space fields by the block's own
// space lock; readers take no lock and re-validate what they read (the slot's
// Stamp, Link and State and the block's round bits), and an in-place
// compaction waits for the readers inside the image it rebuilds.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "formats/row_block.h"
#include "formats/system_data_id.h"
#include "server/storage/blocks/base_block.h"
#include "server/storage/blocks/block_context.h"
#include "server/storage/blocks/block_reader_gate.h"
#include "server/storage/blocks/block_space_lock.h"
#include "server/storage/blocks/block_requests.h"

namespace trelun {

class IVirtualMemoryFile;
struct RowKey;

// AllocRecordSlot's answer for a block without room: the caller tries
// another block. It never reaches a client.
inline constexpr int32_t kTryAnotherBlock = -3;
// NextScanDataID's answer for a free slot or the end of the block.
inline constexpr int32_t kNoRowInSlot = -1;

// Bytes a slot's row adds to RecyclableBytes besides its data when it goes.
inline constexpr int32_t kSlotRecycleBytes = 17;

class CMemoryBlock : public CBaseBlock {
 public:
  CMemoryBlock() = default;

  void InitBlock(uint32_t object_id) override;
  int32_t GetBlockSize() const override;
  uint32_t GetBlockNumber() const override;
  uint8_t* GetImage() const override { return image_.load(std::memory_order_acquire); }
  int32_t GetShareLockCount() const override;

  // 16, 17: the slot entry a DataID names, or null (see FindRecordSlot).
  virtual RecordSlot* GetSlot(DataID id, uint8_t* image) const;
  virtual RecordSlot* GetRecordSlot(DataID id) const { return GetSlot(id, GetImage()); }
  // 18: a new piece for n bytes (first-piece or continuation sizing): its
  // block offset, 0 when the gap is not strictly larger. *piece_size is
  // the size asked for (not set without an object manager).
  [[nodiscard]] virtual int32_t AllocVarData(BlockContext& context, int32_t n, bool first_piece,
                                             int32_t* piece_size);
  // 19: places the slot of `id` in state 3 with a first piece attached: its
  // block offset, or 0.
  [[nodiscard]] virtual int32_t AllocBlockNewData(BlockContext& context, int32_t length, DataID id);
  // 20, 21
  virtual uint32_t GetObjectId() const;
  virtual int64_t GetChangeStamp() const;
  // 22: state 0 free, 2 held by a running transaction (or the session's
  // own); 0, or 4.
  [[nodiscard]] virtual int32_t GetRowLockState(BlockContext& context, DataID id, uint8_t* state, int64_t* stamp);
  // The data file's form until it carries a block context: not served.
  [[nodiscard]] int32_t GetRowLockState(const StorageCallContext&, DataID, uint8_t*, int64_t*) {
    return kOperationNotSupported;
  }
  // 23: 1 when compacting would make room for `needed` bytes.
  [[nodiscard]] virtual int32_t NeedCompact(BlockContext& context, int32_t needed);
  // 24: the block lock through the system manager: 0, 27, 18, 4, ...
  [[nodiscard]] virtual int32_t LockBlock(BlockContext& context, CBsonCellList* list, uint8_t mode,
                                          uint32_t wait_ms);
  // 25: `extent` is the number of image bytes the file checked at binding;
  // slot and piece reads never go beyond it.
  virtual void Bind(IVirtualMemoryFile* file, uint8_t* image, size_t extent);
  // Moves the block to another image of the same size (the data file's
  // exchange after a compaction into a spare).
  void Rebind(uint8_t* image) { image_.store(image, std::memory_order_release); }
  // 26: rebuilds the block with the request's round when its round differs
  // or (mode 1) it lacks room.
  [[nodiscard]] virtual int32_t CheckRound(BlockContext& context, const RoundRequest& request);
  // 27
  virtual bool IsBlockClass(uint8_t block_class) const;
  // 28: Dirty, and ChangeStamp raised to the transaction's stamp.
  virtual void SetBlockModified(BlockContext& context);
  // 29: the row version the reader sees, copied into the request's buffer
  // (length 0: no row). 0, 3, 1016, 1030 (a chain still broken when read
  // again), 1154, or the version read's code.
  [[nodiscard]] virtual int32_t GetRecordBuffer(BlockContext& context, RowReadRequest& request);

  // ---- Row operations ----
  // Free bytes before reserving `size`, 0 when `size` and `margin` more
  // do not fit (the margin is not reserved).
  int32_t ReserveBlockSpace(int32_t size, int32_t margin = 0);
  // 0; -3 when the block is full; 4 without an object manager.
  [[nodiscard]] int32_t AllocRecordSlot(BlockContext& context, SlotRequest& request);
  [[nodiscard]] int32_t RecoverSlot(BlockContext& context, uint32_t slot_id, bool appended, int32_t length);
  // 0, 1010, or CoverData's code.
  [[nodiscard]] int32_t PutRecordData(BlockContext& context, const RowWrite& row);
  // 0, 1035, 1010 (slot and bytes unchanged), 4.
  [[nodiscard]] int32_t CoverData(BlockContext& context, RowWrite& row);
  // 0, 1035, 1030, 1010 (slot and bytes unchanged).
  [[nodiscard]] int32_t UpdateData(BlockContext& context, const RowWrite& row, bool drop_versions);
  // 0, 1040, 1030.
  [[nodiscard]] int32_t DeleteData(BlockContext& context, DataID id);
  [[nodiscard]] int32_t RestoreData(BlockContext& context, DataID id, int64_t stamp);
  // 0, 1027.
  [[nodiscard]] int32_t FreeSlot(BlockContext& context, DataID id);
  void CloseFreeGap(BlockContext& context);
  // Moves the row of `old_id` to `new_id` in another block: 0, 1035, 1030,
  // 1016, 1010.
  [[nodiscard]] int32_t RecordRemove(BlockContext& context, RowWrite& row, DataID old_id, DataID new_id);
  // Places the row at `new_id` of this block, with `reclaim` compacting the
  // block once when its free gap is too small: 0, 1010.
  [[nodiscard]] int32_t RemoveData(BlockContext& context, const RowWrite& row, DataID new_id, int64_t link,
                                   bool reclaim);
  // Takes back the move of the row of `row.id` (whose old image `row`
  // holds) to `moved_to` in `target`: the slot holds the row again, live,
  // with the versions and token it had, and the moved-to slot is free. A
  // slot the move never reached is rewritten in place: 0, 1035 (no row
  // here), 1010, or the compaction's code.
  [[nodiscard]] int32_t TakeBackMove(BlockContext& context, RowWrite& row, CMemoryBlock* target, DataID moved_to);
  // Where an update to `new_length` bytes goes: 0 with *new_id 0 (in
  // place, growth reserved in this block) or a DataID reserved in another
  // block; 1035, 1030, 4, 1016, or the placement's code.
  [[nodiscard]] int32_t BindUpdateDataID(BlockContext& context, CBsonCellList* list, int32_t new_length, DataID id,
                                         DataID* new_id);
  // Follows migrated slots to the row's present DataID: 0, 1016.
  [[nodiscard]] int32_t ResolveMigratedDataID(BlockContext& context, DataID* id);

  // ---- Reads ----
  // The version the reader sees, in place (no copy, no re-check: the
  // caller holds the row lock or uses the bytes at once): 0 (request.data
  // null for no row), 1016, or the version read's code.
  [[nodiscard]] int32_t GetRecordPointer(BlockContext& context, RowReadRequest& request);
  // Appends the versions the reader sees from *position on: 0 (done), 1525,
  // 529 (full; *position is the first row not written), or a read error.
  [[nodiscard]] int32_t ReadBlockRows(BlockContext& context, BlockRowsBuffer& out, int32_t* position,
                                      int32_t* rows, uint8_t* done);
  // 0 with the DataID of the slot at *position; -1 for a free slot or the
  // end; 95 without an image.
  [[nodiscard]] int32_t NextScanDataID(int32_t* position, DataID* id);
  // 1 visible live row, 0 not, 2 check value differs or target missing.
  int32_t IsRowVisible(BlockContext& context, DataID id, int16_t check_value);
  int32_t CountVisibleRows(BlockContext& context);

  // ---- Checks that index code makes against the row an entry names ----
  // Whether nobody can need an index entry the row `id` lost any more:
  // the row is gone, or its last writer ended before `horizon` (the oldest
  // open snapshot). A block without its image answers false.
  [[nodiscard]] int32_t RemovalSettled(BlockContext& context, DataID id, int64_t horizon, bool* settled);
  // Whether the row of `id` stands in the way of a unique key (a key with
  // a NULL part never does). kUniqueFindRow: found when the row is live
  // and its writer has finished or is the caller's transaction; a running
  // writer's row gives its stamp to wait for instead. kUniqueWaitsOnly
  // never finds the row; it gives a running writer's stamp when an older
  // version that writer saved holds the key. 0; 4 without an image or a
  // table to read keys by; 61 when a migrated row's block cannot be had;
  // or the code of reading a saved version.
  [[nodiscard]] int32_t CheckUnique(BlockContext& context, DataID id, const RowKey& key, uint8_t mode,
                                    UniqueCheck* out);
  // Whether a version saved by the running writer `seen.Stamp` of the row
  // holds the key: *answer 0 (one does), 1 (none), -3 (the slot changed
  // under the check). 0, or the code of reading a version.
  [[nodiscard]] int32_t CheckOldKeyVersions(BlockContext& context, DataID id, const RecordSlot& seen,
                                            const RowKey& key, int32_t* answer);
  // Whether the reader still sees the row (kValidExists) or a row holding
  // the key (kValidHoldsKey; NULL matches NULL): 0 with *valid; 1 when a
  // key column cannot be read; 4 without an image (*valid 1) or a table;
  // 61 when a migrated row's block cannot be had (*valid 1); or the
  // version read's code. `read` is the caller's request, reused so that a
  // scan allocates nothing per row.
  [[nodiscard]] int32_t CheckRecordValid(BlockContext& context, DataID id, const RowKey& key, uint8_t mode,
                                         RowReadRequest& read, uint8_t* valid);

  // ---- Compaction ----
  [[nodiscard]] int32_t MergeMemoryCore(BlockContext& context, uint8_t* source, uint8_t* target, int32_t length,
                                        uint8_t round);
  [[nodiscard]] int32_t CompactBlock(BlockContext& context, uint8_t round);
  // Compacts into `target` (the block's size) for the data file to put in
  // the block's place; the round is clamped to 0..15.
  [[nodiscard]] int32_t MergeMemory(BlockContext& context, uint8_t* target, int32_t round);
  bool HasLiveRows() const;
  // 0 live, 2 deleted but still seen by somebody, 3 gone.
  int32_t CheckMigrationTarget(BlockContext& context, int16_t check_value, int32_t* steps, DataID target);

  // ---- Row locks ----
  // 0 with *id the DataID locked (a migrated row's target); 1016, 1030, or
  // the code of the block lock or of the wait.
  [[nodiscard]] int32_t LockRecord(BlockContext& context, CBsonCellList* list, RowReadRequest& request, DataID* id,
                                   uint32_t wait_ms);
  // One attempt: 0 with *acquired, or DataBackup's code. *owner is the
  // stamp in the way when not acquired.
  [[nodiscard]] int32_t TryRowLock(BlockContext& context, DataID id, RowReadRequest& request, bool* acquired,
                                   int64_t* owner);
  void ReleaseBlockLock(BlockContext& context, CBsonCellList* list, uint8_t mode);

  IVirtualMemoryFile* file() const { return file_; }
  // Notes that the transaction of `stamp` moves the block between its
  // table's chains after a change: false when that transaction already
  // did, so that one transaction moves a block once. Called under the data
  // file's lock.
  bool NoteChainMove(int64_t stamp) {
    if (chain_move_stamp_ == stamp) return false;
    chain_move_stamp_ = stamp;
    return true;
  }
  size_t extent() const { return extent_; }
  int32_t RowLocksInFlight() const { return row_locks_in_flight_.load(std::memory_order_acquire); }

  // The free-space arithmetic of the image (0 without one).
  int32_t GetFreeSize() const;
  double GetFreeRatio() const;
  double GetRecycleRatio() const;

 protected:
  // The operations on a slot whose offset was found in `image`.
  int32_t CoverSlot(BlockContext& context, uint8_t* image, int32_t slot_offset, RowWrite& row);
  int32_t WriteRowPieces(BlockContext& context, uint8_t* image, int32_t slot_offset, const RowWrite& row,
                         bool continuation_sizing);
  int32_t AddRecyclable(uint8_t* image, int32_t bytes);
  // Writes a moved row's old image back into the pieces its migrated slot
  // kept and makes the slot live with `link` as its version chain: 0, or
  // 1010 when the pieces are gone or too small.
  int32_t ReturnIntoOwnPieces(BlockContext& context, uint8_t* image, int32_t slot_offset, const RowWrite& row,
                              int64_t link);
  // Takes the free slot of `slot_id` off the block's free-slot chain (the
  // caller holds the space lock); a slot not on the chain is left as it is.
  void UnchainFreeSlot(uint32_t slot_id);
  // ReserveBlockSpace for the caller that holds the space lock.
  int32_t ReserveHeld(uint8_t* image, int32_t size, int32_t margin);
  // AllocVarData's piece for the caller that holds the space lock.
  int32_t TakePiece(uint8_t* image, int32_t n, bool first_piece, int32_t* piece_size);
  // Compacts the block so its recyclable bytes join the free gap, keeping
  // the slot of `id` off the free chain: 0 or the compaction's code.
  int32_t ReclaimForSlot(BlockContext& context, DataID id);
  int32_t TryCellBlock(BlockContext& context, uint8_t* cell, int32_t wanted, int32_t new_length, DataID* new_id);
  int32_t ReadRowCopy(BlockContext& context, RowReadRequest& request, int32_t depth);
  // One block's part of the checks; *onward names a migrated row's place.
  int32_t CheckUniqueHere(BlockContext& context, DataID id, int16_t token, const RowKey& key, uint8_t mode,
                          UniqueCheck* out, RowOnward* onward);
  int32_t CheckValidHere(BlockContext& context, DataID id, int16_t token, const RowKey& key, uint8_t mode,
                         RowReadRequest& read, uint8_t* valid, RowOnward* onward);
  // A copy of the slot entry of `id` and whether it is there: 1, 0 none,
  // -1 without an image.
  int32_t PeekSlot(DataID id, RecordSlot* entry);

  std::atomic<uint8_t*> image_{nullptr};
  // Stamp of the last transaction that moved the block between its
  // table's block chains.
  int64_t chain_move_stamp_ = 0;
  IVirtualMemoryFile* file_ = nullptr;
  std::atomic<int32_t> row_locks_in_flight_{0};
  size_t extent_ = 0;
  BlockReaderGate readers_;
  BlockSpaceLock space_lock_;
};

}  // namespace trelun
