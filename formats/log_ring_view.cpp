/*
 * Puts atomic access and the actual copying on top of the plans from PlanRingRead's sibling for
 * trace entries, PlaceTraceEntry. A LogRingView holds only a pointer and a size, so copies of it
 * refer to the same ring and its const methods still write to shared memory. An append loads both
 * positions, gets a plan, copies the parts and stores the write position last. The free functions
 * at the end handle the redo request and writing bytes, using compare-exchange where another
 * process may change the byte at the same time.
 */
#include "formats/log_ring_view.h"

#include <algorithm>
#include <cstring>

namespace trelun::formats {

std::array<std::byte, kLogRingHeaderSize> NewLogRingImage(RingKind kind, int32_t total) {
  LogRingHeader header{};
  std::memcpy(header.magic, kLogRingMagic, sizeof header.magic);
  header.nFileTotalSize = total;
  header.nFileHeaderSize = kLogRingHeaderSize;
  header.ringKind = static_cast<uint8_t>(kind);
  header.nWritePos = kLogRingHeaderSize;
  // Equal positions make the new ring empty; the fields not named here are zero from the
  // initializer.
  header.nReadPos = kLogRingHeaderSize;
  std::array<std::byte, kLogRingHeaderSize> image;
  std::memcpy(image.data(), &header, sizeof header);
  return image;
}

// A mapping that is null, too short or misaligned leaves base_ null. The alignment matters because
// the positions are accessed through atomic_ref<int32_t>. The other methods do not test base_, so
// callers check valid() first.
LogRingView::LogRingView(std::byte* base, size_t size) {
  if (base != nullptr && size >= static_cast<size_t>(kLogRingHeaderSize) &&
      reinterpret_cast<uintptr_t>(base) % alignof(int32_t) == 0) {
    base_ = base;
    size_ = size;
  }
}

bool LogRingView::LooksLike(RingKind kind) const {
  return std::memcmp(base_ + offsetof(LogRingHeader, magic), kLogRingMagic, sizeof kLogRingMagic) == 0 &&
         static_cast<uint8_t>(base_[offsetof(LogRingHeader, ringKind)]) == static_cast<uint8_t>(kind) &&
         BoundsUsable(Bounds(), size_);
}

RingBounds LogRingView::Bounds() const {
  RingBounds bounds;
  std::memcpy(&bounds.header, base_ + offsetof(LogRingHeader, nFileHeaderSize), sizeof bounds.header);
  std::memcpy(&bounds.total, base_ + offsetof(LogRingHeader, nFileTotalSize), sizeof bounds.total);
  return bounds;
}

std::atomic_ref<int32_t> LogRingView::Position(size_t offset) const {
  return std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(base_ + offset));
}

int32_t LogRingView::LoadWritePos() const {
  return Position(offsetof(LogRingHeader, nWritePos)).load(std::memory_order_acquire);
}
void LogRingView::StoreWritePos(int32_t position) const {
  Position(offsetof(LogRingHeader, nWritePos)).store(position, std::memory_order_release);
}
int32_t LogRingView::LoadReadPos() const {
  return Position(offsetof(LogRingHeader, nReadPos)).load(std::memory_order_acquire);
}
void LogRingView::StoreReadPos(int32_t position) const {
  // This store gives the bytes back to the writer, so the reader must have finished copying them
  // out before it.
  Position(offsetof(LogRingHeader, nReadPos)).store(position, std::memory_order_release);
}

uint32_t LogRingView::ServerProcessId() const {
  return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(base_ + offsetof(LogRingHeader, serverProcessId)))
      .load(std::memory_order_acquire);
}
void LogRingView::SetServerProcessId(uint32_t pid) const {
  std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(base_ + offsetof(LogRingHeader, serverProcessId)))
      .store(pid, std::memory_order_release);
}

std::span<std::byte> LogRingView::Bytes(int32_t offset, int32_t length) const {
  return {base_ + offset, static_cast<size_t>(length)};
}

