/*
 * Plans copies into and out of a ring without touching its memory. The writer's planners tell
 * three layouts apart: the write position below the reader's, the reader too near the start for a
 * wrap, and free room at both ends of the area. Each plan keeps kRingGap bytes free ahead of the
 * reader, because equal positions mean an empty ring. The caller copies the planned bytes and then
 * stores the returned position.
 */
#include "formats/log_ring_room.h"

#include "formats/log_ring.h"

namespace trelun::formats {
namespace {

// Pieces of a redo record shorter than this are not copied unless they end it.
constexpr int64_t kSmallestRedoPiece = 256;

// The positions widened, so that sums of hostile values cannot overflow.
struct Positions {
  // h and t bound the data area, w and r are the write and read positions. half is half of the end
  // offset, not of the area's length: an end of 1000 gives 500.
  int64_t h, t, w, r, half;
};

Positions Widen(RingBounds bounds, int32_t write, int32_t read) {
  return {bounds.header, bounds.total, write, read, bounds.total / 2};
}

bool BothInside(RingBounds bounds, int32_t write, int32_t read) {
  return PositionInside(bounds, write) && PositionInside(bounds, read);
}

RingCopy CopyAt(int64_t at, int64_t first, int64_t second, int64_t new_write, bool signal) {
  return {static_cast<int32_t>(at), static_cast<int32_t>(first), static_cast<int32_t>(second),
          static_cast<int32_t>(new_write), signal};
}

RingCopy Blocked(int32_t write) { return {write, 0, 0, write, true}; }

}  // namespace

bool BoundsUsable(RingBounds bounds, uint64_t mapping_size) {
  return bounds.header >= kLogRingHeaderSize && bounds.total > bounds.header &&
         static_cast<int64_t>(bounds.total) - bounds.header > 2 * kRingGap &&
         static_cast<uint64_t>(bounds.total) <= mapping_size;
}

// The end offset itself counts as inside, although the writer's planners return the start of the
// area in its place.
bool PositionInside(RingBounds bounds, int32_t position) {
  return position >= bounds.header && position <= bounds.total;
}

EntryPlacement PlaceTraceEntry(RingBounds bounds, int32_t write, int32_t read, int32_t length) {
  if (!BothInside(bounds, write, read) || length < 0) return {false, Blocked(write)};
  const auto [h, t, w, r, half] = Widen(bounds, write, read);
  const int64_t n = length;
  if (w < r) {
    // With w 1000 and r 1300 at most 172 bytes fit, which ends the entry at 1172, 128 short of the
    // reader.
    if (n > r - w - kRingGap) return {false, Blocked(write)};
    return {true, CopyAt(w, n, 0, w + n, r - (w + n) < half)};
  }
  if (r < h + kRingGap) {
    // The reader is too close to the start for the writer to wrap.
    if (n >= t - w - kRingGap) return {false, Blocked(write)};
    return {true, CopyAt(w, n, 0, w + n, w + n > half)};
  }
  // The room is the tail plus the start, less the gap. With h 68, t 1000, w 900 and r 400 that is
  // 100 + 332 - 128 = 304, so an entry must be shorter than 304. One of 150 bytes puts 100 in the
  // tail and 50 at the start, and the position becomes 118.
  if (n >= (t - w) + (r - h) - kRingGap) return {false, Blocked(write)};
  if (n < t - w) return {true, CopyAt(w, n, 0, w + n, (t - (w + n)) + (r - h) < half)};
  // An entry that ends exactly at the end of the area leaves the position at its start.
  const int64_t new_write = h + n - (t - w);
  return {true, CopyAt(w, t - w, n - (t - w), new_write, r - new_write < half)};
}

RedoStep PlanRedoCopy(RingBounds bounds, int32_t write, int32_t read, int32_t rest) {
  if (!BothInside(bounds, write, read) || rest <= 0) return {Blocked(write), false};
  const auto [h, t, w, r, half] = Widen(bounds, write, read);
  const int64_t n = rest;
  if (w < r) {
    const int64_t room = r - w - kRingGap;
    if (n < room) return {CopyAt(w, n, 0, w + n, r - (w + n) < half), true};
    if (room < kSmallestRedoPiece) return {Blocked(write), false};
    return {CopyAt(w, room, 0, w + room, true), true};
  }
  if (r <= h + kRingGap) {
    // No wrap is possible yet, so the gap is kept before the end of the area; the rest of the
    // record waits until the reader has moved on.
    const int64_t room = t - w - kRingGap;
    if (n <= room) return {CopyAt(w, n, 0, w + n, w + n > half), true};
    if (room < kSmallestRedoPiece) return {Blocked(write), false};
    return {CopyAt(w, room, 0, w + room, true), true};
  }
  const int64_t tail = t - w;
  if (n < tail) return {CopyAt(w, n, 0, w + n, (t - h - (w + n)) + r < half), true};
  // Fill the tail, then go on at the start of the area.
  const int64_t room = r - h - kRingGap;
  const int64_t rest_after_tail = n - tail;
  if (rest_after_tail < room) {
    return {CopyAt(w, tail, rest_after_tail, h + rest_after_tail, r - (h + rest_after_tail) < half), true};
  }
  // The tail is filled whatever its length, but a short piece at the start is put off. With h 68,
  // t 1000, w 900, r 400 and 310 bytes left, the start has room for 204 of the remaining 210, so
  // 100 bytes are copied and the position moves to 68.
  if (room < kSmallestRedoPiece) return {CopyAt(w, tail, 0, h, true), true};
  return {CopyAt(w, tail, room, h + room, true), true};
}

bool RedoRecordFitsRing(RingBounds bounds, int64_t length) {
  // The tightest case is an empty ring with both positions at header + 128: PlanRedoCopy does not
  // wrap there and keeps another 128 bytes before the end, hence two gaps.
  return length > 0 && length <= static_cast<int64_t>(bounds.total) - bounds.header - 2 * kRingGap;
}

bool RedoRecordFitsNow(RingBounds bounds, int32_t write, int32_t read, int64_t length) {
  int64_t rest = length;
  int32_t at = write;
  // A record takes at most the tail, a move to the start and the start.
  for (int step = 0; step < 4 && rest > 0; ++step) {
    const RedoStep planned = PlanRedoCopy(bounds, at, read, static_cast<int32_t>(rest));
    const int64_t copied = int64_t{planned.copy.first} + planned.copy.second;
    // A step that copies nothing may still move the position to the start, so only one that does
    // neither means the writer is blocked.
    if (copied == 0 && !planned.store) return false;
    rest -= copied;
    at = planned.copy.new_write;
  }
  return rest <= 0;
}

RingRead PlanRingRead(RingBounds bounds, int32_t write, int32_t read) {
  if (!BothInside(bounds, write, read) || write == read) return {read, 0, 0, read, false};
  if (read < write) return {read, write - read, 0, write, false};
  const int32_t second = write - bounds.header;
  // With header 68, total 1000, read 900 and write 118 the reader takes 100 bytes, then 50, and
  // ends at 118. With the writer exactly at the start, second is 0 and the read position goes to
  // the start too.
  return {read, bounds.total - read, second, second > 0 ? write : bounds.header, true};
}

int32_t RingBytesWaiting(RingBounds bounds, int32_t write, int32_t read) {
  const RingRead plan = PlanRingRead(bounds, write, read);
  return plan.first + plan.second;
}

}  // namespace trelun::formats
