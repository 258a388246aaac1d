/*
 * Keeps block copies of varying size in one shared memory area used as a ring and reclaims them
 * from the oldest on. Pieces are chained by offsets from the area's start, 0 meaning no piece.
 * AllocFifoPiece carves at the write position; if that fails, FindFree moves the scan position
 * past pieces that can go, and the carving is tried once more. A descriptor names its piece by
 * address, so PieceOf and Holds check it before it is pinned again. No lock is taken here; the
 * cache manager's FIFO lock has to cover the calls. After a restart InitFifo keeps a sane area and
 * ReInitFifo binds its pieces again.
 */
#include "server/storage/cache/cache_fifo_manage.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>
#include <vector>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/row_block.h"
#include "server/storage/blocks/cached_block_descriptor.h"
#include "server/storage/cache/cache_seams.h"

namespace trelun {
namespace {

using formats::FifoAreaHeader;
using formats::FifoPiece;
using formats::kFifoHeaderSize;
using formats::kFifoPieceHeadSize;
using formats::kFifoSmallestGap;

constexpr const char* kAllocName = "CCacheFifoManage::AllocBlockFromFifo";
constexpr const char* kFindName = "CCacheFifoManage::FindFree";
constexpr const char* kReInitName = "CCacheFifoManage::ReInitFifo";
// Spare bytes between the write position and the scan position, so that a
// full ring never has them meet.
constexpr int64_t kGapSpare = 4;

bool HasPieceTag(const FifoPiece* piece) { return std::memcmp(piece->Tag, formats::kFifoPieceTag, 4) == 0; }

// The image begins right behind the piece's head. A filler has no image, so nothing read there may
// count while BlockNumber is 0.
const BlockHeader* BlockOf(const FifoPiece* piece) {
  return reinterpret_cast<const BlockHeader*>(reinterpret_cast<const uint8_t*>(piece) + kFifoPieceHeadSize);
}

// A relaxed atomic read: the single byte is whole, but it orders no other read of the image.
uint8_t ImageByte(const FifoPiece* piece, size_t offset) {
  auto* byte = const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(BlockOf(piece)) + offset);
  return std::atomic_ref<uint8_t>(*byte).load(std::memory_order_relaxed);
}

bool IsChanged(const FifoPiece* piece) {
  return ImageByte(piece, offsetof(BlockHeader, FlushQueued)) != 0 || ImageByte(piece, offsetof(BlockHeader, Dirty)) != 0;
}

// The release store pairs with the acquire load in LoadStateOf: whoever sees the loaded state also
// sees the bytes written before it.
void SetLoadState(FifoPiece* piece, uint8_t state) {
  std::atomic_ref<uint8_t>(piece->LoadState).store(state, std::memory_order_release);
}

uint8_t LoadStateOf(const FifoPiece* piece) {
  return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(piece->LoadState)).load(std::memory_order_acquire);
}

// Tag, DataSize and Next stay, so the chain can still be walked across a freed piece.
// ReadsInFlight stays too: a read still on its way keeps the space from being carved even though
// the piece is free.
void FreePiece(FifoPiece* piece) {
  piece->Pins = 0;
  piece->FileNumber = 0;
  piece->BlockNumber = 0;
  SetLoadState(piece, kCopyFree);
}

int32_t TagWord(const FifoPiece* piece) {
  int32_t word = 0;
  std::memcpy(&word, piece->Tag, 4);
  return word;
}

}  // namespace

