/*
 * Asks statx for a file's timestamps and converts them to file times.
 */
#include "platform/file_times.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/clock.h"

namespace trelun::platform {
namespace {

// Flags of 0 follow a symbolic link, so the times are those of its target.
bool ReadStatx(const std::string& path, unsigned mask, struct statx* facts) {
  return statx(AT_FDCWD, path.c_str(), 0, mask, facts) == 0;
}

uint64_t FileTimeOf(const statx_timestamp& t) { return FileTimeFromUnix(t.tv_sec, t.tv_nsec); }

}  // namespace

bool ReadFileCreationTime(const std::string& path, uint64_t* file_time) {
  struct statx facts{};
  // statx succeeds even without a birth time and clears its bit in stx_mask, so requesting both
  // times lets one call serve the fallback.
  if (!ReadStatx(path, STATX_BTIME | STATX_MTIME, &facts)) return false;
  *file_time = FileTimeOf((facts.stx_mask & STATX_BTIME) != 0 ? facts.stx_btime : facts.stx_mtime);
  return true;
}

bool ReadFileModificationTime(const std::string& path, uint64_t* file_time) {
  struct statx facts{};
  if (!ReadStatx(path, STATX_MTIME, &facts)) return false;
  *file_time = FileTimeOf(facts.stx_mtime);
  return true;
}

}  // namespace trelun::platform
