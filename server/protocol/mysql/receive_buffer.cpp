/*
 * Growth and shrinking replace or free the allocation, so pointers from data() do not outlive
 * them.
 */
#include "server/protocol/mysql/receive_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace trelun::mysql {

bool ReceiveBuffer::Reserve(size_t size, size_t keep) {
  if (size <= capacity_) return true;
  // Growing by at least half, 1000 to 1500 for a request of 1001, spares repeated copying.
  const size_t grown = std::max(size, capacity_ + capacity_ / 2);
  std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[grown]);
  if (!bigger) return false;
  if (keep > 0) std::memcpy(bigger.get(), data_.get(), std::min(keep, capacity_));
  data_ = std::move(bigger);
  capacity_ = grown;
  return true;
}

void ReceiveBuffer::ShrinkTo(size_t kept) {
  if (capacity_ <= kept) return;
  // The contents go too; the next Reserve allocates afresh.
  data_.reset();
  capacity_ = 0;
}

}  // namespace trelun::mysql
