#pragma once
// CMemoryFile: the server's handler of one open memory data file. The
// persistence service creates the mapping and fills it from disk; the file
// object opens it by name, checks every stored number that it will follow
// (a damaged image gives 6 and leaves nothing mapped or bound), and from
// then on reaches blocks through its page and block maps. The file lock
// guards chains, counters and the directory; SetFileModified and the
// block-map lookups take no lock.
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include <vector>

#include "core/maps/map_ptr.h"
#include "formats/memory_file_walk.h"
#include "platform/shared_memory.h"
#include "server/storage/blocks/block_context.h"
#include "server/storage/blocks/block_requests.h"
#include "server/storage/blocks/table_row_file.h"
#include "server/storage/memfile/base_data_file.h"
#include "server/storage/memfile/block_allocation.h"
#include "server/storage/memfile/memory_file_seams.h"
#include "server/storage/memfile/scan_cursor.h"
#include "server/storage/transaction/block_lock_cell.h"

namespace trelun {

class CObjectManage;
struct TableTransSlot;

// The room a row of n bytes asks of a block: placed alone for a statement
// (slot entry, piece head and slack), and placed by InsertRow or a batch.
constexpr int32_t SingleRowNeed(int32_t n) { return 32 * (n / 32 + 3); }
constexpr int32_t InsertRowNeed(int32_t n) { return 32 * ((n + 16) / 32 + 2); }
// The size of a new block for a need of x bytes: 256 KiB while x and the
// block header fit, else whole 8 KiB units beyond.
constexpr int32_t NewMemoryBlockSize(int32_t x) { return x + 204 <= 262144 ? 262144 : ((x + 204) / 8192 + 1) * 8192; }
static_assert(NewMemoryBlockSize(261940) == 262144 && NewMemoryBlockSize(262000) == 270336);

// One row of a batch placed together: its length in, its DataID out.
using PlacedRow = BatchRow;

// A search for a block to insert into, kept across the attempts of one
// call: start from the holder's block and the table's cursor (restart),
// lock the block for the statement (lock), the block chosen, where the
// walk of the empty-block chain goes on, and the lock mode to take (2,
// or 4 for a block only compaction gives room).
struct PlacementRequest {
  bool restart = true;
  bool lock = true;
  uint32_t block = 0;
  int64_t cursor = 0;
  uint8_t mode = 0;
  bool wrapped = false;  // the walk went back to the chain's head once
  bool fill_tried = false;  // single inserts: the transaction's own block was offered
};

class CMemoryFile : public CBaseMemoryDataFile, public IRowBlockFile, public ITableRowFile {
 public:
  explicit CMemoryFile(MemoryFileServices services) : services_(services) {}
  ~CMemoryFile() override;

  int32_t Open(const MemoryFileRecord& record) override;
  // Releases the block objects, both maps, the bindings and the mapping.
  // The owner deletes the object.
  int32_t Close() override;
  int32_t SetFileAddr(uint8_t* base, size_t size) override;

  // Both give every block of the object's chains (its companion's too) to
  // the recycle chain; a drop frees its directory entries, an emptying
  // keeps them with empty chains and row counters 0. 0 (also for an object
  // the file does not hold); 6 for a damaged chain, nothing changed.     // 3, 4
  int32_t DropObject(const Context& context, int32_t object_id) override;
  int32_t TruncateObject(const Context& context, int32_t object_id) override;
  int32_t GetFileUsage(const Context& context, FileUsage* usage) override;
  uint8_t* GetFileHeader() const override { return header_; }
  int32_t CopyHeaderForSave(CoreSessionContext* session, uint8_t* buffer, int64_t size) override;
  void SetFileModified(const Context& context) override;
  int32_t DropAllObjects(const Context&) override { return kOperationNotSupported; }
  int32_t GetBlockAddress(uint32_t block_number, uint8_t** address) override;
  uint8_t GetFileNumber() const override;
  uint8_t GetFileType() const override { return kMemoryDataFileType; }
  // The object's blocks on both chains, those on its empty-block chain and
  // their bytes; a graph object (kind 2) counts its companion entry too.
  // 0; 1023 without the entry; 6 for a damaged chain.                    // 20
  int32_t GetObjectBlockCounts(const Context& context, int32_t object_id, uint8_t kind, int32_t* blocks,
                               int32_t* empty_blocks, int64_t* bytes) override;
  int32_t HasObject(int32_t object_id) override;
  int32_t GetRowLockState(const Context& context, DataID id, uint8_t* state, int64_t* stamp) override;