namespace {

// Copies the parts, as one run of bytes, into the ring's first piece and
// then its second piece at the start of the data area.
void CopyParts(const LogRingView& ring, RingBounds bounds, const RingCopy& copy,
               std::initializer_list<std::span<const std::byte>> parts) {
  std::span<std::byte> pieces[2] = {ring.Bytes(copy.at, copy.first), ring.Bytes(bounds.header, copy.second)};
  size_t piece = 0;
  size_t filled = 0;
  for (std::span<const std::byte> part : parts) {
    while (!part.empty()) {
      // Moving on when a piece is full also skips a first piece of length 0. The parts must not
      // hold more than first + second bytes, or the index would run past the second piece;
      // TryAppendTraceEntry plans with their exact total.
      if (filled == pieces[piece].size()) {
        ++piece;
        filled = 0;
        continue;
      }
      size_t n = std::min(part.size(), pieces[piece].size() - filled);
      std::memcpy(pieces[piece].data() + filled, part.data(), n);
      filled += n;
      part = part.subspan(n);
    }
  }
}

}  // namespace

// Loading the write position, copying and storing it are separate steps, so threads that append to
// one ring must take turns. The reader may move on meanwhile, but that only adds room: an old read
// position costs at most a refusal.
EntryPlacement TryAppendTraceEntry(const LogRingView& ring, RingBounds bounds,
                                   std::initializer_list<std::span<const std::byte>> parts) {
  size_t length = 0;
  for (std::span<const std::byte> part : parts) length += part.size();
  // The test comes before the length is narrowed to int32_t. Such an entry cannot fit even an
  // empty ring, so signal stays false here, unlike in the planner's refusals.
  if (length > static_cast<size_t>(bounds.total)) return {false, {}};
  EntryPlacement placement =
      PlaceTraceEntry(bounds, ring.LoadWritePos(), ring.LoadReadPos(), static_cast<int32_t>(length));
  if (!placement.fits) return placement;
  CopyParts(ring, bounds, placement.copy, parts);
  ring.StoreWritePos(placement.copy.new_write);
  return placement;
}

bool AskRedoFlush(const LogRingView& ring) {
  std::atomic_ref<uint8_t> request(*reinterpret_cast<uint8_t*>(ring.base() + offsetof(LogRingHeader, redoRequest)));
  uint8_t none = 0;
  // The exchange succeeds only from 0, so a pending flush or seal is left as it is.
  return request.compare_exchange_strong(none, 1, std::memory_order_acq_rel);
}

bool AskRedoSeal(const LogRingView& ring) {
  std::atomic_ref<uint8_t> request(*reinterpret_cast<uint8_t*>(ring.base() + offsetof(LogRingHeader, redoRequest)));
  constexpr uint8_t kSeal = 2;
  uint8_t seen = request.load(std::memory_order_acquire);
  while (seen != kSeal) {
    // A failed exchange reloads seen, so the loop judges the new value: 0 or 1 is tried again, and
    // a seal raised by someone else ends it with false. The weak form may also fail without a
    // change, which the loop absorbs.
    if (request.compare_exchange_weak(seen, kSeal, std::memory_order_acq_rel)) return true;
  }
  return false;
}

namespace {

std::atomic_ref<uint8_t> RedoWritingByte(const LogRingView& ring) {
  return std::atomic_ref<uint8_t>(*reinterpret_cast<uint8_t*>(ring.base() + offsetof(LogRingHeader, redoWriting)));
}

}  // namespace

RedoWriting LoadRedoWriting(const LogRingView& ring) {
  return static_cast<RedoWriting>(RedoWritingByte(ring).load(std::memory_order_acquire));
}

void StoreRedoWriting(const LogRingView& ring, RedoWriting state) {
  RedoWritingByte(ring).store(static_cast<uint8_t>(state), std::memory_order_release);
}

bool MarkRedoRecordAbandoned(const LogRingView& ring) {
  auto copying = static_cast<uint8_t>(RedoWriting::kCopying);
  // Only the copying state is replaced; an idle or already abandoned byte stays and gives false.
  return RedoWritingByte(ring).compare_exchange_strong(copying, static_cast<uint8_t>(RedoWriting::kAbandoned),
                                                        std::memory_order_acq_rel);
}

}  // namespace trelun::formats
