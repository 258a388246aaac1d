#pragma once
// What the redo writer hands a standby shipper from memory: each batch it
// writes to the open group is copied into the shipper's buffer when the
// buffer can take it as the continuation of what it holds (same fill, next
// file offset, room enough) and the batch is whole entries; otherwise the
// buffer is marked "needs file" and the shipper reads the group file. The
// buffer's event is set after every batch. Shippers register their buffer
// with the writer while they run.
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "platform/event.h"

namespace trelun::storage_service {

inline constexpr int32_t kStandbyBufferCapacity = 0x1000000;  // 16 MiB

// One batch as the writer appends it to the open group.
struct StandbyBatch {
  std::span<const std::byte> first;   // the ring's bytes, then
  std::span<const std::byte> second;  // those after a wrap
  int32_t sequence = 0;               // the open fill's sequence number
  int32_t file_offset = 0;            // where in the group file the batch starts
  bool whole_entries = false;         // starts at an entry head and leaves no remainder
};

class StandbyNodeBuffer {
 public:
  explicit StandbyNodeBuffer(int32_t capacity = kStandbyBufferCapacity);

  // The writer: takes the batch or marks the buffer, then sets the event.
  void Feed(const StandbyBatch& batch);

  // The shipper: moves the buffered bytes out (appended to *out) and clears
  // the buffer and its mark.
  struct Taken {
    int32_t sequence = 0;
    int32_t file_offset = 0;  // of the first byte moved out
    int32_t length = 0;
    bool needs_file = false;  // a batch could not be buffered: read the file from here on
  };
  Taken Take(std::vector<std::byte>* out);
  // Waits for the next batch, at most `ms`; true when one came.
  bool WaitFed(uint32_t ms) { return event_.Wait(ms); }

 private:
  bool Continues(const StandbyBatch& batch, size_t length) const;

  std::mutex mutex_;
  std::vector<std::byte> bytes_;  // capacity reserved once
  int32_t capacity_;
  int32_t sequence_ = 0;
  int32_t file_offset_ = 0;
  bool needs_file_ = false;
  platform::Event event_;
};

// The writer's list of registered buffers; shippers add theirs when they
// start and remove it before they end. The list lock is never held with a
// buffer's lock by a shipper.
class StandbyBufferList {
 public:
  void Add(StandbyNodeBuffer* buffer);
  void Remove(StandbyNodeBuffer* buffer);
  void FeedAll(const StandbyBatch& batch);

 private:
  std::mutex mutex_;
  std::vector<StandbyNodeBuffer*> buffers_;
};

}  // namespace trelun::storage_service
