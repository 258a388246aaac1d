#pragma once
// Whether the persistence service that a status block names still runs.
// tmpfs objects outlive their processes, so a status block, ring or system
// file whose TrelunStorage has died is a crashed run's leftover: the server
// never attaches to it or writes into it.
#include "formats/status_block_view.h"

namespace trelun {

inline constexpr const char* kStorageServiceName = "TrelunStorage";

// True when the block's ProcessId is the running TrelunStorage service's
// process (its service status says starting or running, for that pid, and
// the process lives).
bool TrelunStorageRuns(const formats::StatusBlockView& block);

}  // namespace trelun
