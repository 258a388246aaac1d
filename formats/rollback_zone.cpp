#include "formats/rollback_zone.h"

#include <cstring>

#include "formats/layout_field.h"
#include "formats/memory_file_results.h"

namespace trelun {

namespace {

// Images are 4-byte aligned, and their words are accessed as such.
bool ImageOffsetFits(uint32_t offset, uint64_t size) {
  return offset == 0 || (offset >= kRollbackDataStart && offset < size && offset % 4 == 0);
}

}  // namespace

int32_t CheckRollbackZoneHeader(const uint8_t* zone, uint64_t mapped) {
  if (zone == nullptr || mapped < kRollbackDataStart) return kMemoryFileDamaged;
  if (std::memcmp(zone, kRollbackZoneTag, sizeof kRollbackZoneTag) != 0) return kMemoryFileDamaged;
  const uint64_t size = LAYOUT_LOAD(zone, RollbackZoneHeader, ZoneSize);
  if (size != mapped || size <= kRollbackDataStart) return kMemoryFileDamaged;
  if (LAYOUT_LOAD(zone, RollbackZoneHeader, DataStart) != kRollbackDataStart) return kMemoryFileDamaged;
  const uint32_t write = LAYOUT_LOAD(zone, RollbackZoneHeader, WritePosition);
  if (write < kRollbackDataStart || write > size || write % 4 != 0) return kMemoryFileDamaged;
  if (!ImageOffsetFits(LAYOUT_LOAD(zone, RollbackZoneHeader, NewestImage), size)) return kMemoryFileDamaged;
  if (!ImageOffsetFits(LAYOUT_LOAD(zone, RollbackZoneHeader, OldestImage), size)) return kMemoryFileDamaged;
  return kOk;
}

void WriteNewRollbackZoneHeader(uint8_t* zone, uint32_t size) {
  std::memset(zone, 0, kRollbackDataStart);
  std::memcpy(zone, kRollbackZoneTag, sizeof kRollbackZoneTag);
  LAYOUT_STORE(zone, RollbackZoneHeader, ZoneSize, size);
  LAYOUT_STORE(zone, RollbackZoneHeader, DataStart, kRollbackDataStart);
  LAYOUT_STORE(zone, RollbackZoneHeader, WritePosition, kRollbackDataStart);
}

}  // namespace trelun
