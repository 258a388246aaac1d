#pragma once
// CBaseDataFile: slots 28 to 72 of the data file interface, the part that
// data files (memory and cached) add to the one they share with index
// files. It owns the file lock, writes fresh block headers (slot 28) and
// gives the constant answers of the slots that serve only cached files;
// the record checks (71, 72), which only find the block and ask it, serve
// both kinds. Slots whose work is the block row operations, placement,
// allocation, versions, reads and locks answer kUnderDevelopment until that work is
// built; a file kind overrides what it does. The slots that no file kind
// serves and nothing calls are not declared: 30 (a block marked changed by
// DataID), 34, 51, 53 and 55 (row changes by key), 44 (a lock by kind), 57
// (the block-list recheck) and 66 (emptying the file).
#include <cstddef>
#include <cstdint>

#include "core/locks/lock_pair.h"
#include "formats/memory_file_results.h"
#include "server/storage/memfile/data_file_requests.h"
#include "server/storage/memfile/virtual_memory_file.h"

namespace trelun {

class CBaseBlock;
class CMemoryBlock;
struct BlockContext;
struct RowKey;
struct RowReadRequest;
struct UniqueCheck;

class CBaseDataFile : public IVirtualMemoryFile {
 public:
  // Constant answers of the cache-only slots.
  int32_t CacheBlockSlot9() override { return 1; }
  int32_t CacheBlockSlot10() override { return 1; }
  int32_t CacheHeaderSlot11() override { return 1; }
  void CacheHeaderSlot12() override {}
  int32_t GetBlockCacheInfo() override { return 1; }
  int32_t UnusedSlot16() override { return 1; }
  int32_t CacheBlockSlot17() override { return 1; }
  int32_t CacheBlockSlot22() override { return 0; }
  int32_t SetFileMaxObjectNum() override { return 1; }
  int32_t UnusedSlot24() override { return 0; }
  int32_t UnusedSlot25() override { return 0; }
  int32_t UnusedSlot26() override { return 0; }

  // 28: zeroes `size` bytes at the address and writes a fresh BlockHeader.
  virtual void InitBlockHeader(uint8_t* address, uint32_t block_number, int32_t size, uint8_t file_number,
                               int64_t stamp);

