#pragma once
// CBaseBlock: the small object through which the server reaches a block
// image in shared memory; the image itself is never owned by the object.
// Row blocks (CMemoryBlock, CTableBlock) and the index blocks derive from
// it. The virtual operations keep the slot order of the block interface.
#include <cstdint>

#include "formats/memory_file_results.h"
#include "server/storage/storage_call_context.h"

namespace trelun {

class CBaseBlock {
 public:
  CBaseBlock() = default;
  CBaseBlock(const CBaseBlock&) = delete;
  CBaseBlock& operator=(const CBaseBlock&) = delete;

  // 0: the image is not freed.
  virtual ~CBaseBlock() = default;
  // 1: makes the image a block of the object.
  virtual void InitBlock(uint32_t) {}
  // 2
  virtual int32_t ReservedSlot2() { return 0; }
  // 3: marks the given image changed by the context's transaction: the
  // stamp first, then Dirty, so a saver that sees Dirty sees the stamp.
  virtual void MarkChanged(const StorageCallContext& context, uint8_t* image);
  // 4, 5: the binding of a cached block to its cache buffer.
  virtual void SetCacheBinding(void*, uint8_t, uint8_t*) {}
  virtual void GetCacheBinding(void** binding, uint8_t* byte) const {
    *binding = nullptr;
    *byte = 0;
  }
  // 6 to 10
  virtual int32_t GetBlockSize() const { return 0; }
  virtual uint32_t GetBlockNumber() const { return 0; }
  virtual uint8_t GetFileNumber() const { return 0; }
  virtual uint8_t* GetImage() const { return nullptr; }
  virtual int64_t GetImageOffset(const uint8_t*) const { return 0; }
  // 11, 12: whether the image a reader holds is still the block's.
  virtual int32_t IsImageValid(const StorageCallContext&, void*) { return 1; }
  virtual int32_t IsImageCurrent() { return 1; }
  // 13
  virtual int32_t GetShareLockCount() const { return 0; }
  // 14, 15
  virtual int32_t ReservedSlot14() { return 0; }
  virtual void ReservedSlot15() {}
};

}  // namespace trelun
