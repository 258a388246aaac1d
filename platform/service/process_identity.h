#pragma once
// A process named by its pid and its start time, so that a pid that the
// kernel has given to another process since is not mistaken for it.
#include <cstdint>
#include <sys/types.h>

namespace trelun::platform {

struct ProcessIdentity {
  pid_t pid = 0;
  uint64_t start_time = 0;  // clock ticks after boot, from /proc/PID/stat

  bool operator==(const ProcessIdentity&) const = default;
};

// The identity of a live process; false when no such process lives (a zombie
// that has ended but not been reaped counts as ended, once its last thread
// has ended too).
bool ReadProcessIdentity(pid_t pid, ProcessIdentity* identity);

// True while the very process of the identity lives but is on its way out:
// killed (SIGKILL pending), ended by another fatal signal, or its first
// thread has ended and the others are still exiting. Such a process still
// holds its files, locks and mappings (it is alive), but it runs nothing.
bool IsProcessDying(const ProcessIdentity& identity);

ProcessIdentity CurrentProcessIdentity();

// True while the very process of the identity is alive and not a zombie.
bool IsProcessAlive(const ProcessIdentity& identity);

}  // namespace trelun::platform