// Takes over the area, or formats it when the header is not tagged and sane. After an early return
// header_ is null, which the other methods take as having no area.
void CCacheFifoManage::InitFifo(std::byte* area, int64_t size, int64_t /*now_seconds*/) {
  area_ = nullptr;
  header_ = nullptr;
  size_ = 0;
  // An area too small for one piece beside its header is no area.
  if (area == nullptr || size < kFifoHeaderSize + kFifoAreaSlack) return;
  area_ = area;
  size_ = size;
  header_ = reinterpret_cast<FifoAreaHeader*>(area);
  FifoAreaHeader& head = *header_;
  const bool tagged = std::memcmp(head.Tag, formats::kFifoAreaTag, 4) == 0;
  // A write position equal to the size is valid: the last piece then ends exactly at the area's
  // end. A scan position of 0 is accepted as well; the allocating methods read it as the first
  // piece.
  const bool sane = head.AreaSize == size && head.FirstPiece == kFifoHeaderSize && head.LastPiece >= 0 &&
                    head.LastPiece < size && head.ScanPosition >= 0 && head.ScanPosition < size &&
                    head.WritePosition >= kFifoHeaderSize && head.WritePosition <= size;
  if (tagged && sane) return;  // a restarted server keeps what the area holds
  // The area tag is cleared first and written last, so a formatting that breaks off halfway leaves
  // an untagged area, which the next start formats again.
  std::memset(head.Tag, 0, 4);
  head.AreaSize = size;
  head.FirstPiece = static_cast<uint16_t>(kFifoHeaderSize);
  head.WritePosition = kFifoHeaderSize;
  head.LastPiece = 0;
  head.ScanPosition = kFifoHeaderSize;
  head.SkipFlag = 0;
  head.Reserved7 = 0;
  std::memset(area + kFifoHeaderSize, 0, kFifoPieceHeadSize);  // no stale tag at the first piece
  std::memcpy(head.Tag, formats::kFifoAreaTag, 4);
}

// Checks the place, not the content: the head must lie inside the area on a multiple of 4. Offset
// 0 gives null, which is how a LastPiece of 0 comes to mean that there is no predecessor.
FifoPiece* CCacheFifoManage::PieceAt(int64_t offset) const {
  if (header_ == nullptr || offset < kFifoHeaderSize || offset > size_ - kFifoPieceHeadSize || offset % 4 != 0) {
    return nullptr;
  }
  return reinterpret_cast<FifoPiece*>(area_ + offset);
}

// Turns an address kept by a descriptor back into a piece. The address may be stale, so the tag
// must be there and DataSize must end inside the area. A piece that passes may still hold another
// block by now; Holds settles that.
FifoPiece* CCacheFifoManage::PieceOf(const void* holder) const {
  if (header_ == nullptr || holder == nullptr) return nullptr;
  const auto* at = static_cast<const std::byte*>(holder);
  if (at < area_ || at >= area_ + size_) return nullptr;
  FifoPiece* piece = PieceAt(at - area_);
  if (piece == nullptr || !HasPieceTag(piece)) return nullptr;
  if (static_cast<int64_t>(piece->DataSize) > size_ - (at - area_) - kFifoPieceHeadSize) return nullptr;
  return piece;
}

// Block number 0 matches nothing, since it marks fillers and forgotten pieces.
bool CCacheFifoManage::Holds(const FifoPiece* piece, uint8_t file, uint32_t block) {
  return piece != nullptr && block != 0 && piece->FileNumber == file && piece->BlockNumber == block &&
         LoadStateOf(piece) != kCopyFree;
}

// A filler covers bytes no block uses, so that the chain leads on across them. Its DataSize is 0;
// how far it reaches follows from Next alone. The zeroed head also leaves its load state at 0, the
// value of kCopyLoading.
void CCacheFifoManage::WriteFiller(int64_t at, int64_t next) {
  FifoPiece* filler = PieceAt(at);
  if (filler == nullptr) return;
  std::memset(filler, 0, sizeof(FifoPiece));
  filler->Next = next;
  std::memcpy(filler->Tag, formats::kFifoPieceTag, 4);
}

// A freshly carved piece has Next 0 until the next one is linked behind it; FindFree recognises
// the newest piece by that.
void CCacheFifoManage::LinkLastTo(int64_t offset) {
  if (FifoPiece* last = PieceAt(header_->LastPiece)) last->Next = offset;
  header_->LastPiece = offset;
}

void CCacheFifoManage::WrapWritePosition() {
  header_->WritePosition = header_->FirstPiece;
  ++rounds_;
}

// Takes the piece size with its head, not the block size, and logs the reason when it refuses.
// Anything above half the area is refused for good: in an area of 1000000 bytes a piece of 500000
// may be tried, one of 500004 may not.
bool CCacheFifoManage::NeverFits(int64_t s) const {
  if (header_ == nullptr) {
    Trace(kAllocName, kLogCacheTooSmallAllocate, static_cast<long long>(0), static_cast<int32_t>(s));
    return true;
  }
  if (s > size_ - kFifoAreaSlack) {
    Trace(kAllocName, kLogCacheTooSmallAllocate, static_cast<long long>(size_), static_cast<int32_t>(s));
    return true;
  }
  if (s > size_ / 2) {
    Trace(kFindName, kLogCacheTooSmallDifficultFindFree, static_cast<long long>(size_), static_cast<int32_t>(s));
    return true;
  }
  return false;
}

