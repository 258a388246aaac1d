/*
 * Deletes the oldest matching files of a folder until both the count and the total size are within
 * limits. Each round of DeleteOldLogFiles takes a new census, so files that come or go meanwhile
 * are counted correctly.
 */
#include "storage_service/log_file_pruning.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <limits>

#include "platform/clock.h"
#include "platform/file_times.h"
#include "platform/paths.h"

namespace trelun::storage_service {
namespace {

struct FolderCensus {
  size_t count = 0;
  uint64_t bytes = 0;
  std::string oldest;  // empty when no file is older than the start of the call
};

// One look at the folder; false when it cannot be read or nothing matches.
bool TakeCensus(const std::string& folder, std::string_view prefix, uint64_t now, FolderCensus* census) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  uint64_t oldest_time = now;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (!name.starts_with(prefix)) continue;
    const std::string path = platform::JoinPath(folder, name);
    struct stat facts {};
    // A file that vanished since readdir fails here and is simply skipped.
    if (stat(path.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode)) continue;
    ++census->count;
    census->bytes += static_cast<uint64_t>(facts.st_size);
    uint64_t created = 0;
    // A file without a readable creation time still counts towards the limits but cannot be chosen
    // for deletion.
    if (platform::ReadFileCreationTime(path, &created) && created < oldest_time) {
      oldest_time = created;
      census->oldest = path;
    }
  }
  closedir(dir);
  return census->count > 0;
}

}  // namespace

int DeleteOldLogFiles(const std::string& folder, std::string_view prefix, const LogPruneLimits& limits) {
  const uint64_t now = platform::FileTimeNow();
  int deleted = 0;
  for (;;) {
    FolderCensus census;
    // If the last matching file has just been deleted, the count is returned, not -1.
    if (!TakeCensus(folder, prefix, now, &census)) return deleted == 0 ? -1 : deleted;
    if (census.count <= limits.max_files && census.bytes <= limits.max_bytes) return deleted;
    if (deleted >= limits.max_deletions || census.oldest.empty()) return deleted;
    // Stopping here matters: another round would pick the same file and the loop would not end.
    if (unlink(census.oldest.c_str()) != 0) return deleted;
    ++deleted;
  }
}

}  // namespace trelun::storage_service
