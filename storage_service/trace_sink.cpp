/*
 * Appends wrap round the scratch area, each resuming where the last one stopped.
 */
#include "storage_service/trace_sink.h"

#include <algorithm>
#include <cstring>

namespace trelun::storage_service {

int MemoryTraceSink::Append(std::span<const std::byte> bytes) {
  size_ += bytes.size();
  // With an empty scratch area n would stay 0 and the loop never end.
  while (!bytes.empty() && !scratch_.empty()) {
    if (at_ == scratch_.size()) at_ = 0;
    const size_t n = std::min(bytes.size(), scratch_.size() - at_);
    std::memcpy(scratch_.data() + at_, bytes.data(), n);
    at_ += n;
    bytes = bytes.subspan(n);
  }
  return 0;
}

}  // namespace trelun::storage_service