// Tells whether a block of `size` bytes would find no room even if everything but the staying
// pieces were reclaimed. Staying are the blocks locked by `owner` and, with pins_stay, the pinned
// ones. An owner of 0 stands for no transaction. A damaged chain gives false, as nothing can be
// proved from it.
bool CCacheFifoManage::HeldBackBy(int64_t owner, int32_t size, bool pins_stay) const {
  if (header_ == nullptr || (owner == 0 && !pins_stay)) return false;
  std::vector<std::pair<int64_t, int64_t>> staying;  // [begin, end) in the area; a rare, slow path
  int64_t held = 0;
  int64_t walked = 0;
  // One round of the ring from the oldest piece: each piece once.
  const int64_t start = header_->ScanPosition != 0 ? header_->ScanPosition : header_->FirstPiece;
  for (int64_t at = start; at != 0 && walked < size_;) {
    const FifoPiece* piece = PieceAt(at);
    if (piece == nullptr || !HasPieceTag(piece)) return false;
    bool stays = pins_stay && piece->Pins != 0;
    if (!stays && owner != 0 && piece->BlockNumber != 0 &&
        ImageByte(piece, offsetof(BlockHeader, BlockLockMode)) != 0) {
      int64_t holder = 0;
      std::memcpy(&holder, reinterpret_cast<const uint8_t*>(BlockOf(piece)) + offsetof(BlockHeader, BlockLockOwner),
                  sizeof holder);
      stays = holder == owner;
    }
    if (stays) {
      const int64_t bytes = kFifoPieceHeadSize + piece->DataSize;
      held += bytes;
      staying.emplace_back(at, at + bytes);
    }
    walked += StepBytes(at, piece->Next);
    at = piece->Next;
  }
  // Enough bytes in total are not enough: the piece needs one unbroken run. With need 3000, a
  // staying piece that leaves 2900 bytes before it and 2500 behind it holds the request back,
  // though 5400 bytes are free.
  const int64_t need = formats::FifoPieceSize(size);
  if (held + need > size_ - kFifoAreaSlack) return true;
  if (staying.empty()) return false;
  // A run that ends at a staying piece must keep the spare the ring keeps
  // between its write position and its scan position; the run to the
  // area's end needs the piece alone.
  std::sort(staying.begin(), staying.end());
  int64_t free_from = header_->FirstPiece;
  for (const auto& [begin, end] : staying) {
    if (begin - free_from >= need + kGapSpare) return false;
    // The maximum keeps free_from from moving backwards should one range end inside an earlier
    // one.
    free_from = std::max(free_from, end);
  }
  return size_ - free_from < need;
}

// Carves at the write position without reclaiming anything; null means no room as things stand.
// While SkipFlag is set the write position names a kept piece instead of free space, so carving
// there would overwrite it.
FifoPiece* CCacheFifoManage::AllocBlockFromFifo(uint8_t file, uint32_t block, int64_t s, bool load,
                                                int64_t now_seconds) {
  if (header_ == nullptr || header_->SkipFlag != 0 || s < kFifoPieceHeadSize) return nullptr;
  FifoAreaHeader& head = *header_;
  const int64_t first = head.FirstPiece;
  if (head.ScanPosition == 0) head.ScanPosition = first;
  const int64_t scan = head.ScanPosition;
  // With the write position behind the scan position, the free space is the gap between them. From
  // 6000 to 10000, a piece of 3996 fits and one of 4000 is refused, because 4 bytes must stay
  // between the two.
  if (head.WritePosition < scan) {
    if (scan - head.WritePosition < s + kGapSpare) return nullptr;
  } else if (size_ - head.WritePosition < s) {
    if (s > size_ - kFifoAreaSlack) return nullptr;
    if (scan - first < s + kGapSpare) return nullptr;
    if (size_ - head.WritePosition >= kFifoSmallestGap) {
      // The filler's Next of 0 is provisional: LinkLastTo below points it at the piece carved at
      // the front.
      WriteFiller(head.WritePosition, 0);
      LinkLastTo(head.WritePosition);
    }
    WrapWritePosition();
  }
  const int64_t at = head.WritePosition;
  FifoPiece* piece = PieceAt(at);
  if (piece == nullptr) return nullptr;
  std::memset(piece, 0, sizeof(FifoPiece));
  piece->DataSize = static_cast<uint32_t>(s - kFifoPieceHeadSize);
  piece->FileNumber = file;
  piece->BlockNumber = block;
  // The piece is born pinned for its caller, who gives the pin back through Unpin.
  piece->Pins = 1;
  piece->AccessCount = 1;
  piece->LoadTime = static_cast<uint32_t>(now_seconds);
  SetLoadState(piece, load ? kCopyLoading : kCopyLoaded);
  std::memcpy(piece->Tag, formats::kFifoPieceTag, 4);
  head.WritePosition = at + s;
  // A tail too short for a filler is given up at once. With the scan position still at the first
  // piece the wrap has to wait: both positions would be equal, which reads as an empty ring, and
  // the next carving would overwrite the oldest piece.
  if (size_ - head.WritePosition < kFifoSmallestGap && scan != first) WrapWritePosition();
  LinkLastTo(at);
  ++carved_;
  return piece;
}

