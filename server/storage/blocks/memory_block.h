#pragma once
// CMemoryBlock: a row block of a memory data file. The file creates one per
// block when it binds or allocates the block and owns it; the image lives in
// the file's mapping. The row operations (slots 18, 19, 22 to 24, 26, 28,
// 29) come with the block row operations, row locks and compaction; until
// then they answer 99.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "formats/row_block.h"
#include "formats/system_data_id.h"
#include "server/storage/blocks/base_block.h"

namespace trelun {

class IVirtualMemoryFile;

class CMemoryBlock : public CBaseBlock {
 public:
  CMemoryBlock() = default;

  void InitBlock(uint32_t object_id) override;
  int32_t GetBlockSize() const override;
  uint32_t GetBlockNumber() const override;
  uint8_t* GetImage() const override { return image_; }
  int32_t GetShareLockCount() const override;

  // 16, 17: the slot entry a DataID names, or null (see FindRecordSlot).
  virtual RecordSlot* GetSlot(DataID id, uint8_t* image) const;
  virtual RecordSlot* GetRecordSlot(DataID id) const { return GetSlot(id, image_); }
  // 18, 19
  [[nodiscard]] virtual int32_t AllocVarData(const StorageCallContext&, int32_t) { return kOperationNotSupported; }
  [[nodiscard]] virtual int32_t AllocBlockNewData(const StorageCallContext&, int32_t) {
    return kOperationNotSupported;
  }
  // 20, 21
  virtual uint32_t GetObjectId() const;
  virtual int64_t GetChangeStamp() const;
  // 22 to 24
  [[nodiscard]] virtual int32_t GetRowLockState(const StorageCallContext&, DataID, uint8_t*, int64_t*) {
    return kOperationNotSupported;
  }
  [[nodiscard]] virtual int32_t NeedCompact(const StorageCallContext&) { return kOperationNotSupported; }
  [[nodiscard]] virtual int32_t LockBlock(const StorageCallContext&, int32_t) { return kOperationNotSupported; }
  // 25: `extent` is the number of image bytes the file checked at binding;
  // slot and piece reads never go beyond it.
  virtual void Bind(IVirtualMemoryFile* file, uint8_t* image, size_t extent);
  // 26
  [[nodiscard]] virtual int32_t CheckRound(const StorageCallContext&) { return kOperationNotSupported; }
  // 27
  virtual bool IsBlockClass(uint8_t block_class) const;
  // 28, 29
  [[nodiscard]] virtual int32_t SetBlockModified(const StorageCallContext&) { return kOperationNotSupported; }
  [[nodiscard]] virtual int32_t GetRecordBuffer(const StorageCallContext&, void*) { return kOperationNotSupported; }

  IVirtualMemoryFile* file() const { return file_; }
  size_t extent() const { return extent_; }

  // The free-space arithmetic of the image (0 without one).
  int32_t GetFreeSize() const;
  double GetFreeRatio() const;
  double GetRecycleRatio() const;

 protected:
  uint8_t* image_ = nullptr;
  // Stamp of the last transaction that moved the block between its
  // table's block chains.
  int64_t chain_move_stamp_ = 0;
  IVirtualMemoryFile* file_ = nullptr;
  std::atomic<int32_t> row_locks_in_flight_{0};
  size_t extent_ = 0;
};

}  // namespace trelun
