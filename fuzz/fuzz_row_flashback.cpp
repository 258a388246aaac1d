// Rewinds a row block copy to a stamp with row images from a rollback zone,
// both made of the input, as the persistence service does with a block and
// a zone that the server changes underneath it: damaged slots, pieces,
// image chains and offsets. It may leave slots as they are, but must not
// crash, loop, or read or write outside the block and the zone.
// Input: 8 bytes of stamp, then the block (16 KiB), then the zone after its
// header.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/rollback_zone.h"
#include "formats/row_block.h"
#include "storage_service/memory/row_flashback.h"

namespace {

constexpr size_t kBlockSize = 16384;
constexpr uint32_t kZoneSize = 8192;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  if (size < 8) return 0;
  int64_t stamp = 0;
  std::memcpy(&stamp, data, sizeof stamp);
  data += 8;
  size -= 8;
  std::vector<uint8_t> block(kBlockSize, 0);
  const size_t block_bytes = size < kBlockSize ? size : kBlockSize;
  std::memcpy(block.data(), data, block_bytes);
  std::vector<uint8_t> zone(kZoneSize, 0);
  WriteNewRollbackZoneHeader(zone.data(), kZoneSize);
  const size_t zone_bytes = size - block_bytes < kZoneSize - kRollbackDataStart ? size - block_bytes
                                                                                : kZoneSize - kRollbackDataStart;
  std::memcpy(zone.data() + kRollbackDataStart, data + block_bytes, zone_bytes);
  const std::vector<uint8_t> live = block;
  const storage_service::RollbackZoneView view{zone.data(), zone.size()};
  uint32_t number = 0;
  std::memcpy(&number, block.data() + 4, sizeof number);
  (void)storage_service::FlashbackBlockRetry(view, block, live.data(), number, stamp);
  return 0;
}