// The order of the tests matters. Reads in flight come first, as even a freed piece may still
// receive bytes. Block number 0 is tested before the loading state, because a filler's zeroed head
// looks like a copy being loaded and would otherwise stay for good.
bool CCacheFifoManage::IsPieceReclaimable(FifoPiece* piece, ICachedFiles* files) {
  if (piece->ReadsInFlight != 0) return false;  // its bytes are still coming, whoever owns it now
  if (LoadStateOf(piece) == kCopyFree) return true;
  if (piece->Pins != 0) return false;
  if (piece->BlockNumber == 0) return true;  // a filler, or released by its owner
  if (LoadStateOf(piece) == kCopyLoading) return false;
  if (piece->WrapFlag == 0) {
    if (piece->AccessCount >= formats::kFifoBusyAccessCount) {
      piece->AccessCount = 0;  // a busy piece gets one more round
      return false;
    }
    if (files == nullptr) return false;
    // The owning file has the last word. Once it agrees the piece is freed at once, so that Holds
    // no longer accepts it for the old block.
    if (files->ReleaseCachedPiece(piece->FileNumber, piece->BlockNumber, piece, piece->Pins) != kOk) return false;
    FreePiece(piece);
    return true;
  }
  // WrapFlag records that the access count ran over to 0, so a low count does not mean an idle
  // piece here. An unchanged and unlocked piece loses the flag in this round and can be reclaimed
  // in a later one; a changed or locked one keeps it.
  if (ImageByte(piece, offsetof(BlockHeader, Dirty)) != 1 && ImageByte(piece, offsetof(BlockHeader, FlushQueued)) != 1 &&
      ImageByte(piece, offsetof(BlockHeader, BlockLockMode)) == 0) {
    piece->WrapFlag = 0;
    piece->AccessCount = 0;
  }
  return false;
}

// Has to mirror the tests of AllocBlockFromFifo: AllocFifoPiece carves right after a true answer
// and does not search a second time.
bool CCacheFifoManage::FitsAfterReclaim(int64_t n) const {
  const int64_t w = header_->WritePosition;
  const int64_t s = header_->ScanPosition;
  if (w >= s) return size_ - w >= n || s - header_->FirstPiece >= n + kGapSpare;
  return s - w >= n + kGapSpare;
}

// The scan passes a piece it cannot reclaim: the gap behind the write
// position is closed by fillers so that the chain stays whole.
void CCacheFifoManage::CloseGapBefore(int64_t s) {
  FifoAreaHeader& head = *header_;
  const int64_t first = head.FirstPiece;
  // In a run of kept pieces the write position names the piece passed last and LastPiece the one
  // before it. No bytes move; the two offsets just step along until a piece can be reclaimed.
  if (head.SkipFlag != 0) {
    if (s != head.WritePosition) {
      head.LastPiece = head.WritePosition;
      head.WritePosition = s;
    }
    return;
  }
  // The free space goes round the area's end here, so it is closed in two parts: first the tail,
  // by a filler leading to the first piece, then the front up to s.
  if (head.WritePosition >= s) {
    if (size_ - head.WritePosition >= kFifoSmallestGap) {
      WriteFiller(head.WritePosition, first);
      LinkLastTo(head.WritePosition);
    }
    head.WritePosition = first;
  }
  if (s - head.WritePosition >= kFifoSmallestGap) {
    WriteFiller(head.WritePosition, s);
    LinkLastTo(head.WritePosition);
    head.WritePosition = s;
  } else if (s != head.WritePosition) {
    // The gap is too small for a filler's head, so the previous piece links straight across it.
    if (FifoPiece* last = PieceAt(head.LastPiece)) last->Next = s;
    head.WritePosition = s;
  }
}

