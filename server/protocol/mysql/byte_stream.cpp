#include "server/protocol/mysql/byte_stream.h"

#include <cstring>

namespace trelun::mysql {

const char* IoStatusName(IoStatus status) {
  switch (status) {
    case IoStatus::kOk: return "ok";
    case IoStatus::kClosed: return "closed";
    case IoStatus::kTimeout: return "timeout";
    case IoStatus::kBroken: return "broken";
    case IoStatus::kStopped: return "stopped";
    case IoStatus::kTooLarge: return "too large";
    case IoStatus::kBadFrame: return "bad frame";
  }
  return "?";
}

IoStatus MemorySource::Read(void* buffer, size_t size, const ReadBounds&) {
  if (size > left()) {
    at_ = bytes_.size();
    return IoStatus::kClosed;
  }
  if (size > 0) std::memcpy(buffer, bytes_.data() + at_, size);
  at_ += size;
  return IoStatus::kOk;
}

}  // namespace trelun::mysql