  CMemoryBlock* GetBlockByDataID(DataID id) const override;
  CMemoryBlock* GetBlock(uint32_t block_number) const override;
  int32_t GetBlockSize(uint32_t block_number, int32_t* size) override;
  int32_t FindObjectEntry(int32_t object_id, uint8_t kind, int64_t** row_counter, int64_t** second_counter,
                          uint8_t** entry) override;
  // A spare block of `size` bytes, given to no object: the first reusable
  // recycled block of that size, else a new one from free space (its
  // header written fresh). 0; 1000 when the file is full and nothing on the
  // recycle chain becomes reusable within the request's wait; 18 when the
  // system stops; 4, 25, 1025, 6, 3.                                       // 62
  int32_t AllocBlockOfSize(const Context& context, int32_t size, BlockAllocation* request) override;

  // ---- Directory (35) ----
  // A directory entry for the object (two for an object with a companion:
  // kind 2 and kind 3 right behind it), bound through the binder, which
  // makes their object managers: 0; 29 directory full; 1 no free entry; 4
  // not open; 3; or the binder's code (the entries are freed again).
  int32_t AddObject(const Context& context, int32_t object_id, uint8_t kind, int64_t second_counter) override;

  // ---- IRowBlockFile ----
  CMemoryBlock* GetBlockByDataID(DataID id) override { return std::as_const(*this).GetBlockByDataID(id); }
  using CBaseDataFile::ExchangeBlock;
  using CBaseDataFile::GetBlockToInsertData;
  // A block with room for a single row of `length` bytes, locked for the
  // statement: see the slot-68 form below.
  [[nodiscard]] int32_t GetBlockToInsertData(BlockContext& context, CBsonCellList* list, int32_t length,
                                             CMemoryBlock** block) override;
  // Puts `image`, the block compacted into a spare this file handed out,
  // in the block's place; the old image goes to the tail of the recycle
  // chain under the spare's number: 0; 4 not open or no such spare or
  // manager; 10 the spare's map entry names another block.        // 64
  [[nodiscard]] int32_t ExchangeBlock(BlockContext& context, CMemoryBlock* block, uint8_t* image) override;

  // ---- Blocks for a table ----
  // A block of `size` bytes for the context's table, at the head of its
  // empty-block chain, the holder's insert block, locked in mode 2 for the
  // statement with its cell set (state 2 recycled, 3 new): from the
  // recycle chain (exactly `size`, else the smallest larger size seen,
  // both within the session's horizon) or from free space. A full file
  // whose recycled blocks are still pinned is tried every millisecond
  // within the context's lock wait time. 0; 4; 34 the holder entry is not
  // the transaction's; 62; 1000; 1004; 1025; 18 stopping; the session
  // check's code; 6 for a damaged recycle chain.
  [[nodiscard]] int32_t AllocObjectBlock(BlockContext& context, CBsonCellList* list, int32_t size,
                                         uint32_t* block_number);
  // The same without a list, lock or cell and without waiting.
  [[nodiscard]] int32_t AllocObjectBlock2(BlockContext& context, int32_t size, uint32_t* block_number);

