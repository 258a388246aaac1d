#pragma once
// The attach of a server to a redo ring that a server before it left in
// the middle of a record (it was killed while it copied it): the record is
// marked abandoned, and nothing is written until the persistence service
// has cut it off at the last whole-record boundary. A record of this
// server written earlier would be taken for the rest of the dead one.
#include <cstdint>

#include "formats/log_ring_view.h"
#include "formats/status_block_view.h"
#include "platform/named_event.h"

namespace trelun {

struct AbandonedRecordWait {
  uint32_t bound_ms = 60000;  // the longest wait for the cut
  uint32_t wait_ms = 16;      // one wait for the persistence service's answer
};

// kOk when no record was left half copied or it has been cut off;
// kServiceWaitTimedOut when the persistence service did not cut it within
// the bound (logged; the server must not write into the ring then).
[[nodiscard]] int32_t SettleAbandonedRedoRecord(const formats::LogRingView& ring, platform::NamedEvent& data_event,
                                                platform::NamedEvent& room_event, AbandonedRecordWait wait);

}  // namespace trelun