  using Context = StorageCallContext;
  [[nodiscard]] virtual int32_t CoverData(const Context&, RowImage*) { return kOperationNotSupported; }       // 29
  virtual CMemoryBlock* GetBlockByDataID(DataID id) const = 0;                                               // 31
  virtual CMemoryBlock* GetBlock(uint32_t block_number) const = 0;                                           // 32
  [[nodiscard]] virtual int32_t RecordRemove(const Context&, DataID, DataID, const uint8_t*, int32_t) { return kOperationNotSupported; }  // 33
  [[nodiscard]] virtual int32_t AddObject(const Context&, int32_t, uint8_t, int64_t) { return kOperationNotSupported; }  // 35
  [[nodiscard]] virtual int32_t PlaceRows(const Context&, RowList*, CBsonCellList*, int32_t) { return kOperationNotSupported; }  // 36
  [[nodiscard]] virtual int32_t GetBlockSize(uint32_t block_number, int32_t* size) = 0;                      // 37
  [[nodiscard]] virtual int32_t GetBlockFreeSpace(const Context&, uint32_t, int32_t*) { return kOperationNotSupported; }  // 38
  [[nodiscard]] virtual int32_t DataBackup(const Context&, DataID, RollbackRequest*) { return kOperationNotSupported; }  // 39
  [[nodiscard]] virtual int32_t RecoverDataID(const Context&, DataID, int32_t, int32_t) { return kOperationNotSupported; }  // 40
  [[nodiscard]] virtual int32_t GetRecordBuffer(const Context&, RecordReadRequest*) { return kOperationNotSupported; }  // 41
  [[nodiscard]] virtual int32_t ReleaseBlockLock(const Context&, CBsonCellList*, uint32_t, int32_t) { return kOperationNotSupported; }  // 42
  [[nodiscard]] virtual int32_t LockBlock(const Context&, CBsonCellList*, uint32_t, int32_t, int32_t) { return kOperationNotSupported; }  // 43
  [[nodiscard]] virtual int32_t LockRecord(const Context&, CBsonCellList*, void*, DataID*, int32_t) { return kOperationNotSupported; }  // 45
  [[nodiscard]] virtual int32_t CountVisibleRows(const Context&, int64_t, int64_t) { return kOperationNotSupported; }  // 46
  [[nodiscard]] virtual int32_t NextScanDataID(const Context&, ScanCursor*, DataID*) { return kOperationNotSupported; }  // 47
  [[nodiscard]] virtual int32_t BeginScan() { return kOk; }                                                 // 48
  [[nodiscard]] virtual int32_t InsertRow(const Context&, const uint8_t*, int32_t, DataID*) { return kOperationNotSupported; }  // 49
  [[nodiscard]] virtual int32_t InsertData(const Context&, RowImage*, int32_t) { return kOperationNotSupported; }  // 50
  [[nodiscard]] virtual int32_t DeleteData(const Context&, DataID) { return kOperationNotSupported; }       // 52
  [[nodiscard]] virtual int32_t UpdateData(const Context&, DataID, const uint8_t*, int32_t, int32_t) { return kOperationNotSupported; }  // 54
  [[nodiscard]] virtual int32_t AdjustObjectCounters(const Context&, uint8_t, int64_t, int64_t) { return kOperationNotSupported; }  // 56
  [[nodiscard]] virtual int32_t FreeSlot(const Context&, DataID) { return kOperationNotSupported; }         // 58
  [[nodiscard]] virtual int32_t RestoreData(const Context&, DataID, int64_t) { return kOperationNotSupported; }  // 59
  [[nodiscard]] virtual int32_t UpdateRollBack(const Context&, DataID, CBsonCellList*, int32_t) { return kOperationNotSupported; }  // 60
  [[nodiscard]] virtual int32_t ReadBlockRows(const Context&, ReadBlockResult*, ScanCursor*) { return kOperationNotSupported; }  // 61
  [[nodiscard]] virtual int32_t AllocBlockOfSize(const Context&, int32_t, BlockAllocation*) { return kOperationNotSupported; }  // 62
  [[nodiscard]] virtual int32_t AllocBlock(const Context&, BlockAllocation*, int32_t) { return kOperationNotSupported; }  // 63
  [[nodiscard]] virtual int32_t ExchangeBlock(const Context&, uint32_t, uint8_t*, uint32_t) { return kOperationNotSupported; }  // 64
  // 65: the entry of the object with that kind; 1 when there is none.
  [[nodiscard]] virtual int32_t FindObjectEntry(int32_t object_id, uint8_t kind, int64_t** row_counter,
                                                int64_t** second_counter, uint8_t** entry) = 0;
  [[nodiscard]] virtual int32_t GetRecordPointer(const Context&, RecordReadRequest*) { return kOperationNotSupported; }  // 67
  [[nodiscard]] virtual int32_t GetBlockToInsertData(const Context&, CBsonCellList*, int32_t, uint32_t*) { return kOperationNotSupported; }  // 68
  [[nodiscard]] virtual int32_t BindUpdateDataID(const Context&, CBsonCellList*, DataID) { return kOperationNotSupported; }  // 69
  [[nodiscard]] virtual int32_t ResolveMigratedDataID(const Context&, DataID* id) {                          // 70
    return *id == 0 ? kOk : kOperationNotSupported;
  }
  // 71, 72: the block's checks of the row an index entry names (they read
  // as the reader of the block context); 1016 when the DataID's block is
  // not in the file. Both data file kinds reach the block through slot 31.
  [[nodiscard]] virtual int32_t CheckUnique(BlockContext& context, DataID id, const RowKey& key, uint8_t mode,
                                            UniqueCheck* out);
  [[nodiscard]] virtual int32_t CheckRecordValid(BlockContext& context, DataID id, const RowKey& key, uint8_t mode,
                                                 RowReadRequest& read, uint8_t* valid);

  LockPair& file_lock() { return file_lock_; }

 protected:
  LockPair file_lock_;
};

// CBaseMemoryDataFile: the memory-resident data files, opened from a
// mapping the persistence service made (slot 1), then bound to the mapped
// image by the file kind's SetFileAddr (slot 73).
class CBaseMemoryDataFile : public CBaseDataFile {
 public:
  [[nodiscard]] virtual int32_t SetFileAddr(uint8_t* base, size_t size) = 0;  // 73
};

}  // namespace trelun
