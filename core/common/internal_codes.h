#pragma once
// Result codes that stay inside the process: they tell a caller which of two
// outcomes happened and never reach a client, a log line or the message
// tables. They live in their own range, far above every message code, so an
// internal code can never be mistaken for a message and a message code never
// doubles as an internal signal.
#include <cstdint>

namespace trelun {

inline constexpr int32_t kFirstInternalCode = 2'000'000'000;

// Each folder that needs internal codes takes a block of 100 below.
inline constexpr int32_t kFirstMapsInternalCode = kFirstInternalCode + 100;  // maps/
// rows/: kFirstInternalCode + 200 ...
// values/operators/: kFirstInternalCode + 300 ... (date_interval.h)
// server/catalog/: kFirstInternalCode + 400 ...
// server/system/timestamps/ and server/storage/transaction/: + 500 ...
// core/parse/ and server/sql/front/: + 600 ...
// server/protocol/mysql/ and server/system/accounts/: + 700 ...
// server/system/ (system manager, log and redo writers): + 800 ...
// storage_service/cache/: + 900 ...
// tools/config/: + 1000 ...
// server/storage/cache/ and core/blockload/: + 1300 ...

// rows/ (the sorted row set):
// NextRow or NextEntry before StartWalk.
inline constexpr int32_t kSortWalkNotStarted = kFirstInternalCode + 200;
// An inner page without entries met while inserting: the pages are damaged.
inline constexpr int32_t kSortEmptyInnerPage = kFirstInternalCode + 201;
// CheckInvariants found the pages in a state the set never leaves them in.
inline constexpr int32_t kSortBrokenInvariant = kFirstInternalCode + 202;

// server/system/ (the system manager):
// A stop request ended the attach's wait for the persistence service.
inline constexpr int32_t kAttachStopped = kFirstInternalCode + 800;

// server/catalog/ (the dictionary):
// RegisterIndex: the index's data-file entry is being resized or dropped.
inline constexpr int32_t kIndexFileChanging = kFirstInternalCode + 400;

// server/system/timestamps/ and server/storage/transaction/:
// A start found no room for its stamp in the commit-stamp cache and changed
// nothing; it may try again once the horizon has moved.
inline constexpr int32_t kStampCacheNoRoom = kFirstInternalCode + 500;

// server/storage/cache/:
// One allocation attempt found no cache block to take now; the caller
// waits in the allocation queue and tries again.
inline constexpr int32_t kNoVictimNow = kFirstInternalCode + 1300;

// storage_service/ (the persistence environment) and storage_service/memory/: + 1500 ...
// A save of a memory file waits for a live server that did not answer, or
// answered with a failure, its request for the file's head: nothing was
// written and the file stays changed for the next pass.
inline constexpr int32_t kSavePostponed = kFirstInternalCode + 1500;

constexpr bool IsInternalCode(int32_t code) { return code >= kFirstInternalCode; }

// server/storage/cache/ (the flush pipeline), from + 1350:
// A header collection met a chain block with a wrong tag, sequence or
// number: what it copied is still written, but the collection is not
// complete and the file stays flagged for the next one.
inline constexpr int32_t kHeaderChainDamaged = kFirstInternalCode + 1350;
// A push onto a shared flush ring gave up (stop flag, or the persistence
// service is gone); the blocks stay changed and are queued again.
inline constexpr int32_t kFlushPushAbandoned = kFirstInternalCode + 1351;

}  // namespace trelun
