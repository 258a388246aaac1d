// Reads the deletion stamp of a deleted key record out of a damaged key
// block: the first byte picks the key kind, the next two bytes the
// record's byte (the text starts at the record's byte plus one, rounded
// down to 4), the rest is the block. Nothing may be read outside the block
// (the sanitizers check), whatever its bytes or offsets say.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "server/storage/index/deleted_key_stamp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static constexpr uint8_t kKinds[] = {16, 18, 19, 20, 25};
  const uint8_t kind = kKinds[data[0] % sizeof kKinds];
  const int32_t record = data[1] | (data[2] << 8);
  // An exact-size copy, so that a read past the block's end is caught.
  const std::vector<uint8_t> block(data + 3, data + size);
  const auto length = static_cast<int32_t>(block.size());
  (void)trelun::DeletedKeyStamp(kind, block.data(), length, record, (record + 1) & 0xFFFC);
  return 0;
}