  // ---- Row placement ----
  // Slot 68: a block with room for a single row of `length` bytes for the
  // statement, its cell's reservation lowered by the row's need. A block
  // that needs compacting first is compacted into a spare (cell state 8
  // or 9). 0; 4; 34; 62; 1016; or the allocation's code.
  [[nodiscard]] int32_t GetBlockToInsertData(BlockContext& context, CBsonCellList* list, int32_t length,
                                             uint32_t* block_number);
  // Slot 36: a slot and DataID for each row, filling the statement's
  // blocks and taking new ones: 0; 4; 34; 1024; 1029; or the search's,
  // allocation's or slot's code.
  [[nodiscard]] int32_t PlaceRows(BlockContext& context, CBsonCellList* list, PlacedRow* rows, int32_t count);
  using CBaseDataFile::InsertData;
  using CBaseDataFile::InsertRow;
  using CBaseDataFile::PlaceRows;
  // Slot 49: places and writes one row: 0 with its DataID; 4; 34; 1016;
  // or the allocation's or write's code.
  [[nodiscard]] int32_t InsertRow(BlockContext& context, const uint8_t* data, int32_t length, DataID* id);
  // Slot 50: writes a row at its reserved DataID; with `compact` a block
  // without room is compacted in place and tried once more: 0; 1016;
  // 1010 (logged); or the write's code. Then the block's chain upkeep.
  [[nodiscard]] int32_t InsertData(BlockContext& context, const RowWrite& row, bool compact) override;

  // ---- A statement's row changes (ITableRowFile) ----
  // Each runs the row's block's own operation, marks the block changed and
  // keeps the table's chains; a DataID whose block the file does not hold
  // gives 1016.
  using CBaseDataFile::AdjustObjectCounters;
  using CBaseDataFile::BindUpdateDataID;
  using CBaseDataFile::DeleteData;
  using CBaseDataFile::LockRecord;
  using CBaseDataFile::RestoreData;
  using CBaseDataFile::UpdateData;
  // PlaceRows for a statement's batch.
  [[nodiscard]] int32_t AllocRecordBatch(BlockContext& context, CBsonCellList* list, BatchRow* rows,
                                         int32_t count) override;
  [[nodiscard]] int32_t UpdateData(BlockContext& context, const RowWrite& row) override;
  [[nodiscard]] int32_t DeleteData(BlockContext& context, DataID id) override;
  [[nodiscard]] int32_t FreeData(BlockContext& context, DataID id) override;
  [[nodiscard]] int32_t RestoreData(BlockContext& context, DataID id, int64_t stamp) override;
  [[nodiscard]] int32_t BindUpdateDataID(BlockContext& context, CBsonCellList* list, int32_t length, DataID id,
                                         DataID* new_id) override;
  [[nodiscard]] int32_t MoveData(BlockContext& context, RowWrite row, DataID old_id) override;
  [[nodiscard]] int32_t TakeBackMove(BlockContext& context, RowWrite row, DataID moved_to) override;
  [[nodiscard]] int32_t ReadRecord(BlockContext& context, RowReadRequest& request) override;
  [[nodiscard]] int32_t LockRecord(BlockContext& context, DataID* id, uint8_t type, uint16_t wait_s) override;
  [[nodiscard]] int32_t ReleaseStatementBlock(BlockContext& context, CBsonCellList* list,
                                              uint32_t block_number) override;
  [[nodiscard]] int32_t ReviewTouchedBlocks(BlockContext& context, CBsonCellList* list) override;
  // The table's row counters, and the file marked changed for the save.
  [[nodiscard]] int32_t AdjustObjectCounters(BlockContext& context, int64_t added, int64_t subtracted) override;
  // The table's directory entry marked changed with the counters as they
  // are: the save writes the blocks only of tables so marked.
  [[nodiscard]] int32_t NoteRowsChanged(BlockContext& context) override;
  // The visible rows of the blocks the table lists.
  [[nodiscard]] int32_t CountTableRecords(BlockContext& context, int64_t* count) override;
  [[nodiscard]] int32_t RecoverRowSlot(BlockContext& context, DataID id, uint8_t state, int32_t length) override;
  // The replay of slot 63 without compaction in place.
  [[nodiscard]] int32_t ReplayRecordedBlock(BlockContext& context, const BlockLockCell& cell) override;
  // After a change that filled the block: a block of the empty-block
  // chain whose free ratio fell to 0.4 moves (once per transaction) to the
  // head of the full-block chain, or to the tail of the empty-block chain
  // when compaction would give much back. 0, 4, or the move's code.
  [[nodiscard]] int32_t KeepBlockListed(BlockContext& context, CMemoryBlock& block, bool was_empty_listed);
  using CBaseDataFile::GetBlockFreeSpace;
  using CBaseDataFile::NextScanDataID;
  using CBaseDataFile::RecoverDataID;
  // Slot 38: free bytes less a fifth of the block, at least 0: 0; 1016.
  [[nodiscard]] int32_t GetBlockFreeSpace(uint32_t block_number, int32_t* bytes) const;
  // Slot 40: takes up a row's slot again as recorded (bit 0 of `flag`:
  // the slot was appended): 0; 4 (logged) when the block is missing; or
  // the block's code.
  [[nodiscard]] int32_t RecoverDataID(BlockContext& context, DataID id, uint8_t flag, int32_t length);
  // Slot 47: the next DataID of a slot in use, 0 at the end; between
  // blocks the session is checked (39 for a killed one): 0; 1016; or the
  // block's or the check's code.
  [[nodiscard]] int32_t NextScanDataID(BlockContext& context, ScanCursor& cursor, DataID* id);

