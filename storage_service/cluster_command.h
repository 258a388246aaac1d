#pragma once
// The persistence service's side of the command slot: the main loop hands
// the slot to ClusterCommand whenever its command byte is not 0, and the job
// code's handler runs. Handlers are registered by the parts of the service
// that own the jobs (node copies, reloads, standby links, backups, restore,
// undo-cache restart, disk speed test). A job code without a handler is
// answered at once with result kBadArgument, so the poster never waits in vain.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "formats/command_slot.h"
#include "formats/status_block_view.h"

namespace trelun::storage_service {

enum class SlotJobEnd {
  kDone,        // result, then the done mark (1)
  kConsumed,    // the slot freed (0); the result only when given
  kRetryLater,  // the job cannot run now and stays in the slot
};

struct SlotJobOutcome {
  SlotJobEnd end = SlotJobEnd::kDone;
  std::optional<uint8_t> result;
};

// What a handler gets: the job and a way to report its checkpoint.
struct SlotJob {
  formats::StatusBlockView block;
  uint8_t code = 0;
  formats::SlotArguments arguments;
  // The files on disk are consistent as of the job's stamp (12).
  void MarkCheckpoint() const { formats::MarkSlotCheckpoint(block); }
};

using SlotJobHandler = std::function<SlotJobOutcome(const SlotJob& job)>;

// The result a job code without a handler gets.
inline constexpr uint8_t kUnknownSlotJobResult = 25;

class ClusterCommandTable {
 public:
  // 0, or kBadArgument for a mark (0, 1, 12), an empty handler or a code
  // that has one already.
  [[nodiscard]] int32_t Register(uint8_t code, SlotJobHandler handler);

  // Runs the slot's pending job once. 0, or 1 when its handler could not
  // run it now and left it in the slot. Marks (0, 1, 12) are no jobs: then
  // nothing happens.
  [[nodiscard]] int32_t ClusterCommand(const formats::StatusBlockView& block) const;

 private:
  std::array<SlotJobHandler, 256> handlers_;
};

}  // namespace trelun::storage_service