// The scan met the newest piece without having skipped any: every other
// piece is gone. When it can go too, the ring starts over empty at the
// first piece. Kept instead, a large newest piece in the middle of the
// area would leave too little on either side of it for the next large
// request, and with nothing else carved meanwhile it would never move.
bool CCacheFifoManage::ReclaimNewest(FifoPiece* piece, ICachedFiles* files) {
  FifoAreaHeader& head = *header_;
  // With SkipFlag set, kept pieces still lie in the ring and an empty restart would write over
  // them, so the newest piece has to stay.
  if (head.SkipFlag != 0 || !IsPieceReclaimable(piece, files)) return false;
  std::memset(area_ + head.FirstPiece, 0, kFifoPieceHeadSize);  // no stale chain from the first piece on
  head.LastPiece = 0;
  head.ScanPosition = head.FirstPiece;
  WrapWritePosition();
  return true;
}

// Walks from the oldest piece until n bytes lie free in one run. True means that a carving can
// follow at once; false may leave SkipFlag set, and the next call then goes on from where this one
// stopped.
bool CCacheFifoManage::FindFree(ICachedFiles* files, int64_t n) {
  if (header_ == nullptr) return false;
  // NeverFits refuses everything above half the area, so the result is false here; the call is
  // made for its log entry.
  if (n > size_ / 2) return !NeverFits(n);
  FifoAreaHeader& head = *header_;
  if (head.ScanPosition == 0) head.ScanPosition = head.FirstPiece;
  int64_t walked = 0;
  for (;;) {
    const int64_t s = head.ScanPosition;
    FifoPiece* piece = PieceAt(s);
    if (piece == nullptr || !HasPieceTag(piece)) {
      Trace(kFindName, kLogIncorrectCacheDataIdSystemException, piece != nullptr ? TagWord(piece) : 0);
      return false;
    }
    // The steps of one round cannot add up to more than the area, so a larger sum means the chain
    // runs in a circle or the whole ring has been tried.
    if (walked > size_) return false;
    const int64_t next = piece->Next;
    walked += StepBytes(s, next);
    if (next != 0 && PieceAt(next) == nullptr) return false;  // a link out of the area ends the search
    if (next != 0 && IsPieceReclaimable(piece, files)) {
      if (head.SkipFlag == 0) {
        head.ScanPosition = next;
      } else {
        // The reclaimed piece's space becomes the new writing gap.
        LinkLastTo(head.WritePosition);
        head.WritePosition = s;
        head.ScanPosition = next;
        head.SkipFlag = 0;
      }
      if (FitsAfterReclaim(n)) return true;
      continue;
    }
    // Next 0 marks the newest piece, with nothing behind it to scan.
    if (next == 0) return ReclaimNewest(piece, files) && FitsAfterReclaim(n);
    CloseGapBefore(s);
    head.ScanPosition = next;
    head.SkipFlag = 1;
  }
}

// The run-over is noted on request: re-pins through CheckFifoBlock ask for it, those through
// AllocFifoPiece do not.
void CCacheFifoManage::PinPiece(FifoPiece* piece, bool wrap_on_overflow) {
  ++piece->Pins;
  ++piece->AccessCount;
  if (wrap_on_overflow && piece->AccessCount == 0) piece->WrapFlag = 1;
}

