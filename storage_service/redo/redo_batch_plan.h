#pragma once
// Which bytes of the redo ring the writer takes in one pass, and whether
// the open group is full: a pure function of the ring's bytes between the
// read and the write position and of the open group's fill.
//
// Entries never span two groups. An entry that does not fit into the group
// (its end beyond the group size G) still goes in when the group is less
// than half full, and the group is then sealed; otherwise the group is
// sealed first and the entry opens the next one. An entry whose bytes are
// not all in the ring yet is taken early only when more than a quarter of
// the ring waits; the rest of it (the remainder) is then copied in later
// passes without looking at it, into the same group.
#include <cstdint>

#include "formats/log_ring_view.h"

namespace trelun::storage_service {

struct RedoFill {
  int32_t remainder = 0;    // bytes of a partly copied entry still to come
  bool group_open = false;
  int32_t written = 0;      // bytes of the open group, header included (50 when none is open)
  int32_t group_size = 0;   // G
};

struct RedoBatch {
  int32_t bytes = 0;          // the batch: this many ring bytes from the read position
  int32_t remainder = 0;      // of the batch's last entry, still to come
  int32_t tail_at = 0;        // where in the batch that last entry begins (with a remainder, from a head)
  bool from_head = false;     // the batch starts at an entry's head
  bool group_full = false;    // seal the open group at the end of this pass
  bool bad_data = false;      // the read position holds no entry head
  int64_t low_stamp = 0;      // lowest non-zero stamp of the heads read (0: none)
  int64_t end_stamp = 0;      // highest stamp of the entries taken
  uint32_t bad_tag = 0;       // the tag found where a head should be
};

// Positions must lie within the data area (PositionInside).
RedoBatch PlanRedoBatch(const formats::LogRingView& ring, formats::RingBounds bounds, int32_t read, int32_t write,
                        const RedoFill& fill);

// How many of the `waiting` bytes from `read` hold whole entries: up to the
// first entry not all there, or the first bytes that are no entry head.
int32_t WholeEntryBytes(const formats::LogRingView& ring, formats::RingBounds bounds, int32_t read, int32_t waiting);

}  // namespace trelun::storage_service
