#pragma once
// What the load map of one file needs of the block cache: the file's ring of
// load requests in shared memory (read and freed entry by entry, in ring
// order), the step that marks a cache copy loaded, and whether a session
// still holds its right to wait on the file's shared event. The cache owns
// the ring's byte layout; the map only sees these answers.
#include <cstdint>

namespace trelun {

enum class LoadEntryState : uint8_t { kFree = 0, kRequested = 1, kDone = 2 };

// One ring entry as the map reads it, for matching and for the log line of
// a failed read.
struct LoadEntryFacts {
  uint8_t result = 0;  // 0 read, else the other process's failure
  uint8_t file_number = 0;
  uint32_t block_number = 0;
  int64_t cache_offset = 0;
  int64_t file_offset = 0;
};

class LoadRingAccess {
 public:
  virtual ~LoadRingAccess() = default;
  // Read with acquire order: a done entry's other fields are then visible.
  virtual LoadEntryState EntryState(int32_t entry) const = 0;
  virtual LoadEntryFacts EntryFacts(int32_t entry) const = 0;
  // Gives the entry back to the ring (state free, check byte 0).
  virtual void FreeEntry(int32_t entry) = 0;
  // The read into the cache copy that `descriptor` names has ended, with
  // the block's bytes when `loaded`, else failed. Called once for every
  // request the map recorded, whatever its answer: the copy may be handed
  // to another block only after its read ended.
  virtual void ReadEnded(void* descriptor, uint8_t list_kind, uint8_t list_index, uint32_t block_number,
                         uint8_t file_number, bool loaded) = 0;
  // Whether the session with that id still exists and holds a load-wait
  // turn (see CoreSessionContext::load_wait_turn).
  virtual bool SessionHoldsWaitTurn(int32_t session_id) = 0;
};

}  // namespace trelun
