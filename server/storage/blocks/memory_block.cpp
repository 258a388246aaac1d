#include "server/storage/blocks/memory_block.h"

#include "formats/layout_field.h"
#include "formats/row_block_access.h"
#include "formats/shared_stamp.h"

namespace trelun {

void CMemoryBlock::InitBlock(uint32_t object_id) {
  if (image_ != nullptr) InitRowBlock(image_, object_id);
}

int32_t CMemoryBlock::GetBlockSize() const { return image_ ? LAYOUT_LOAD(image_, BlockHeader, BlockSize) : 0; }

uint32_t CMemoryBlock::GetBlockNumber() const {
  return image_ ? LAYOUT_LOAD(image_, BlockHeader, BlockNumber) : 0;
}

int32_t CMemoryBlock::GetShareLockCount() const {
  return image_ ? LAYOUT_LOAD(image_, BlockHeader, ShareLockCount) : 0;
}

RecordSlot* CMemoryBlock::GetSlot(DataID id, uint8_t* image) const {
  if (image == nullptr) return nullptr;
  const int32_t offset = FindRecordSlot(image, extent_, id);
  return offset == 0 ? nullptr : reinterpret_cast<RecordSlot*>(image + offset);
}

uint32_t CMemoryBlock::GetObjectId() const { return image_ ? LAYOUT_LOAD(image_, BlockHeader, ObjectId) : 0; }

int64_t CMemoryBlock::GetChangeStamp() const {
  return image_ ? LoadSharedStamp(image_ + offsetof(BlockHeader, ChangeStamp)) : 0;
}

void CMemoryBlock::Bind(IVirtualMemoryFile* file, uint8_t* image, size_t extent) {
  file_ = file;
  image_ = image;
  extent_ = extent;
}

bool CMemoryBlock::IsBlockClass(uint8_t block_class) const {
  return image_ != nullptr && LAYOUT_LOAD(image_, BlockHeader, BlockClass) == block_class;
}

int32_t CMemoryBlock::GetFreeSize() const { return image_ ? trelun::GetFreeSize(image_) : 0; }
double CMemoryBlock::GetFreeRatio() const { return image_ ? trelun::GetFreeRatio(image_) : 0.0; }
double CMemoryBlock::GetRecycleRatio() const { return image_ ? trelun::GetRecycleRatio(image_) : 0.0; }

}  // namespace trelun
