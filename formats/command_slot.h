#pragma once
// The hand-over of a job through the status block's command slot, both
// sides. The server (one poster at a time, under its own lock) waits for a
// free slot, writes the arguments and then the job code; the persistence
// service's main loop runs the job, may mark the checkpoint (12) while it
// runs, and ends it by writing the result and then 1 (done), or 0 (the job
// consumed itself). The poster reads the result and frees the slot.
#include <cstdint>
#include <functional>

#include "formats/status_block.h"
#include "formats/status_block_view.h"

namespace trelun::formats {

// A job's arguments (StorageCommandSlot's fields before the command byte).
struct SlotArguments {
  uint32_t peer_address = 0;
  uint32_t peer_value = 0;
  int64_t stamp = 0;
  int64_t value2 = 0;
  int32_t value3 = 0;
  int32_t value4 = 0;
  uint16_t peer_port = 0;
  uint8_t file = 0;
};

struct SlotPostOptions {
  // The whole hand-over, from waiting for a free slot to the answer.
  uint32_t deadline_ms = 0;
  uint32_t free_poll_ms = 16;
  uint32_t answer_poll_ms = 1;
  // Whether the persistence service still runs; left empty, the block's
  // ProcessId is checked. False ends the wait at once.
  std::function<bool()> storage_running;
  // Run once when the service reports the checkpoint (12) of a job. A job
  // may pass its checkpoint and end between two polls, so a caller that
  // paused ends its pause after the return if this has not run.
  std::function<void()> release_pause;
};

// Posts a job and waits for its end. 0 with *result = SlotResult when the
// job ended (done or consumed); kServiceWaitTimedOut at the deadline and
// kServiceNotRunning when the persistence service is gone (the slot may then
// still hold the job); kBadArgument for a code that is a mark, not a job.
// A done mark (1) that an earlier poster left when it gave up is logged and
// cleared.
[[nodiscard]] int32_t PostSlotJob(const StatusBlockView& block, uint8_t code, const SlotArguments& arguments,
                                  const SlotPostOptions& options, uint8_t* result);

// The persistence service's side.
// The job code the slot holds, or 0 when it is free or holds a mark.
uint8_t PendingSlotJob(const StatusBlockView& block);
// The arguments of the pending job (read after PendingSlotJob saw it).
SlotArguments ReadSlotArguments(const StatusBlockView& block);
// The files on disk are consistent as of the job's stamp: the poster may
// let its transactions go on while the job continues.
void MarkSlotCheckpoint(const StatusBlockView& block);
// Ends the job: the result, then the done mark.
void CompleteSlotJob(const StatusBlockView& block, uint8_t result);
// Ends the job by freeing the slot; the result byte keeps what it held.
void ConsumeSlotJob(const StatusBlockView& block);

// The server's reset of the slot when it attaches: no job and no pause are
// left from before it.
void ResetSlotAtAttach(const StatusBlockView& block);

}  // namespace trelun::formats