// Completes a pin already counted. A descriptor that has a data address is left alone; otherwise a
// loaded image must name the expected block before it is bound. A mismatch unbinds the descriptor,
// frees the piece and returns 1, with the pin emptied. A copy still loading is not compared, since
// its bytes are not there yet.
int32_t CCacheFifoManage::FinishPin(CachedBlockDescriptor* descriptor, FifoPiece* piece, uint8_t file,
                                    uint32_t block, FifoPin* pin) {
  pin->piece = piece;
  pin->load_state = &piece->LoadState;
  if (descriptor == nullptr || descriptor->DataAddress() != nullptr) return kOk;
  const BlockHeader* image = BlockOf(piece);
  if (LoadStateOf(piece) == kCopyLoaded && (image->FileNumber != file || image->BlockNumber != block)) {
    descriptor->SetHolder(nullptr, kHoldNothing, nullptr);
    FreePiece(piece);
    pin->piece = nullptr;
    pin->load_state = nullptr;
    return 1;
  }
  descriptor->SetHolder(piece, kHoldFifoPiece, ImageOf(piece));
  return kOk;
}

// Pins what the descriptor already holds and carves nothing: 0 when pinned, 1 when there is no
// usable copy, -1 without a descriptor.
int32_t CCacheFifoManage::CheckFifoBlock(CachedBlockDescriptor* descriptor, uint8_t file, uint32_t block,
                                         FifoPin* pin, bool load) {
  if (descriptor == nullptr) return -1;
  void* bound = nullptr;
  uint8_t hold = 0;
  descriptor->GetHolder(&bound, &hold);
  FifoPiece* piece = hold == kHoldFifoPiece ? PieceOf(bound) : nullptr;
  if (piece == nullptr || !Holds(piece, file, block)) return 1;
  PinPiece(piece, true);
  if (!load) SetLoadState(piece, kCopyLoaded);
  return FinishPin(descriptor, piece, file, block, pin);
}

// Re-pins the descriptor's copy if it still stands, else carves a new one. The two failures must
// stay apart: kFifoNoRoomNow can pass once pieces are released, while kFifoNeverFits makes waiting
// pointless.
int32_t CCacheFifoManage::AllocFifoPiece(ICachedFiles* files, CachedBlockDescriptor* descriptor, uint8_t file,
                                         uint32_t block, int32_t size, FifoPin* pin, bool load,
                                         int64_t now_seconds) {
  pin->newly_assigned = false;
  pin->piece = nullptr;
  pin->load_state = nullptr;
  if (descriptor != nullptr) {
    void* bound = nullptr;
    uint8_t hold = 0;
    descriptor->GetHolder(&bound, &hold);
    FifoPiece* piece = hold == kHoldFifoPiece ? PieceOf(bound) : nullptr;
    if (piece != nullptr && Holds(piece, file, block)) {
      PinPiece(piece, false);
      if (!load) SetLoadState(piece, kCopyLoaded);
      if (FinishPin(descriptor, piece, file, block, pin) == kOk) return kOk;
    }
  }
  const int64_t s = formats::FifoPieceSize(size);
  if (size <= 0 || NeverFits(s)) return kFifoNeverFits;
  FifoPiece* piece = AllocBlockFromFifo(file, block, s, load, now_seconds);
  // Carving is tried before the search, so no cached copy is given up while there is free space.
  if (piece == nullptr && FindFree(files, s)) piece = AllocBlockFromFifo(file, block, s, load, now_seconds);
  if (piece == nullptr) return kFifoNoRoomNow;
  if (descriptor != nullptr) descriptor->SetHolder(piece, kHoldFifoPiece, ImageOf(piece));
  pin->piece = piece;
  pin->load_state = &piece->LoadState;
  pin->newly_assigned = true;
  return kOk;
}

// A late or doubled release that does not match the piece is ignored. Block number 0 is let
// through: the block was forgotten while pinned, and this may be the last pin that keeps the
// space.
void CCacheFifoManage::Unpin(FifoPiece* piece, uint8_t file, uint32_t block) {
  if (piece == nullptr || piece->FileNumber != file || piece->Pins == 0) return;
  if (piece->BlockNumber != 0 && piece->BlockNumber != block) return;
  --piece->Pins;
  FreeIfReleased(piece);
}

// FileNumber is kept while pins or reads remain, because Unpin and EndRead still match by it.
void CCacheFifoManage::Forget(FifoPiece* piece, uint8_t file, uint32_t block) {
  if (!Holds(piece, file, block)) return;
  piece->BlockNumber = 0;
  FreeIfReleased(piece);
}

