#include "tools/config/creation_environment.h"

#include "core/dates/time_zone.h"
#include "platform/clock.h"
#include "platform/guid.h"
#include "platform/machine_info.h"
#include "platform/socket.h"

namespace trelun {
namespace {

// A listener on this machine answers at once; the bound only guards a
// firewall that drops the attempt.
constexpr uint32_t kPortProbeTimeoutMs = 2000;

}  // namespace

bool DrawDatabaseId(uint16_t* id) {
  platform::Guid guid;
  // A zero field comes once in 65536 draws; the bound only guards a broken
  // source from spinning for ever.
  for (int attempt = 0; attempt < 64; ++attempt) {
    if (!platform::NewGuid(&guid)) return false;
    *id = static_cast<uint16_t>((guid.bytes[4] << 8) | guid.bytes[5]);
    if (*id != 0) return true;
  }
  return false;
}

CreationEnvironment MachineEnvironment() {
  CreationEnvironment environment;
  environment.file_time_now = [] { return platform::FileTimeNow(); };
  environment.new_database_id = DrawDatabaseId;
  environment.random_bytes = platform::FillRandomBytes;
  environment.time_zone_hours = GetTimeZoneHours;
  environment.physical_memory_bytes = [] {
    platform::MemoryInfo memory;
    return platform::ReadMemoryInfo(&memory) ? memory.total_physical : uint64_t{0};
  };
  environment.port_in_use = [](uint16_t port) {
    platform::Socket probe;
    return platform::Socket::Connect("127.0.0.1", port, kPortProbeTimeoutMs, &probe) == platform::SocketStatus::kOk;
  };
  return environment;
}

}  // namespace trelun
