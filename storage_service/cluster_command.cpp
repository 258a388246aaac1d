/*
 * Keeps one handler per job code and runs the one for the job pending in the command slot.
 * ClusterCommand takes code and arguments from the status block, and the handler's outcome decides
 * whether the job is marked done, its slot is freed, or it stays for a later call.
 */
#include "storage_service/cluster_command.h"

#include <utility>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"

namespace trelun::storage_service {

int32_t ClusterCommandTable::Register(uint8_t code, SlotJobHandler handler) {
  if (!formats::IsSlotJob(code) || !handler || handlers_[code]) return kBadArgument;
  handlers_[code] = std::move(handler);
  return kOk;
}

int32_t ClusterCommandTable::ClusterCommand(const formats::StatusBlockView& block) const {
  const uint8_t code = formats::PendingSlotJob(block);
  if (code == formats::kSlotFree) return kOk;
  const SlotJobHandler& handler = handlers_[code];
  if (!handler) {
    Trace("ClusterCommand", kLogUnknownStorageCommand, code, kUnknownSlotJobResult);
    formats::CompleteSlotJob(block, kUnknownSlotJobResult);
    return kOk;
  }
  const SlotJobOutcome outcome = handler(SlotJob{block, code, formats::ReadSlotArguments(block)});
  switch (outcome.end) {
    case SlotJobEnd::kDone:
      formats::CompleteSlotJob(block, outcome.result.value_or(0));
      break;
    case SlotJobEnd::kConsumed:
      // Set before the slot is freed, since a freed slot may take the next job.
      if (outcome.result) block.SetSlotResult(*outcome.result);
      formats::ConsumeSlotJob(block);
      break;
    case SlotJobEnd::kRetryLater:
      return 1;
  }
  return kOk;
}

}  // namespace trelun::storage_service
