#include "server/storage/blocks/table_block.h"

namespace trelun {

CTableBlock::CTableBlock(uint32_t block_number, int32_t block_size, uint8_t file_number, uint32_t object_id)
    : block_number_(block_number), block_size_(block_size), object_id_(object_id), file_number_(file_number) {
  node_.block_number = block_number;
  node_.block = this;
}

void CTableBlock::SetCacheBinding(void* binding, uint8_t byte, uint8_t* image) {
  cache_binding_ = binding;
  cache_binding_byte_ = byte;
  image_ = image;
  extent_ = image == nullptr ? 0 : static_cast<size_t>(block_size_);
}

void CTableBlock::GetCacheBinding(void** binding, uint8_t* byte) const {
  *binding = cache_binding_;
  *byte = cache_binding_byte_;
}

int64_t CTableBlock::GetImageOffset(const uint8_t* base) const {
  return image_ == nullptr ? 0 : image_ - base;
}

}  // namespace trelun
