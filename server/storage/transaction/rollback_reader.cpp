/*
 * Replaces the scratch area without copying its contents, and keeps the old area and capacity when
 * memory cannot be had.
 */
#include "server/storage/transaction/rollback_reader.h"

#include <new>

#include "core/common/result_codes.h"

namespace trelun {

int32_t RollbackReader::Reserve(int64_t needed) {
  if (capacity_ >= needed + 32) return kOk;
  // 895 needed bytes still give 992, the inline area; 896 give 2016.
  const int64_t size = ((needed + 1152) & ~int64_t{1023}) - 32;
  if (size <= kInlineRoom) {
    capacity_ = size;
    return kOk;
  }
  std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
  if (!grown) return kOutOfMemory;
  scratch_ = std::move(grown);
  capacity_ = size;
  return kOk;
}

}  // namespace trelun