bool CCacheFifoManage::FreeIfReleased(FifoPiece* piece) {
  // A file number of 0 means already free, or a filler; it gives false so that true reports just
  // the call that freed the piece.
  if (piece->BlockNumber != 0 || piece->Pins != 0 || piece->ReadsInFlight != 0 || piece->FileNumber == 0) {
    return false;
  }
  FreePiece(piece);
  return true;
}

void CCacheFifoManage::StartRead(FifoPiece* piece) {
  // The counter stops at its maximum instead of running over to 0, which would make the piece look
  // free of reads.
  if (piece != nullptr && piece->ReadsInFlight != UINT8_MAX) ++piece->ReadsInFlight;
}

bool CCacheFifoManage::EndRead(FifoPiece* piece, uint8_t file, uint32_t block, bool loaded) {
  if (piece == nullptr) return false;
  // If the block was forgotten or the piece changed hands during the read, the late bytes must not
  // mark it loaded.
  if (loaded && Holds(piece, file, block)) SetLoadState(piece, kCopyLoaded);
  if (piece->ReadsInFlight != 0) --piece->ReadsInFlight;
  return piece->FileNumber == file && FreeIfReleased(piece);
}

// Lists changed pieces that are at rest, from the oldest on; queueing them is left to the caller.
// Pinned, busy or more strongly locked pieces are passed over, as are blocks a flush already has
// pending. A broken link ends the walk with what was found, a circular chain returns 1.
int32_t CCacheFifoManage::PushDirtyPieces(SessionTransaction* /*session*/, ICachedFiles* files, IFlushPipeline* flush,
                                          FifoBlockList* out) {
  out->count = 0;
  if (header_ == nullptr) return kOk;
  if (header_->ScanPosition == 0) header_->ScanPosition = header_->FirstPiece;
  int64_t walked = 0;
  for (int64_t at = header_->ScanPosition; at != 0 && out->count < FifoBlockList::kCapacity;) {
    FifoPiece* piece = PieceAt(at);
    if (piece == nullptr || !HasPieceTag(piece)) return kOk;
    walked += StepBytes(at, piece->Next);
    if (walked > size_) return 1;
    const uint8_t lock_mode = ImageByte(piece, offsetof(BlockHeader, BlockLockMode));
    if (LoadStateOf(piece) == kCopyLoaded && piece->Pins == 0 && piece->FileNumber != 0 && piece->BlockNumber != 0 &&
        piece->AccessCount < formats::kFifoBusyAccessCount && piece->WrapFlag == 0 && lock_mode <= 1 &&
        IsChanged(piece)) {
      uint8_t kind = 0;
      if (files != nullptr && files->Standing(piece->FileNumber, &kind) == CachedFileStanding::kOpen &&
          (kind == kCachedTableFileKind || kind == kCachedIndexFileKind) &&
          (flush == nullptr || !flush->IsBlockFlushPending(kind, piece->FileNumber, piece->BlockNumber))) {
        out->file[out->count] = piece->FileNumber;
        out->block[out->count] = piece->BlockNumber;
        ++out->count;
      }
    }
    at = piece->Next;
  }
  return kOk;
}

// Lists changed pieces in portions, pinned ones included. A call that fills the list leaves in
// `resume` the offset to go on from, and 0 means done. The last portion may be empty, because the
// walk stops at the next piece whether or not it is changed.
void CCacheFifoManage::ListChangedPieces(FifoBlockList* out, int64_t* resume) {
  out->count = 0;
  const int64_t from = *resume;
  *resume = 0;
  if (header_ == nullptr) return;
  int64_t walked = 0;
  for (int64_t at = from != 0 ? from : header_->ScanPosition; at != 0;) {
    FifoPiece* piece = PieceAt(at);
    if (piece == nullptr || !HasPieceTag(piece)) return;
    walked += StepBytes(at, piece->Next);
    if (walked > size_) return;
    if (out->count == FifoBlockList::kCapacity) {
      *resume = at;
      return;
    }
    if (LoadStateOf(piece) == kCopyLoaded && piece->FileNumber != 0 && piece->BlockNumber != 0 && IsChanged(piece)) {
      out->file[out->count] = piece->FileNumber;
      out->block[out->count] = piece->BlockNumber;
      ++out->count;
    }
    at = piece->Next;
  }
}

