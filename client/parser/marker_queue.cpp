/*
 * Appends marker handles to an array that doubles when full; a failed growth leaves the earlier
 * entries in place.
 */
#include "client/parser/marker_queue.h"

#include <algorithm>
#include <new>

#include "core/common/result_codes.h"

namespace trelun::client {

int32_t MarkerQueue::Push(uint32_t handle) {
  if (tail_ == capacity_) {
    if (capacity_ > UINT32_MAX / 2) return kOutOfMemory;
    const uint32_t grown = capacity_ * 2;
    std::unique_ptr<uint32_t[]> bigger(new (std::nothrow) uint32_t[grown]);
    if (bigger == nullptr) return kOutOfMemory;
    // Copied before heap_ is replaced: entries_ may point into the old heap array, which that
    // assignment frees.
    std::copy(entries_, entries_ + tail_, bigger.get());
    heap_ = std::move(bigger);
    entries_ = heap_.get();
    capacity_ = grown;
  }
  entries_[tail_++] = handle;
  return kOk;
}

}  // namespace trelun::client
