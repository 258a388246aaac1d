#pragma once
// The room arithmetic of the log rings, for both sides: where the writer's
// next bytes go and where its position ends, and which slices the reader
// takes. Pure functions of the data area's bounds and the two positions, so
// the writer and the reader cannot disagree about them.
//
// All figures are byte offsets from the start of the ring. Callers check
// the positions with PositionInside first; every function below gives "no
// room" or "nothing to read" for positions outside the data area.
#include <cstdint>

namespace trelun::formats {

// The data area: [header, total).
struct RingBounds {
  int32_t header = 0;  // nFileHeaderSize
  int32_t total = 0;   // nFileTotalSize
};

// True when the area can hold the gap twice over and starts after the ring
// header, and the ring's mapping (mapping_size bytes) covers it.
bool BoundsUsable(RingBounds bounds, uint64_t mapping_size);
// A position lies within [header, total].
bool PositionInside(RingBounds bounds, int32_t position);

// Where bytes go: `first` bytes at `at`, then `second` bytes at the start of
// the data area (a wrap), after which the writer stores `new_write`.
struct RingCopy {
  int32_t at = 0;
  int32_t first = 0;
  int32_t second = 0;
  int32_t new_write = 0;
  // The reader should be woken (the ring is past half full, or the writer
  // is blocked).
  bool signal = false;
};

// The trace writer's rule for one whole entry of `length` bytes: an entry
// goes in whole or not at all. `fits` false: nothing is copied and the
// reader should be woken.
struct EntryPlacement {
  bool fits = false;
  RingCopy copy;
};
EntryPlacement PlaceTraceEntry(RingBounds bounds, int32_t write, int32_t read, int32_t length);

// The redo writer's rule for the `rest` bytes of a record still to copy: as
// much as fits now, in pieces of at least 256 bytes unless a piece completes
// the record. copy.first + copy.second == 0 means no room this time (then
// copy.new_write may still move the position to the data start after a
// filled tail, `store` tells whether to store it).
struct RedoStep {
  RingCopy copy;
  bool store = false;
};
RedoStep PlanRedoCopy(RingBounds bounds, int32_t write, int32_t read, int32_t rest);

// Whether a redo record of `length` bytes can lie in the ring whole once
// the reader has taken everything before it.
bool RedoRecordFitsRing(RingBounds bounds, int64_t length);
// Whether PlanRedoCopy's steps place all `length` bytes with the reader
// where it is now.
bool RedoRecordFitsNow(RingBounds bounds, int32_t write, int32_t read, int64_t length);

// What the reader takes: `first` bytes at `at`, then `second` bytes at the
// start of the data area; it then stores `new_read`. `wrapped` is true when
// the data ran over the end of the area.
struct RingRead {
  int32_t at = 0;
  int32_t first = 0;
  int32_t second = 0;
  int32_t new_read = 0;
  bool wrapped = false;
};
RingRead PlanRingRead(RingBounds bounds, int32_t write, int32_t read);
// The bytes the reader has still to take (0 for positions outside the area).
int32_t RingBytesWaiting(RingBounds bounds, int32_t write, int32_t read);

}  // namespace trelun::formats
