#include "server/storage/index/deleted_key_stamp.h"

#include <cstring>

namespace trelun {

int64_t DeletedKeyStamp(uint8_t kind, const uint8_t* block, int32_t size, int32_t record, int32_t text) {
  int64_t stamp = 0;
  const auto fits = [size](int64_t at, int64_t length) { return at >= 0 && length >= 0 && at + length <= size; };
  if (kind == 20) {
    if (!fits(int64_t{record} + 8, sizeof stamp)) return 0;
    std::memcpy(&stamp, block + record + 8, sizeof stamp);
    return stamp;
  }
  int64_t unit = text;
  while (fits(unit, 4) && block[unit + 3] != 0) unit += 4;
  if (!fits(unit, 4)) return 0;
  // The record's head follows the text's last unit; the stamp lies 8
  // (kinds 19 and 25) or 16 (16 and 18) bytes into it.
  const int64_t at = unit + 4 + (kind == 19 || kind == 25 ? 8 : 16);
  if (!fits(at, sizeof stamp)) return 0;
  std::memcpy(&stamp, block + at, sizeof stamp);
  return stamp;
}

}  // namespace trelun
