/*
 * Plans one pass over the redo ring by walking entry heads from the read position, each head's
 * length leading to the next. PlanRedoBatch first finishes an entry left partly copied; otherwise
 * it gathers entries until the group, the waiting bytes or a bad head stops it. WholeEntryBytes
 * makes a similar walk without group limits or stamps. Both only read the ring and leave moving
 * the positions to the caller.
 */
#include "storage_service/redo/redo_batch_plan.h"

#include <cstddef>
#include <cstring>

#include "formats/redo_record.h"

namespace trelun::storage_service {
namespace {

// Ring bytes from `from` to `to`, going round the end of the data area.
int64_t RingDistance(formats::RingBounds bounds, int64_t from, int64_t to) {
  // Equal positions give 0, so a completely filled ring would look empty. With header 64 and total
  // 1064, going from 1000 to 100 gives -900, which becomes 100.
  const int64_t span = int64_t{bounds.total} - bounds.header;
  return ((to - from) % span + span) % span;
}

// `size` bytes at `offset` ring bytes past `read`, put together across the
// end of the data area.
template <typename T>
T ReadAt(const formats::LogRingView& ring, formats::RingBounds bounds, int32_t read, int64_t offset) {
  const int64_t span = int64_t{bounds.total} - bounds.header;
  uint8_t bytes[sizeof(T)];
  int64_t at = bounds.header + (read - bounds.header + offset) % span;
  // The ring's end can split a field, so its bytes are gathered one at a time.
  for (size_t n = 0; n < sizeof(T); ++n) {
    std::memcpy(&bytes[n], ring.Bytes(static_cast<int32_t>(at), 1).data(), 1);
    if (++at == bounds.total) at = bounds.header;
  }
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

void LowerStamp(int64_t* low, int64_t stamp) {
  if (stamp != 0 && (*low == 0 || stamp < *low)) *low = stamp;
}

// Takes what is there of an entry of `length` bytes; the rest comes later.
void TakeEntry(RedoBatch* batch, int64_t length, int64_t waiting, int64_t stamp) {
  // With length 100 and 60 bytes waiting, an entry at the batch's start gives 60 bytes and a
  // remainder of 40.
  const int64_t part = length <= waiting - batch->bytes ? length : waiting - batch->bytes;
  batch->remainder = static_cast<int32_t>(length - part);
  batch->tail_at = batch->bytes;
  batch->bytes += static_cast<int32_t>(part);
  if (stamp > batch->end_stamp) batch->end_stamp = stamp;
}

}  // namespace

RedoBatch PlanRedoBatch(const formats::LogRingView& ring, formats::RingBounds bounds, int32_t read, int32_t write,
                        const RedoFill& fill) {
  RedoBatch batch;
  const int64_t waiting = RingDistance(bounds, read, write);
  if (waiting == 0) return batch;
  // These bytes carry no head to check. The pass stops at the entry's end even if more waits, so
  // the next one starts at a head.
  if (fill.remainder > 0) {
    const int64_t part = fill.remainder < waiting ? fill.remainder : waiting;
    batch.bytes = static_cast<int32_t>(part);
    batch.remainder = static_cast<int32_t>(fill.remainder - part);
    return batch;
  }
  batch.from_head = true;
  const int64_t written = fill.written;
  while (batch.bytes < waiting) {
    const int64_t length = ReadAt<uint32_t>(ring, bounds, read, batch.bytes);
    const uint32_t tag = ReadAt<uint32_t>(ring, bounds, read, batch.bytes + 4);
    if (tag != formats::kRedoRecordTag || length < static_cast<int64_t>(formats::kRedoControlRecordSize)) {
      // After good entries a bad head just ends the batch; it is reported once a pass starts at
      // it.
      if (batch.bytes == 0) {
        batch.bad_data = true;
        batch.bad_tag = tag;
      }
      break;
    }
    const int64_t stamp =
        ReadAt<int64_t>(ring, bounds, read, batch.bytes + static_cast<int64_t>(offsetof(formats::RedoRecordHead, stamp)));
    LowerStamp(&batch.low_stamp, stamp);
    if (written + batch.bytes + length > fill.group_size) {
      // With a group size of 1000 and a 700-byte entry, an open group at 400 takes it, while one
      // at 600 is reported full with no bytes taken.
      if (batch.bytes == 0 && (written < fill.group_size / 2 || !fill.group_open)) {
        TakeEntry(&batch, length, waiting, stamp);
        batch.group_full = fill.group_open && batch.remainder == 0;
      } else {
        batch.group_full = fill.group_open;
      }
      break;
    }
    if (batch.bytes + length <= waiting) {
      TakeEntry(&batch, length, waiting, stamp);
      continue;
    }
    // Not all in the ring yet: taken early only when a quarter of the ring waits.
    if (batch.bytes == 0 && waiting > bounds.total / 4) TakeEntry(&batch, length, waiting, stamp);
    break;
  }
  return batch;
}

int32_t WholeEntryBytes(const formats::LogRingView& ring, formats::RingBounds bounds, int32_t read, int32_t waiting) {
  int64_t whole = 0;
  constexpr int64_t kHead = sizeof(formats::RedoRecordHead);
  while (whole + kHead <= waiting) {
    const int64_t length = ReadAt<uint32_t>(ring, bounds, read, whole);
    const uint32_t tag = ReadAt<uint32_t>(ring, bounds, read, whole + 4);
    // Refusing lengths below a head's size also keeps a zero length from looping forever.
    if (tag != formats::kRedoRecordTag || length < kHead || whole + length > waiting) break;
    whole += length;
  }
  return static_cast<int32_t>(whole);
}

}  // namespace trelun::storage_service
