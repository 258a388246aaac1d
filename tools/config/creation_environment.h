#pragma once
// What the creation takes from the machine, each replaceable so that a test
// gets a byte-for-byte repeatable instance: the wall clock, the database id,
// the random source of generated passwords, the time zone and the size of
// the machine's memory. A stage hook
// lets a test fail the run after any step to check what is undone.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace trelun {

enum class CreationStage : uint8_t {
  kConfigurationWritten,
  kFoldersCreated,
  kSystemFileWritten,
  kPasswordFileWritten,
  kStatementsFileWritten,
};

struct CreationEnvironment {
  // Now as a file time (100-ns units since 1601-01-01 UTC).
  std::function<uint64_t()> file_time_now;
  // A new non-zero database id; false when no id could be drawn.
  std::function<bool(uint16_t*)> new_database_id;
  // size random bytes; false when the source fails.
  std::function<bool(void*, size_t)> random_bytes;
  std::function<int32_t()> time_zone_hours;
  // Physical memory in bytes; 0 when unknown.
  std::function<uint64_t()> physical_memory_bytes;
  // Called after each stage; a non-zero errno fails the run there.
  std::function<int(CreationStage)> after_stage;
  // Whether another program listens on the port on this machine (a local
  // MariaDB on 3306, say); null: not asked.
  std::function<bool(uint16_t)> port_in_use;
};

// The machine's own: the system clock, GUID-drawn ids, getrandom, the
// process's time zone, the machine's physical memory and a connection
// attempt to the port on 127.0.0.1; no stage hook.
CreationEnvironment MachineEnvironment();

// The database id a GUID gives: its 16-bit second field, drawn again until
// it is not 0.
[[nodiscard]] bool DrawDatabaseId(uint16_t* id);

}  // namespace trelun