  // ---- Replay of a recorded block choice (63) ----
  // `record` comes from the redo log or a peer: its block number, size and
  // state are checked against the file before anything changes. States: 0
  // and 1 a block the table held (its round checked; one it lacks now,
  // given up through work a recovery does not repeat, is taken again off
  // the recycle chain or from free space), 2 from the recycle chain, 3
  // from free space, 8 and 9 compacted into a block from the recycle chain
  // or free space (the compacted block taken again as in 0 and 1). 0; 4;
  // 25; 1000; 1002 a block on another table's chains; 1003; 1005 an
  // unknown state; 1009 a recycled block of another size; 1025; or the
  // block's code.
  using CBaseDataFile::AllocBlock;
  [[nodiscard]] int32_t AllocBlock(BlockContext& context, const BlockLockCell& record, bool compact);

  // A replay's take-back starts from the saved image, where the table may
  // not hold the block of a row its statement changed after that save: the
  // block is recycled (saved as it is, perhaps in the middle of its next
  // owner's writes) or another table's. It holds nothing of the statement,
  // and its bytes are not the table's to write.
  static bool NotTheTablesOnTakeBack(const BlockContext& context, const CMemoryBlock& block);
  // The block of `id`, or null when the file has none or, on a replay's
  // take-back, the table does not hold it.
  CMemoryBlock* TableBlockOfDataID(const BlockContext& context, DataID id) const;

  bool is_open() const { return base_ != nullptr; }
  MemoryImage image() const { return {base_, size_}; }
  // The address of map page n (from 1), or null.
  uint8_t* GetMapPage(int32_t page_number) const;

 private:
  struct PendingSpare {
    uint8_t* image = nullptr;
    uint32_t block_number = 0;
    int64_t map_entry = 0;
  };

