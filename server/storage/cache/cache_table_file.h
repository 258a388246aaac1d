#pragma once
// CCacheTableFile: a cached table data file (type 10). Its header,
// extension headers and Map blocks are in the buffer cache, where the
// persistence service loaded them; its data blocks come into the cache on
// demand. The file object binds to the header chain (Open), keeps a
// CTableBlock per data block and a map of its Map blocks, gives each table
// of its directory a CTableManage, hands out blocks (from the free chains
// of the ten size classes, or appended at the end, growing the file by
// itself), places, reads and changes rows through the blocks' own
// operations on pinned cache copies, and answers the buffer cache about
// its blocks (release, attach, flush).
//
// Locks: the file lock guards the header, the directory, the Map blocks
// and every chain; the claim lock guards the claims of blocks; order: file
// lock before claim lock. Loading, pinning and block locks happen with the
// file lock released. Every walk over file bytes is bounded by the file's
// block count and treats the bytes as untrusted.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/locks/lock_pair.h"
#include "core/maps/map_ptr.h"
#include "formats/cached_file.h"
#include "server/storage/blocks/block_context.h"
#include "server/storage/blocks/block_requests.h"
#include "server/storage/blocks/table_block.h"
#include "server/storage/blocks/table_row_file.h"
#include "server/storage/cache/cache_seams.h"
#include "server/storage/cache/file_directory_growth.h"
#include "server/storage/cache/header_snapshot.h"
#include "server/storage/cache/modified_blocks.h"
#include "server/storage/cache/table_manage.h"
#include "server/storage/memfile/base_data_file.h"
#include "server/storage/memfile/memory_file_seams.h"
#include "server/storage/transaction/block_lock_cell.h"

