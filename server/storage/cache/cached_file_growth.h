#pragma once
// How a cached file (table data or index) hands out room at its end and
// grows by itself: the size classes of its blocks, when an append must
// first grow the file, and by how much. Both cached file kinds follow these
// rules; the file-table's resize is reached through IFileResizer.
#include <cstdint>

namespace trelun {

// Room an append leaves free behind a block before the file must grow.
inline constexpr int64_t kAppendHeadroom = 262144;
// The usual growth step: 64 MiB.
inline constexpr int64_t kAutoExtendStep = 67108864;
// Blocks above this size grow the file by twice their size, rounded to it.
inline constexpr int64_t kLargeExtendLimit = 16777216;
inline constexpr int64_t kLargeExtendUnit = 8388608;

// The smallest k in 0..9 with 16384 x 2^k >= n; 9 for anything larger.
int32_t SizeClass(int64_t n);

// True when the room beyond the used end is not more than n + headroom:
// the file grows before an n-byte block is appended.
bool NeedsExtension(int64_t file_size, int64_t used_end, int64_t n);

// The bytes the file grows by to take an n-byte block.
int64_t ExtensionBytes(int64_t n);

// The system manager's resize of a cached file: 0, kResizeBusy when another
// thread holds the file table (it may be growing the same file), or the
// resize's failure. On success the file's header holds the new size.
inline constexpr int32_t kResizeBusy = -3;
class IFileResizer {
 public:
  virtual ~IFileResizer() = default;
  [[nodiscard]] virtual int32_t ResizeFile(uint8_t file_number, int64_t new_size) = 0;
};

}  // namespace trelun
