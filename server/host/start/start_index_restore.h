#pragma once
// The keys a start makes again. A DROP TABLE takes the table's rows out of
// its file, then each key out of its file, then the records out of the
// system file; each file reaches the disk on its own path, so a kill in
// the middle can leave a key's drop on disk while neither the table's file
// nor the system file saw the table go. The table is still there then
// (its rows, its records), and so must be every key it had: the load's
// check keeps such a key bound to no file (CDictionaryManage::CheckValid),
// and the start makes its entry in its file again and fills it from the
// table's rows, whether the log has anything to replay or not, before any
// session or the replay uses it.
#include <cstdint>

#include "core/messages/log_entries.h"
#include "server/host/start/start_index_check.h"

namespace trelun {

// Log lines.
inline constexpr int32_t kIndexRestored = kLogIndexTableMissingFile.code;
inline constexpr int32_t kIndexRestoreFailed = kLogIndexTableMissingFileCouldNot.code;

// Every index of a user table that is bound to no file gets its entry
// again (a B-tree key in a cached or memory B-tree file, a hash key in a
// memory hash file), bound, and filled from its table's rows; each is
// logged with its kind, table and index, `*restored` counts them. 0, or
// the first failure (logged): the start cannot serve the table without
// its key. `stamp` marks the blocks.
[[nodiscard]] int32_t RestoreUnboundIndexes(const StartIndexParts& parts, int64_t stamp, int32_t* restored);

}  // namespace trelun
