#include "storage_service/cache/zero_fill.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace trelun::storage_service {

int ZeroFill(platform::File& file, int64_t from, int64_t to, std::span<std::byte> buffer,
             const ZeroPieceStep& before_piece, int64_t* failed_at, int64_t* failed_size) {
  if (buffer.empty()) return EINVAL;
  std::memset(buffer.data(), 0, buffer.size());
  uint64_t start_size = 0;
  if (const int rc = file.ReadSize(&start_size); rc != 0) return rc;
  const auto old_end = static_cast<int64_t>(start_size);
  // Past the file's end the space is taken with fallocate where the file
  // system has it (no bytes written); inside the file zeros are written.
  bool allocate = true;
  for (int64_t position = from; position < to;) {
    const int64_t size = std::min<int64_t>(static_cast<int64_t>(buffer.size()), to - position);
    if (before_piece) before_piece(position, size);
    int rc = EOPNOTSUPP;
    if (allocate && position >= old_end) {
      rc = file.Allocate(static_cast<uint64_t>(position), static_cast<uint64_t>(size));
      if (rc == EOPNOTSUPP) allocate = false;
    }
    if (rc == EOPNOTSUPP) rc = file.WriteAt(static_cast<uint64_t>(position), buffer.data(), static_cast<size_t>(size));
    if (rc != 0) {
      *failed_at = position;
      *failed_size = size;
      // A growth that fails gives back what it took: a full disk keeps the
      // room it had, not a file grown by a part nobody can use.
      if (to > old_end) (void)file.SetSize(static_cast<uint64_t>(std::max(old_end, from)));
      return rc;
    }
    position += size;
  }
  return 0;
}

}  // namespace trelun::storage_service
