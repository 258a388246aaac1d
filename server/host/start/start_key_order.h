#pragma once
// The start's remaking of keys stored in an older order of text. Index
// keys of text are ordered (B-trees) and hashed (hash indexes) by the
// collation; when its order changes (kKeyOrderVersion grows: letters came
// to fold their accents and every letter's case), keys stored before it
// sit in the wrong places, and a search would miss them or a unique check
// let a duplicate in. Every index file carries the version its keys were
// made in; the indexes of a file with an older one are emptied and filled
// again from their tables' rows as they are stored, before the redo
// passes (which then treat them as the index check's rebuilt ones), and
// the file is marked with the present version.
#include <cstdint>

#include "server/host/start/start_index_check.h"

namespace trelun {

// 0 once every index of a file with an older mark is made again (each
// logged; *rebuilt counts them) and the marks are set; the failure of a
// rebuild (logged) otherwise: the start cannot go on with that index.
// `stamp` marks the blocks.
[[nodiscard]] int32_t RebuildKeysOfOlderOrder(const StartIndexParts& parts, int64_t stamp, int32_t* rebuilt);

}  // namespace trelun
