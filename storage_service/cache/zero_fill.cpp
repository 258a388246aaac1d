#include "storage_service/cache/zero_fill.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace trelun::storage_service {

int ZeroFill(platform::File& file, int64_t from, int64_t to, std::span<std::byte> buffer,
             const ZeroPieceStep& before_piece, int64_t* failed_at, int64_t* failed_size) {
  if (buffer.empty()) return EINVAL;
  std::memset(buffer.data(), 0, buffer.size());
  for (int64_t position = from; position < to;) {
    const int64_t size = std::min<int64_t>(static_cast<int64_t>(buffer.size()), to - position);
    if (before_piece) before_piece(position, size);
    if (const int rc = file.WriteAt(static_cast<uint64_t>(position), buffer.data(), static_cast<size_t>(size));
        rc != 0) {
      *failed_at = position;
      *failed_size = size;
      return rc;
    }
    position += size;
  }
  return 0;
}

}  // namespace trelun::storage_service