namespace trelun {

class CBufferCacheManage;
struct CacheBlockGuard;
struct ObjectInfo;

// The catalogue as the file sees it: objects by id (a graph-node object's
// relation companion hangs from it).
class ICachedTableCatalog {
 public:
  virtual ~ICachedTableCatalog() = default;
  virtual ObjectInfo* FindObject(int32_t object_id) = 0;
  // Drops the object as the system manager does (its catalogue entry, its
  // indexes, then the file's DropObject): 0 or the drop's failure.
  [[nodiscard]] virtual int32_t DropObjectById(const StorageCallContext& context, int32_t object_id) = 0;
};

struct CachedTableServices {
  CBufferCacheManage* cache = nullptr;
  ICachedTableCatalog* catalog = nullptr;
  IStampSource* stamps = nullptr;
  ICachedFileSpace* space = nullptr;           // file growth and header-chain blocks
  IModifiedBlockRelease* release = nullptr;    // applies a full change list
  TableLockServices locks;                     // for the table managers
};

// Table data blocks load as this node type.
inline constexpr uint8_t kTableDataNodeType = 7;
// ((n + 16) / 32 + 2) x 32: the room a row of n bytes asks a block for.
constexpr int32_t RowRoomNeeded(int32_t n) { return ((n + 16) / 32 + 2) * 32; }
// The size of a new block for a row that needs b bytes.
constexpr int32_t NewRowBlockSize(int32_t b) {
  return b + 204 < 16384 ? 16384 : ((b + 204) / 16384 + 1) * 16384;
}

// Relisting after a change: a free-space block whose free ratio falls to
// this goes to the full-block chain (mode 1), or to the tail of the
// free-space chain when compaction would give much back (mode 2).
inline constexpr double kRelistFreeRatio = 0.4;
inline constexpr double kRelistInsertRatio = 0.02;
inline constexpr double kRelistRecyclableRatio = 0.45;
// ReadRecord gives up after the block changed this many times under it.
inline constexpr int32_t kReadRecordTries = 6;
// The block read's answer when the copy changed under the reader.
inline constexpr int32_t kBlockCopyChanged = 40;

// A statement's search for blocks to fill, kept across its calls: whether
// this is the first call (the insert slot's block is tried first), whether
// a block must be claimed for the transaction, the table's kind, the room
// asked for, the block chosen and where the walk of the free-space chain
// goes on.
struct AllocCursor {
  bool first_call = true;
  bool claim = true;
  uint8_t kind = 0;
  int32_t needed = 0;
  uint32_t chosen = 0;
  uint32_t next_candidate = 0;
  bool wrapped = false;  // the walk went back to the chain's head once
};

// A statement holding this many blocks takes new ones without searching
// the free-space chain; from kStatementBlocksAskMore on it asks a found
// block for at least kStatementBlocksMoreRoom bytes.
inline constexpr int32_t kStatementBlocksNoSearch = 13;
inline constexpr int32_t kStatementBlocksAskMore = 9;
inline constexpr int32_t kStatementBlocksMoreRoom = 8192;

// A scan over a table's blocks: the blocks listed when it began (in the
// table's list order), the next of them to read, and the slot cursor in
// the block being read (0 at its start).
struct TableScan {
  int32_t object_id = 0;
  std::vector<uint32_t> blocks;
  size_t next_block = 0;
  int32_t slot = 0;
  bool done = false;
};
// Blocks whose reading a scan starts ahead.
inline constexpr size_t kScanPrefetchBlocks = 32;

class CCacheTableFile final : public CBaseDataFile,
                              public ICachedTableBlocks,
                              public IRowBlockFile,
                              public ITableRowFile {
 public:
  explicit CCacheTableFile(const CachedTableServices& services);
  ~CCacheTableFile() override;

  // ---- Open (slot 1) ----
  int32_t Open(const MemoryFileRecord& record) override { return OpenFile(record.file_number); }
  // 0, 9012 no cache, 9034 header index 0 or past the cache's blocks, 9014
  // no view, 9035 wrong tag or file number, or SetFileAddr's result.
  [[nodiscard]] int32_t OpenFile(uint8_t file_number);
  int32_t Close() override;

  // ---- Slots of the file ----
  int32_t DropObject(const Context& context, int32_t object_id) override;
  int32_t TruncateObject(const Context& context, int32_t object_id) override;
  int32_t GetFileUsage(const Context& context, FileUsage* usage) override;
  uint8_t* GetFileHeader() const override { return reinterpret_cast<uint8_t*>(header_); }
  int32_t CopyHeaderForSave(CoreSessionContext*, uint8_t*, int64_t) override { return 1; }
  // Raises the header's newest change to the stamp, marks it changed and
  // flags the file's header for the next collection.
  void SetFileModified(const Context& context) override;
  int32_t DropAllObjects(const Context& context) override;
  int32_t GetBlockAddress(uint32_t block_number, uint8_t** address) override;
  uint8_t GetFileNumber() const override { return file_number_; }
  uint8_t GetFileType() const override { return kCachedTableFileKind; }
  int32_t GetObjectBlockCounts(const Context& context, int32_t object_id, uint8_t kind, int32_t* blocks,
                               int32_t* empty_blocks, int64_t* bytes) override;
  int32_t HasObject(int32_t object_id) override;
  int32_t GetRowLockState(const Context&, DataID, uint8_t*, int64_t*) override { return kOperationNotSupported; }
  CMemoryBlock* GetBlockByDataID(DataID id) const override;
  CMemoryBlock* GetBlock(uint32_t block_number) const override;
  int32_t GetBlockSize(uint32_t block_number, int32_t* size) override;
  int32_t FindObjectEntry(int32_t object_id, uint8_t kind, int64_t** row_counter, int64_t** second_counter,
                          uint8_t** entry) override;

  // ---- The buffer cache's questions about this file's blocks ----
  // 0 (the copy may go), kCacheInUse (42) or kCacheNeedsSaving (43).
  [[nodiscard]] int32_t ReleaseCachedBlock(uint32_t block_number, const void* holder, bool keep);
  // Binds the block's descriptor to a copy found at start (an LRU entry,
  // or with kHoldFifoPiece a FIFO piece).
  [[nodiscard]] int32_t AttachCacheBlock(uint32_t block_number, void* holder, uint8_t* image,
                                         CachedBlockDescriptor** descriptor, uint8_t hold_kind = kHoldLruSlot);
  // Queues a changed block for writing: 0, 4, or the queue's failure.
  [[nodiscard]] int32_t QueueBlockFlush(SessionTransaction* session, uint32_t block_number, int64_t stamp);
  [[nodiscard]] int32_t RequeueBlockFlush(SessionTransaction* session, uint32_t block_number);
  // The flush threads' collection of the header chain under the file lock
  // (forced: waiting for it; else 64 tries 16 ms apart): 0, 1 when the lock
  // was not had, or the collection's failure.
  [[nodiscard]] int32_t CollectHeaderFlush(bool force, const SnapshotTarget& target, HeaderCollection* state);
  void SetHeaderFlushStamp(int64_t stamp);
  // Marks the header (0) or Map block map_number changed.
  void MarkHeaderChainChanged(uint32_t map_number);

  // ---- ICachedTableBlocks ----
  CTableBlock* FindTableBlock(uint32_t block_number) override;
  bool FindBlockMapEntry(uint32_t block_number, formats::MapEntry* entry) override;

  // ---- IRowBlockFile ----
  CMemoryBlock* GetBlockByDataID(DataID id) override;
  using CBaseDataFile::ExchangeBlock;
  using CBaseDataFile::GetBlockToInsertData;
  [[nodiscard]] int32_t GetBlockToInsertData(BlockContext& context, CBsonCellList* list, int32_t length,
                                             CMemoryBlock** block) override;
  [[nodiscard]] int32_t ExchangeBlock(BlockContext& context, CMemoryBlock* block, uint8_t* image) override;

  // ---- Directory ----
  // Slot 35: a directory entry (two for a graph-node object) and its
  // table manager(s): 0, 29 full, 1 no free entry, 3 no memory.
  [[nodiscard]] int32_t AddObjectEntry(const Context& context, int32_t object_id, uint8_t kind, int64_t counter_b,
                                       CTableManage** manager, CTableManage** companion = nullptr);
  // The manager the file made for a directory entry, or null.
  CTableManage* ManagerOf(int32_t object_id, uint8_t kind) const;
  // Once recovery is done and before any statement runs: what the
  // catalogue no longer names goes back to the free chains. The entries of
  // objects it does not hold (a DROP TABLE a kill cut short after its
  // records were saved, a CREATE TABLE cut short before they were), and
  // every block that no chain holds and whose owner in the Map is such an
  // object or none (a drop whose Map block reached the disk and whose
  // header did not). Blocks of tables the catalogue holds are left alone.
  // 0 with the counts (nothing is done without a catalogue), 3, or the
  // failure of a directory walk.
  [[nodiscard]] int32_t FreeUnnamedStorage(const Context& context, int32_t* entries, int32_t* blocks);

  // ---- Allocation ----
  // A new block of at least n bytes for the table, from a free chain or
  // appended, in the cache (pinned in `guard`), listed on the table's
  // free-space chain: 0 with the number, 1000, kRowLargerThanCache (a block
  // the cache's large-block area can never hold), 4, or the failure of the
  // cache or the manager.
  [[nodiscard]] int32_t AllocFileBlock(BlockContext& context, CacheBlockGuard& guard, CTableManage& manager,
                                       int32_t n, uint32_t* block_number, bool* recycled = nullptr);

  // ---- Replay of a statement's block cells (slot 63) ----
  // Makes the file agree with one cell of a replayed statement's block
  // list: the block must exist with the cell's number and size and belong
  // to the manager's table. Operation (the cell's state byte) 0 or 1: a
  // block used as found; 2: taken from its recycle chain; 3: appended at
  // its number; 10: compacted. 0; 1002 or 1003 when the block still holds
  // rows of another table (neither table changes); 1005 an unknown
  // operation; 1009 a recycled block of another size; 1025 a block named
  // without a descriptor; 1000 no room; 4; or the failure of the cache,
  // the manager or the block's own round check.
  [[nodiscard]] int32_t ReplayBlockCell(BlockContext& context, CacheBlockGuard& guard, CTableManage& manager,
                                        const BlockLockCell& cell);

  // ---- Blocks a statement fills (its insert slot and block list) ----
  // A listed block with room for n bytes (see kStatementBlocksNoSearch),
  // locked for the statement in mode 2, or 4 when only compaction makes
  // the room: 0 with the block (null: none found, the caller allocates),
  // 4 no manager, 34 the insert slot is not the transaction's, 1016, or
  // the load's code. The block becomes the insert slot's block.
  [[nodiscard]] int32_t GetBlockFromTransSlot(BlockContext& context, CacheBlockGuard& guard, CBsonCellList* list,
                                              AllocCursor& cursor, int32_t n, CTableBlock** found);
  // A new block of at least n bytes for the statement, locked in mode 2,
  // the insert slot's block, with its cell in the list (state 2 reused, 3
  // appended): 0, 4, 34, 1024, 1004, 62, or AllocFileBlock's code.
  [[nodiscard]] int32_t AllocSlotBlock(BlockContext& context, CacheBlockGuard& guard, CBsonCellList* list, int32_t n,
                                       uint32_t* block_number);
  // Slot 36: reserves a DataID for each row, filling the statement's
  // blocks and taking new ones: 0, 4, 62, 1029, 87, or the code of the
  // search, the allocation or the reservation.
  [[nodiscard]] int32_t AllocRecordBatch(BlockContext& context, CBsonCellList* list, BatchRow* rows,
                                         int32_t count) override;
  // Compacts a block the statement holds in mode 4 into a scratch cache
  // block that then takes the copy's place; the cell gets state 10 and
  // the new round, and the block goes to the tail of the free-space chain.
  [[nodiscard]] int32_t CompactForStatement(BlockContext& context, CacheBlockGuard& guard, CTableBlock& block,
                                            uint8_t* cell);
  // Claims a block for a transaction: true when claimed, false when a
  // transaction still running holds it.
  bool ClaimBlock(CTableBlock& block, int64_t stamp, int64_t oldest_running);
  void Unclaim(CTableBlock& block);

  // ---- Rows ----
  // The statement-record forms of these slots come with the table
  // handler's row operations; the forms below take the block context.
  using CBaseDataFile::BindUpdateDataID;
  using CBaseDataFile::DeleteData;
  using CBaseDataFile::InsertData;
  using CBaseDataFile::RestoreData;
  using CBaseDataFile::UpdateData;
  // Slot 49: places a row of n bytes in a block of the table: 0 with the
  // DataID, or the failure of the placement.
  [[nodiscard]] int32_t InsertRecord(BlockContext& context, const uint8_t* data, int32_t n, DataID* id);
  // Slot 50: writes a row at its reserved DataID; with `compact` a block
  // without room is compacted and tried once more: 0, 1016, 1010, ...
  [[nodiscard]] int32_t InsertData(BlockContext& context, const RowWrite& row, bool compact) override;
  // Slot 54: changes a row in place: 0, 1016, 1010, ...
  [[nodiscard]] int32_t UpdateData(BlockContext& context, const RowWrite& row) override;
  // Slot 52: deletes a row: 0, 1016, ...
  [[nodiscard]] int32_t DeleteData(BlockContext& context, DataID id) override;
  // The slot of a row the statement placed given back (its revert or
  // undo): 0, 1016, 1027.
  [[nodiscard]] int32_t FreeData(BlockContext& context, DataID id) override;
  // A deleted row live again as written by `stamp`: 0, 1016, 1040.
  [[nodiscard]] int32_t RestoreData(BlockContext& context, DataID id, int64_t stamp) override;
  // Where a row's new record of `length` bytes goes: *new_id 0 when it
  // fits in place (growth reserved), else a DataID reserved in another
  // block the statement holds: 0, 1016, or the block's code.
  [[nodiscard]] int32_t BindUpdateDataID(BlockContext& context, CBsonCellList* list, int32_t length, DataID id,
                                         DataID* new_id) override;
  // Moves the row of `old_id` to the reserved `row.id` with the row's new
  // bytes; the old slot points at the new place: 0, 1016, or the block's
  // code.
  [[nodiscard]] int32_t MoveData(BlockContext& context, RowWrite row, DataID old_id) override;
  // Takes back the move of the row of `row.id` (its old image in `row`) to
  // `moved_to`: the row lies where it lay, and the moved-to slot is free.
  // 0, 1035 (no row at `row.id`), 1016, or the block's code.
  [[nodiscard]] int32_t TakeBackMove(BlockContext& context, RowWrite row, DataID moved_to) override;
  // Slot 41: the version the reader sees, copied into the request: 0,
  // 1016, 37 after six changes of the block under the read, ...
  [[nodiscard]] int32_t ReadRecord(BlockContext& context, RowReadRequest& request) override;
  // The same read with the caller's pin: a row of the block `guard` already
  // pins is read without pinning it again, and the guard keeps the pin of
  // the row's block afterwards, so a run of rows of one block (a scan, an
  // index range in table order) costs one pin.
  // The guard is the caller's for reads of this file only.
  [[nodiscard]] int32_t ReadRecord(BlockContext& context, CacheBlockGuard& guard, RowReadRequest& request);
  // ---- Locks of blocks and rows for a statement ----
  // The statement-record forms of these slots come with the table
  // handler's row operations, as for the row slots.
  using CBaseDataFile::AdjustObjectCounters;
  using CBaseDataFile::BeginScan;
  using CBaseDataFile::LockRecord;
  using CBaseDataFile::NextScanDataID;
  using CBaseDataFile::RecoverDataID;
  // Slot 42: the statement's mode 2 lock of a block let go: 0, 1016.
  [[nodiscard]] int32_t ReleaseStatementBlock(BlockContext& context, CBsonCellList* list,
                                              uint32_t block_number) override;
  // Slot 43: locks a block for the statement in `mode`, waiting up to
  // wait_ms: 0, 1016, 27 (claimed by a running transaction, or the
  // lock's time-out), or the load's or the lock's code. A claim left by
  // an ended transaction passes to the statement's.
  [[nodiscard]] int32_t LockStatementBlock(BlockContext& context, CacheBlockGuard& guard, CBsonCellList* list,
                                           uint32_t block_number, uint8_t mode, uint32_t wait_ms);
  // Slot 44: locks the row of *id (a migrated row's target: *id changes):
  // type 1 waits the session's lock time-out, 2 and 3 do not wait, 4 waits
  // `wait_s` seconds; any other type is refused with kBadArgument. 0, 1016, or the
  // load's or the row lock's code.
  [[nodiscard]] int32_t LockRecord(BlockContext& context, DataID* id, uint8_t type, uint16_t wait_s) override;
  // Slot 40: takes up a row's slot again as a replay of its reservation
  // (state bit 0: the slot was appended): 0, 4 (no such block), or the
  // load's code.
  [[nodiscard]] int32_t RecoverDataID(BlockContext& context, CacheBlockGuard& guard, DataID id, uint8_t state,
                                      int32_t length);
  // Slot 56: the table's row counters (a graph object's companion gets
  // zero amounts); the header is marked changed.
  [[nodiscard]] int32_t AdjustObjectCounters(BlockContext& context, int64_t added, int64_t subtracted) override;
  // Slot 57: a block the statement took from a recycle chain whose
  // compaction would give much back goes to the tail of the free-space
  // chain: 0, 4 for a block not in the file, or the list's code.
  [[nodiscard]] int32_t ReviewTouchedBlocks(BlockContext& context, CBsonCellList* list) override;
  // Slot 66: a statement that did not make the header's newest change
  // waits for the transaction that did, as the transaction manager
  // records waits.
  void SyncFileStamp(BlockContext& context);

  // ---- Scans ----
  // Slot 48: lists the table's blocks for the scan and starts reading the
  // first 32 no transaction claims, without waiting: 0, 3.
  [[nodiscard]] int32_t BeginScan(BlockContext& context, CTableManage& manager, TableScan& scan);
  // Slot 47: the next DataID of a slot in use (0 at the end); a block that
  // left the table since the scan began is passed over: 0, or the load's
  // or the session check's code.
  [[nodiscard]] int32_t NextScanDataID(BlockContext& context, CacheBlockGuard& guard, TableScan& scan, DataID* id);
  // Slot 61: appends the versions the reader sees to `out` until the
  // buffer is full (0, the place kept for the next call) or the scan ends
  // (0, scan.done): 1525 for a row larger than an empty buffer, or the
  // load's code. *rows counts the slots read, as the blocks count them.
  [[nodiscard]] int32_t ScanRecords(BlockContext& context, CacheBlockGuard& guard, TableScan& scan,
                                    BlockRowsBuffer& out, int32_t* rows);
  // Slot 46: the rows of the table the reader sees.
  [[nodiscard]] int32_t CountRecords(BlockContext& context, CTableManage& manager, int64_t* count);
  // The same for the context's table; the replay forms of slots 40 and 63
  // with a pin of their own.
  [[nodiscard]] int32_t CountTableRecords(BlockContext& context, int64_t* count) override;
  [[nodiscard]] int32_t RecoverRowSlot(BlockContext& context, DataID id, uint8_t state, int32_t length) override;
  [[nodiscard]] int32_t ReplayRecordedBlock(BlockContext& context, const BlockLockCell& cell) override;
  // Pins a block for a reader or a scan: 0, 1016, 4, or the load's failure.
  [[nodiscard]] int32_t LoadTableBlock(SessionTransaction* session, CacheBlockGuard& guard, uint32_t block_number,
                                       CTableBlock** block);

  // Test seam: asked after each read of a row's block copy (by a row read,
  // a scan's read of a block's rows, a count); true stands for a copy that
  // changed under the read.
  using ReadChangeProbe = std::function<bool(uint32_t block_number, int32_t attempt)>;
  void set_read_change_probe(ReadChangeProbe probe) { read_change_probe_ = std::move(probe); }

  uint8_t file_number() const { return file_number_; }
  CBufferCacheManage* cache() const { return services_.cache; }
  std::byte* header() const { return header_; }
  CMapPtr& map_blocks() { return map_blocks_; }
  LockPair& claim_lock() { return claim_lock_; }
  int32_t highest_directory_index() const { return highest_index_; }
  uint32_t block_map_buckets() const { return blocks_.BucketCount(); }
  // Directory entry i (header first, then the extension headers), or null.
  std::byte* DirectoryEntry(int32_t index) const;
  std::byte* MapEntryOf(uint32_t block_number) const;
  // One past the highest block number the file can hold: the header's next
  // number, but never past what the loaded Map blocks have entries for, so a
  // damaged header cannot send a walk over billions of numbers.
  uint32_t BlockNumberEnd() const;
  // The block of row `id` when `guard` (bound by this file) pins its loaded
  // copy, else null.
  CTableBlock* HeldBlockOfRow(CacheBlockGuard& guard, DataID id);
  std::byte* MapBlockOf(uint32_t block_number) const;

 private:
  // Whether block `number` is linked on the free chain of `size_class`
  // (walked by links alone, at most `bound` steps).
  bool OnFreeChain(uint32_t number, int32_t size_class, uint32_t bound) const;
  // Block `number` back on the free chain of its size, its cache copy let go.
  int32_t RecycleBlock(const Context& context, uint32_t number, CTableBlock& block);
  // A block no chain holds freed: recycled, or only its owner cleared
  // when a free chain links it already.
  int32_t FreeUnchainedBlock(const Context& context, uint32_t number, CTableBlock& block, bool on_free_chain);
  // Every block the Map gives `object_id` that no chain holds, recycled.
  int32_t RecycleUnchainedBlocks(const Context& context, int32_t object_id);
  // Frees the directory entries whose object id `chosen` picks, with the
  // blocks their managers hold; *in_use counts the entries left, *freed
  // the entries freed.
  int32_t FreeEntries(const Context& context, const std::function<bool(int32_t)>& chosen, int32_t* in_use,
                      int32_t* freed);
  // Frees the directory entries of `object_id` already there, with their
  // blocks; *in_use counts the entries left.
  int32_t FreeLeftoverEntries(const Context& context, int32_t object_id, int32_t* in_use);
  // Whether the catalogue holds `object_id`.
  bool CatalogHolds(int32_t object_id) const;
  // Which block numbers below `next` some free chain links (walked by
  // links alone, each chain at most `next` steps): 0, or 3.
  int32_t FreeChainMembers(uint32_t next, std::vector<bool>* listed) const;
  // After a read from the copy `guard` pins: whether the block left that
  // copy meanwhile (or the test seam says so), so that the read is void.
  bool CopyChangedUnderRead(const CacheBlockGuard& guard, CTableBlock* block, int32_t attempt);
  int32_t SetFileAddr(std::byte* header);
  int32_t LoadMapChain(int64_t first_map);
  int32_t AddDescriptors(std::byte* map, int32_t map_number);
  int32_t BindDirectory();
  int32_t BindEntry(int32_t index, std::byte* entry);
  int32_t MakeManager(ObjectInfo* target, std::byte* entry, CTableManage** made);
  // Clears the catalogue descriptors' pointers to this file's managers.
  void UnbindObjects();
  TableManageBinding BindingFor(std::byte* entry);
  void NoteHeaderWork();
  // The head of the free chain of size class k, and its change.
  uint32_t FreeChainHead(int32_t k) const;
  void SetFreeChainHead(int32_t k, uint32_t block_number);
  void MarkMapChanged(std::byte* map, int64_t stamp);
  void MarkHeaderChanged(int64_t stamp);

  // Allocation steps, under the file lock.
  int32_t TakeRecycled(BlockContext& context, CTableManage& manager, int32_t n, uint32_t* number);
  // A freed block of `size` bytes may serve a request for n.
  bool FitsRequest(int32_t size, int32_t n) const;
  // Whether the cache can ever hold a block of `size` bytes (true without
  // a cache).
  bool CacheCanHold(int32_t size) const;
  int32_t AppendBlock(BlockContext& context, CTableManage& manager, int32_t n, uint32_t* number);
  int32_t AppendMapBlock(SessionTransaction* session, int64_t stamp, uint32_t map_number, int32_t n);
  void GrowFile(int32_t n, bool* retry);
  void TakeBackAppend(CTableBlock* block, std::byte* map, int32_t used_before, int64_t used_end, int32_t next);
  // Insert slots.
  TableTransSlot* InsertSlotOf(BlockContext& context, CTableManage& manager) const;
  void SetSlotBlock(BlockContext& context, CTableManage& manager, uint32_t block_number);
  int32_t TrySlotBlock(BlockContext& context, CacheBlockGuard& guard, CBsonCellList* list, CTableManage& manager,
                       AllocCursor& cursor, CTableBlock** found);
  int32_t NextTransCandidate(BlockContext& context, CBsonCellList* list, CTableManage& manager, AllocCursor& cursor,
                             CTableBlock** candidate);
  int32_t TakeCandidate(BlockContext& context, CacheBlockGuard& guard, CBsonCellList* list, CTableManage& manager,
                        AllocCursor& cursor, CTableBlock& block, bool from_slot, CTableBlock** found);
  int32_t NewBatchBlock(BlockContext& context, CacheBlockGuard& guard, CBsonCellList* list, int32_t g,
                        CTableBlock** block, uint8_t** cell);
  int32_t FindRecordBlock(BlockContext& context, CacheBlockGuard& guard, CTableManage& manager, int32_t b,
                          CTableBlock** found);
  int32_t PrepareNewBlock(BlockContext& context, CacheBlockGuard& guard, CTableBlock& block, int32_t size);
  // Under the file lock: the block and its Map entry belong to the
  // manager's table from now on, claimed for the stamp.
  void GiveBlockTo(CTableManage& manager, CTableBlock& block, std::byte* entry, int64_t stamp);
  // Under the file lock: block `number` of n bytes placed at the used end
  // for the manager's table (its Map block added when missing and the one
  // before it exists), the next block number raised past it, claimed.
  // *used_entries: the Map block's count before. 0, 1000, 4, 3.
  int32_t PlaceBlock(BlockContext& context, CTableManage& manager, uint32_t number, int32_t n, CTableBlock** placed,
                     int32_t* used_entries);
  // The replay of a block cell (ReplayBlockCell): its steps.
  enum class ReplayStep { kDone, kAgain, kRecycle, kAppend };
  ReplayStep ReplayTakeOver(BlockContext& context, CTableManage& manager, CTableBlock& block, int32_t refusal,
                            int32_t* rc);
  ReplayStep ReplayRecycled(BlockContext& context, CacheBlockGuard& guard, CTableManage& manager,
                            const BlockLockCell& cell, int32_t* rc);
  ReplayStep ReplayAppend(BlockContext& context, CacheBlockGuard& guard, CTableManage& manager,
                          const BlockLockCell& cell, int32_t* rc);
  int32_t ReplayMakeReady(BlockContext& context, CacheBlockGuard& guard, CTableManage& manager, CTableBlock& block);
  static uint8_t BlockRoundOf(const CTableBlock& block);
  // A block taken or appended for a table that could not be made ready
  // goes onto the free chain of its size class, unowned and unclaimed.
  void GiveBackNewBlock(BlockContext& context, CTableBlock& block);

  // Rows.
  int32_t LoadForRow(BlockContext& context, CacheBlockGuard& guard, DataID id, CTableBlock** block);
  int32_t RecordChange(BlockContext& context, CTableBlock& block);
  void Relist(BlockContext& context, CTableBlock& block, double limit, int64_t stamp);
  CTableManage* ManagerOfBlock(const CTableBlock& block) const;

  // Directory steps.
  int32_t RecycleTableBlocks(const Context& context, CTableManage& manager);
  int32_t FindFreeEntries(int32_t needed, int32_t* index);
  int32_t GrowDirectory(int32_t needed);
  void ClearEntry(std::byte* entry, bool keep_id);

  CachedTableServices services_;
  std::byte* header_ = nullptr;
  int64_t header_offset_ = 0;
  uint8_t file_number_ = 0;
  LockPair claim_lock_;
  CMapPtr map_blocks_;
  CMapPtr blocks_;
  int32_t highest_index_ = -1;
  // The managers the file made, with the entry each serves (guarded by the
  // file lock; a manager lives as long as the file).
  struct ManagedEntry {
    std::unique_ptr<CTableManage> manager;
    std::byte* entry = nullptr;
  };
  std::vector<ManagedEntry> managers_;
  ReadChangeProbe read_change_probe_;
};

}  // namespace trelun
