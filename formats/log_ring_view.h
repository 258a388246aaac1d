#pragma once
// Access to a mapped log ring. The two positions (offsets 28 and 32) are
// stored with release after the bytes they cover and loaded with acquire;
// the server's process id (offset 60) is a single 32-bit access. The other
// header fields are written before the ring is published and read whole.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "formats/log_ring.h"
#include "formats/log_ring_room.h"

namespace trelun::formats {

// The header of a new ring of `total` bytes: "QKMT", both positions at the
// start of the data area, every redo field 0.
std::array<std::byte, kLogRingHeaderSize> NewLogRingImage(RingKind kind, int32_t total);

class LogRingView {
 public:
  LogRingView() = default;
  // A view of a mapping of size bytes (4-byte aligned, as mappings are); it
  // stays empty when the mapping cannot hold the header.
  LogRingView(std::byte* base, size_t size);

  bool valid() const { return base_ != nullptr; }
  std::byte* base() const { return base_; }
  size_t mapping_size() const { return size_; }

  // The magic, the kind and bounds that the mapping covers.
  bool LooksLike(RingKind kind) const;
  // The bounds as the header states them (check them with BoundsUsable).
  RingBounds Bounds() const;

  int32_t LoadWritePos() const;
  void StoreWritePos(int32_t position) const;
  int32_t LoadReadPos() const;
  void StoreReadPos(int32_t position) const;
  uint32_t ServerProcessId() const;
  void SetServerProcessId(uint32_t pid) const;

  // The ring's bytes [offset, offset + length); the caller has checked both
  // against usable bounds.
  std::span<std::byte> Bytes(int32_t offset, int32_t length) const;

 private:
  std::atomic_ref<int32_t> Position(size_t offset) const;

  std::byte* base_ = nullptr;
  size_t size_ = 0;
};

// Asks the redo drain to sync at the end of the pass that writes what is
// waiting (redoRequest 1), unless a request is pending; true when this call
// raised it (the caller then wakes the drain). Only the drain clears it.
bool AskRedoFlush(const LogRingView& ring);

// Asks the redo drain to seal the open log group, so that the next record
// opens a new one (redoRequest 2). A pending flush request is taken over:
// the seal syncs everything it has taken. True when this call raised it
// (the caller then wakes the drain); false when a seal was pending already.
bool AskRedoSeal(const LogRingView& ring);

// The redo writing byte (offset 26, RedoWriting), read and written as one
// atomic byte.
RedoWriting LoadRedoWriting(const LogRingView& ring);
void StoreRedoWriting(const LogRingView& ring, RedoWriting state);
// A server attaching to the ring: a record left half copied (the byte is
// copying) is marked abandoned; true when this call marked it.
bool MarkRedoRecordAbandoned(const LogRingView& ring);

// One attempt of the trace writer's rule (PlaceTraceEntry) with an entry
// made of parts that follow each other (a line prefix, then the text): when
// it fits, the bytes are copied, wrapping where the rule says, and only then
// is the new write position stored. Bounds must be usable for this mapping.
EntryPlacement TryAppendTraceEntry(const LogRingView& ring, RingBounds bounds,
                                   std::initializer_list<std::span<const std::byte>> parts);

}  // namespace trelun::formats
