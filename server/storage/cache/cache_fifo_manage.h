#pragma once
// CCacheFifoManage: the ring of variable-size pieces in the FIFO area of
// the block cache region, which holds the copies of blocks larger than a
// 16 KiB cache block. Pieces are carved one after another at the write
// position and reclaimed in the same order at the scan position; a piece
// that cannot go yet (pinned, changed, being loaded, kept by its file) is
// skipped and stays where it is, the chain running through it. Every
// offset read from the area is checked to lie inside it and every walk is
// bounded by the area's size, so damaged bytes end a walk, never leave
// the area. The caller holds the FIFO lock of the buffer cache around
// every call but InitFifo and ReInitFifo (start-up, alone).
#include <cstddef>
#include <cstdint>

#include "formats/fifo_area.h"

namespace trelun {

class CachedBlockDescriptor;
class ICachedFiles;
class IFlushPipeline;
struct SessionTransaction;

// AllocFifoPiece: no piece can be had now, but one may once others go.
inline constexpr int32_t kFifoNoRoomNow = -3;
// AllocFifoPiece: the request can never fit the area (or there is none).
inline constexpr int32_t kFifoNeverFits = -4;
// Room a request must leave in the area for the header and the fillers.
inline constexpr int64_t kFifoAreaSlack = 1024;

// The changed pieces a push found: requeued once the FIFO lock is let go
// (queueing pins the piece again and takes the flush half's locks).
struct FifoBlockList {
  static constexpr int32_t kCapacity = 64;
  int32_t count = 0;
  uint8_t file[kCapacity] = {};
  uint32_t block[kCapacity] = {};
};

// What a FIFO pin gives back.
struct FifoPin {
  formats::FifoPiece* piece = nullptr;
  uint8_t* load_state = nullptr;
  bool newly_assigned = false;
};

class CCacheFifoManage {
 public:
  CCacheFifoManage() = default;
  virtual ~CCacheFifoManage() = default;
  CCacheFifoManage(const CCacheFifoManage&) = delete;
  CCacheFifoManage& operator=(const CCacheFifoManage&) = delete;

  // Binds the area (null or size below a header: no area). An area that
  // already carries its tag and agrees with the size is kept as it is (a
  // restarted server); otherwise it is formatted empty.
  void InitFifo(std::byte* area, int64_t size, int64_t now_seconds);
  // Offers every valid piece left by the previous run to its file and
  // queues the changed ones: 0, 4, -2, 16 (as the LRU part's attach), 45
  // (a piece without its tag: the ring is damaged).
  [[nodiscard]] int32_t ReInitFifo(SessionTransaction* session, ICachedFiles* files);

  // Re-pins the piece the descriptor holds: 0 pinned, 1 not there, -1 no
  // descriptor.
  [[nodiscard]] int32_t CheckFifoBlock(CachedBlockDescriptor* descriptor, uint8_t file, uint32_t block,
                                       FifoPin* pin, bool load);
  // Pins the descriptor's piece or carves a new one of `size` image bytes:
  // 0, kFifoNoRoomNow, kFifoNeverFits.
  [[nodiscard]] int32_t AllocFifoPiece(ICachedFiles* files, CachedBlockDescriptor* descriptor, uint8_t file,
                                       uint32_t block, int32_t size, FifoPin* pin, bool load, int64_t now_seconds);
  // Lists the settled changed pieces that no flush entry names, for the
  // caller to queue again: 0, or 1 when the walk found the ring damaged.
  int32_t PushDirtyPieces(SessionTransaction* session, ICachedFiles* files, IFlushPipeline* flush,
                          FifoBlockList* out);