  int32_t LoadExistingImage();
  int32_t RegisterBlock(const MappedBlock& block);
  int32_t BindDirectory();
  void Release();
  // Allocation steps, file lock held.
  int32_t TakeSpareBlock(int64_t stamp, int32_t size, BlockAllocation* request, bool* full);
  // Block n of `size` bytes at the allocation mark with its map page (and
  // the next page once its page is full): 0, 1, 3, 4, 25, 1000.
  int32_t TakeNewBlock(int64_t stamp, int32_t size, int32_t n, CMemoryBlock** block, int64_t* entry);
  int32_t EnsureMapPage(int64_t stamp, int32_t page_number);
  int32_t ReleaseObjectBlocks(const Context& context, int32_t object_id, bool keep_entries);
  // ReleaseObjectBlocks with the file lock held.
  int32_t ReleaseEntries(const Context& context, int32_t object_id, bool keep_entries);
  // Table allocation and placement steps.
  TableTransSlot* HolderEntry(BlockContext& context) const;
  int32_t TakeObjectBlock(BlockContext& context, CBsonCellList* list, int32_t size, uint32_t* block_number,
                          bool* full);
  int32_t GiveToTable(BlockContext& context, CBsonCellList* list, CMemoryBlock& block, int64_t entry,
                      BlockLockCellState state);
  int32_t GetBlockFromTransSlot(BlockContext& context, CBsonCellList* list, PlacementRequest& request, int32_t need,
                                CMemoryBlock** found);
  int32_t GetBlockFromTransSlot2(BlockContext& context, PlacementRequest& request, int32_t need,
                                 CMemoryBlock** found);
  bool TryInsertBlock(BlockContext& context, CBsonCellList* list, CMemoryBlock& block, uint8_t mode);
  int64_t NextChainEntry(int64_t entry) const;
  int32_t PrepareCell(BlockContext& context, CBsonCellList* list, CMemoryBlock& block, uint8_t** cell);
  int32_t CompactIntoSpare(BlockContext& context, CMemoryBlock& block, uint8_t* cell);
  int32_t NewBlockWithRoom(BlockContext& context, CBsonCellList* list, int32_t need, CMemoryBlock** block,
                           uint8_t** cell);
  int32_t ReplayExisting(BlockContext& context, CObjectManage& manager, const BlockLockCell& record);
  // A block the record says the table held, but that the table lacks now:
  // taken for it off the recycle chain or from free space; 1002 when
  // another table's chains hold it. A failure is logged with `message`.
  int32_t TakeHeldBlockAgain(BlockContext& context, CObjectManage& manager, const BlockLockCell& record,
                             int32_t message);
  int32_t ReplayRecycled(BlockContext& context, CObjectManage& manager, const BlockLockCell& record, bool* again);
  int32_t ReplayFromFreeSpace(BlockContext& context, CObjectManage& manager, uint32_t number, int32_t size,
                              int32_t first_message, CMemoryBlock** made);
  int32_t ReplayCompaction(BlockContext& context, CObjectManage& manager, const BlockLockCell& record, bool compact);
  int32_t FindRecycled(uint32_t number, int64_t* entry, int64_t* previous) const;
  int64_t MapEntryOf(uint32_t number) const;
  // The recycle chain runs from the block recycled longest ago to the
  // freshest: the scan for a reusable block stops at the first one a reader
  // may still see, so fresh blocks go to the tail, in the order given
  // (file lock held).
  void AppendRecycled(int64_t entry);
  void AppendRecycled(std::span<const int64_t> entries);
  // Adds one directory entry's chains to the counts (file lock held).
  int32_t CountEntryBlocks(const uint8_t* entry, int32_t* blocks, int32_t* empty_blocks, int64_t* bytes) const;

  MemoryFileServices services_;
  platform::SharedMemory mapping_;
  uint8_t* base_ = nullptr;
  size_t size_ = 0;
  uint8_t* header_ = nullptr;
  CMapPtr page_map_;
  CMapPtr block_map_;
  int32_t highest_directory_index_ = -1;
  // Spares handed out for a compaction, until ExchangeBlock takes them
  // (file lock).
  std::vector<PendingSpare> pending_spares_;
  // The header's file number, fixed while the file is open. Every DataID
  // lookup compares it; read from the image it would share a cache line
  // with the file's newest-change stamp, which every writer raises.
  uint8_t file_number_ = 0;
};

}  // namespace trelun