int32_t CCacheFifoManage::ReInitFifo(SessionTransaction* session, ICachedFiles* files) {
  if (header_ == nullptr) return kNullArgument;
  FifoAreaHeader& head = *header_;
  if (head.ScanPosition == 0) head.ScanPosition = head.FirstPiece;
  FifoPiece* piece = PieceAt(head.ScanPosition);
  // A zero tag is what InitFifo and ReclaimNewest leave at the first piece of an empty ring; any
  // other wrong tag is reported below as damage.
  if (piece == nullptr || TagWord(piece) == 0) return kOk;  // an empty area
  int64_t walked = 0;
  for (int64_t at = head.ScanPosition; at != 0;) {
    piece = PieceAt(at);
    if (piece == nullptr || !HasPieceTag(piece) || walked > size_) {
      Trace(kReInitName, kLogIncorrectCacheDataIdSystemExceptionInCacheFifoManage,
            piece != nullptr ? TagWord(piece) : 0);
      return kCacheDataIdIncorrect;
    }
    walked += StepBytes(at, piece->Next);
    if (int32_t rc = AttachPiece(session, files, piece, at); rc != kOk) return rc;
    at = piece->Next;
  }
  return kOk;
}

int32_t CCacheFifoManage::AttachPiece(SessionTransaction* session, ICachedFiles* files, FifoPiece* piece,
                                      int64_t at) {
  // Nobody of the previous run holds a pin or waits for a read any more;
  // a piece it was reading never got its bytes.
  piece->Pins = 0;
  piece->ReadsInFlight = 0;
  if (LoadStateOf(piece) == kCopyLoading) FreePiece(piece);
  if (LoadStateOf(piece) == kCopyFree || piece->FileNumber == 0 || piece->BlockNumber == 0) return kOk;
  const BlockHeader* image = BlockOf(piece);
  const int64_t data = piece->DataSize;
  // The size tests come first because the later ones read the header out of the image. The block
  // may be up to 4 bytes shorter than the data: with 8196 data bytes, block sizes 8192 to 8196
  // pass and 8191 does not.
  if (data > size_ - at - kFifoPieceHeadSize || data < static_cast<int64_t>(sizeof(BlockHeader)) ||
      std::memcmp(image->Tag, "QKDB", 4) != 0 || image->FileNumber != piece->FileNumber ||
      image->BlockNumber != piece->BlockNumber || image->BlockSize > data || image->BlockSize < data - kGapSpare) {
    FreePiece(piece);
    return kOk;
  }
  if (files == nullptr) return kOk;
  uint8_t kind = 0;
  switch (files->Standing(piece->FileNumber, &kind)) {
    case CachedFileStanding::kNoEntry:
      return kNullArgument;
    case CachedFileStanding::kDropping:
      return -2;
    case CachedFileStanding::kNoObject:
      return kInstanceNotInitialized;
    case CachedFileStanding::kOpen:
      break;
  }
  // Pieces of other file kinds stay in the ring without being bound to a descriptor.
  if (kind != kCachedTableFileKind) return kOk;
  CachedBlockDescriptor* descriptor = nullptr;
  const int32_t rc = files->AttachCachePiece(piece->FileNumber, piece->BlockNumber, piece, ImageOf(piece), &descriptor);
  if (!IsChanged(piece)) return kOk;
  if (rc == kAttachedBefore && descriptor != nullptr) {
    // Two copies of one block: the one with unsaved changes wins.
    void* bound = nullptr;
    uint8_t hold = 0;
    descriptor->GetHolder(&bound, &hold);
    FifoPiece* other = hold == kHoldFifoPiece ? PieceOf(bound) : nullptr;
    // If both copies are changed, the one bound first stays. A holder that is not a FIFO piece is
    // left in place too.
    if (other == nullptr || other == piece || IsChanged(other)) return kOk;
    FreePiece(other);
    descriptor->SetHolder(piece, kHoldFifoPiece, ImageOf(piece));
  } else if (rc != kAttachedNow) {
    return kOk;
  }
  // The change outlived the previous run in the region, so its write is queued anew.
  files->QueueBlockFlush(session, piece->FileNumber, piece->BlockNumber, image->ChangeStamp);
  return kOk;
}

}  // namespace trelun