  // Lists the changed pieces from *resume (0: the scan position) on;
  // *resume is where a full list stopped, 0 once the walk is done.
  void ListChangedPieces(FifoBlockList* out, int64_t* resume);
  // One pin less; a piece released while pinned is freed by its last unpin.
  void Unpin(formats::FifoPiece* piece, uint8_t file, uint32_t block);
  // The piece stands for no block any more: freed now when unpinned and
  // no read is coming into it, else by its last unpin or the read's end.
  void Forget(formats::FifoPiece* piece, uint8_t file, uint32_t block);
  // A read into the piece was posted; until it ends the piece is never
  // reclaimed, whatever it stands for meanwhile.
  void StartRead(formats::FifoPiece* piece);
  // The read ended (`loaded`: it brought the block): marks the piece
  // loaded while it still holds the block; true when that freed a piece
  // released meanwhile.
  bool EndRead(formats::FifoPiece* piece, uint8_t file, uint32_t block, bool loaded);
  // The piece the holder names when it is one of this area's, else null.
  formats::FifoPiece* PieceOf(const void* holder) const;
  static uint8_t* ImageOf(formats::FifoPiece* piece) {
    return reinterpret_cast<uint8_t*>(piece) + formats::kFifoPieceHeadSize;
  }
  static bool Holds(const formats::FifoPiece* piece, uint8_t file, uint32_t block);

  // Steps, public for tests.
  formats::FifoPiece* AllocBlockFromFifo(uint8_t file, uint32_t block, int64_t s, bool load, int64_t now_seconds);
  bool FindFree(ICachedFiles* files, int64_t n);
  bool IsPieceReclaimable(formats::FifoPiece* piece, ICachedFiles* files);
  // True when a piece of s bytes can never be carved in this area (logged).
  bool NeverFits(int64_t s) const;
  // The same answer, unlogged: a piece of s bytes can be carved here once
  // room is made.
  bool CanEverHold(int64_t s) const { return header_ != nullptr && s <= size_ - kFifoAreaSlack && s <= size_ / 2; }
  // True when the pieces whose blocks `owner` (a transaction's stamp)
  // holds locked, and with `pins_stay` every pinned piece too, leave no
  // room for `size` image bytes: too few bytes in the whole area, or no run
  // between them long enough (a piece is carved whole, in one run). Those
  // stay while their owner waits, so its request can never be met.
  bool HeldBackBy(int64_t owner, int32_t size, bool pins_stay = false) const;

  bool has_area() const { return header_ != nullptr; }
  formats::FifoAreaHeader* header() const { return header_; }
  std::byte* area() const { return area_; }
  int64_t size() const { return size_; }
  int64_t rounds() const { return rounds_; }
  // Pieces carved since the area was bound.
  int64_t carved() const { return carved_; }
  formats::FifoPiece* PieceAt(int64_t offset) const;

 private:
  int64_t OffsetOf(const formats::FifoPiece* piece) const {
    return reinterpret_cast<const std::byte*>(piece) - area_;
  }
  void WriteFiller(int64_t at, int64_t next);
  void LinkLastTo(int64_t offset);
  void WrapWritePosition();
  // Bytes from the piece at S to its successor along the ring.
  int64_t StepBytes(int64_t s, int64_t next) const { return next > s ? next - s : size_ - s; }
  void PinPiece(formats::FifoPiece* piece, bool wrap_on_overflow);
  // Frees a piece that stands for no block, unpinned, with no read coming:
  // true when it did.
  bool FreeIfReleased(formats::FifoPiece* piece);
  int32_t FinishPin(CachedBlockDescriptor* descriptor, formats::FifoPiece* piece, uint8_t file, uint32_t block,
                    FifoPin* pin);
  bool FitsAfterReclaim(int64_t n) const;
  bool ReclaimNewest(formats::FifoPiece* piece, ICachedFiles* files);
  int32_t AttachPiece(SessionTransaction* session, ICachedFiles* files, formats::FifoPiece* piece, int64_t at);
  void CloseGapBefore(int64_t s);

  std::byte* area_ = nullptr;
  formats::FifoAreaHeader* header_ = nullptr;
  int64_t size_ = 0;
  int64_t rounds_ = 0;
  int64_t carved_ = 0;
};

}  // namespace trelun
