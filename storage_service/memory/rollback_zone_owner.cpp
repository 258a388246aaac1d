/*
 * Opens or creates the shared rollback zone and gives out a read view of it. InitRollback turns
 * megabytes into a byte size, maps the region and writes a header only into a region it has just
 * created, so an adopted zone keeps its contents.
 */
#include "storage_service/memory/rollback_zone_owner.h"

#include <cerrno>

#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/rollback_zone.h"
#include "platform/system_error.h"

namespace trelun::storage_service {
namespace {

constexpr const char* kLogName = "InitRollback";
constexpr int64_t kMegabyte = 1048576;
constexpr int64_t kLargestZone = 4095;

}  // namespace

uint32_t RollbackZoneBytes(int32_t megabytes) {
  if (megabytes < 1 || megabytes > kLargestZone) return 0;
  // 4095 MB gives 4293918720 bytes, which still fits 32 bits; 4096 MB would give 4294967296 and
  // wrap to 0.
  return static_cast<uint32_t>(int64_t{megabytes} * kMegabyte);
}

bool RollbackZoneOwner::InitRollback(int32_t megabytes) {
  zone_.Close();
  adopted_ = false;
  const uint32_t size = RollbackZoneBytes(megabytes);
  bool created = false;
  const int rc = size == 0 ? EINVAL : zone_.CreateOrOpen(kRollbackZoneName, size, &created);
  if (rc != 0) {
    Trace(kLogName, kLogFailedTpOpenRollbackMemoryFile,
          platform::SystemErrorText(rc).c_str(), rc, kRollbackZoneName, static_cast<long long>(megabytes) * kMegabyte);
    return false;
  }
  if (zone_.data() == nullptr) {
    Trace(kLogName, kLogMemoryFileMappingMemoryFailedInRollbackZoneOwner,
          platform::SystemErrorText(EINVAL).c_str(), EINVAL, kRollbackZoneName);
    return false;
  }
  adopted_ = !created;
  if (created) WriteNewRollbackZoneHeader(static_cast<uint8_t*>(zone_.data()), size);
  return true;
}

RollbackZoneView RollbackZoneOwner::view() const {
  // A zone that is not open gives size 0, which the flashback functions treat as holding no image.
  return {static_cast<const uint8_t*>(zone_.data()), zone_.is_open() ? zone_.size() : 0};
}

}  // namespace trelun::storage_service
