/*
 * Passes each call on to the wrapped runner and writes the changed blocks before returning, so the
 * next statement starts with room.
 */
#include "server/host/start/recovery_large_blocks.h"

#include "core/common/result_codes.h"

namespace trelun {

int32_t LargeBlockWriteRunner::Run(std::span<const uint8_t> entry, RedoApplyKind kind,
                                   std::span<const int32_t> emptied_later) {
  const int32_t code = runner_.Run(entry, kind, emptied_later);
  // A failed statement returns its own code, with no write attempted.
  if (code != kOk || !changed_(state_)) return code;
  return write_(state_);
}

int32_t LargeBlockWriteRunner::EmptyTable(int32_t object_id) {
  const int32_t code = runner_.EmptyTable(object_id);
  if (code != kOk || !changed_(state_)) return code;
  return write_(state_);
}

}  // namespace trelun
