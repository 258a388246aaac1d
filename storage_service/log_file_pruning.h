#pragma once
// Pruning of the dated files in the Log folder: the service's own log files
// and crash dumps ("TrelunStorage…") and the server's trace files
// ("TrelunService…"). Before a new file is opened, the oldest files whose
// names begin with the prefix are removed while there are more than 50 of
// them or they hold more than 1,048,576,000 bytes, at most 10 per call.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trelun::storage_service {

struct LogPruneLimits {
  size_t max_files = 50;
  uint64_t max_bytes = 1048576000;
  int max_deletions = 10;
};

// Regular files of `folder` whose names begin with `prefix` (folders
// skipped), sizes summed in 64 bits, oldest by creation time; a file
// created after the call began is never chosen. Returns the files deleted,
// or -1 when none matches.
int DeleteOldLogFiles(const std::string& folder, std::string_view prefix, const LogPruneLimits& limits = {});

}  // namespace trelun::storage_service
