// The buffer cache's side of the FIFO area: the waiting allocation of
// pieces for blocks larger than a cache block, pins and releases under the
// FIFO lock, and the pushes of changed pieces to the flush half.
#include "core/common/internal_codes.h"
#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/row_block.h"
#include "server/storage/blocks/cached_block_descriptor.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/storage/cache/cache_room_wait.h"
#include "server/system/session_transaction.h"

namespace trelun {
namespace {

// Blocks that do not have the cache block size are kept as pieces of a shared FIFO area, and every
// use of that area here happens under the FIFO lock. A request that finds no room waits in a queue
// of its own, which releases and drops wake after letting go of the lock. Changed pieces are
// listed under the lock and sent to the files once it is dropped.
constexpr const char* kFifoAllocName = "CBufferCacheManage::AllocFifoBlock";
constexpr uint64_t kFifoPinsStayAfterMs = 50000;  // a lock wait's default bound

}  // namespace

// A null entry beside a set piece is how a FIFO pin differs from an LRU one.
void CBufferCacheManage::PinFromFifo(const FifoPin& fifo_pin, CachePin* pin) {
  pin->entry = nullptr;
  pin->piece = fifo_pin.piece;
  pin->load_state = fifo_pin.load_state;
  pin->slot = 0;
  pin->newly_assigned = fifo_pin.newly_assigned;
}

int32_t CBufferCacheManage::CheckFifoBlockCore(SessionTransaction* session, CachedBlockDescriptor* descriptor,
                                               uint8_t file_number, uint32_t block_number, CachePin* pin,
                                               bool load) {
  CSessionCriticalPtr guard(fifo_lock_, CoreOf(session));
  FifoPin fifo_pin;
  // A result of kOk without a piece counts as a miss too, so a caller that gets kOk has a piece to
  // use.
  if (fifo_.CheckFifoBlock(descriptor, file_number, block_number, &fifo_pin, load) != kOk ||
      fifo_pin.piece == nullptr) {
    return kPinDataBlockFailed;
  }
  PinFromFifo(fifo_pin, pin);
  // The piece was there before, so it is reported as not new whatever the FIFO side filled in.
  pin->newly_assigned = false;
  return kOk;
}

// Makes one attempt. kNoVictimNow means that room may still come and the request can be repeated;
// kPinDataBlockFailed ends it.
int32_t CBufferCacheManage::AllocFifoBlockCore(SessionTransaction* session, CachedBlockDescriptor* descriptor,
                                               uint8_t file_number, uint32_t block_number, int32_t size,
                                               CachePin* pin, bool load, bool read_ahead, bool pins_stay) {
  CSessionCriticalPtr guard(fifo_lock_, CoreOf(session));
  FifoPin fifo_pin;
  const int64_t rounds_before = fifo_.rounds();
  const int32_t rc =
      fifo_.AllocFifoPiece(settings_.files, descriptor, file_number, block_number, size, &fifo_pin, load, Now());
  // Adds just the rounds made by this call, and does so before the result is looked at, so failed
  // attempts count too: going from 41 to 43 adds 2.
  fifo_rounds_.fetch_add(fifo_.rounds() - rounds_before, std::memory_order_relaxed);
  // With no room, HeldBackBy decides from the session's own stamp whether to end the request here
  // instead of waiting. Read-ahead and calls without a session skip this test.
  if (rc == kFifoNoRoomNow && !read_ahead && session != nullptr &&
      fifo_.HeldBackBy(session->own_stamp.load(std::memory_order_acquire), size, pins_stay)) {
    Trace(kFifoAllocName, kLogLargeBlockCacheFullBlocksTransaction,
          file_number, static_cast<int32_t>(block_number), size);
    return kPinDataBlockFailed;
  }
  if (rc == kFifoNoRoomNow) return kNoVictimNow;
  if (rc != kOk) return kPinDataBlockFailed;
  if (!fifo_pin.newly_assigned) fifo_allocations_.fetch_add(1, std::memory_order_relaxed);
  PinFromFifo(fifo_pin, pin);
  return kOk;
}

int32_t CBufferCacheManage::AllocFifoBlock(SessionTransaction* session, CachedBlockDescriptor* descriptor,
                                           uint8_t file_number, uint32_t block_number, int32_t size, CachePin* pin,
                                           bool load) {
  pin->newly_assigned = false;
  const RoomWaitTexts texts{
      kFifoAllocName, 121012002,
      LocalText("分配数据块缓存很慢(%lld毫秒)，请增加FIFO内存，文件号：%d，块号：%d，大小：%d",
                "Allocate data block cache very low(%lld millisecond), please increase FIFO memory, file number: "
                "%d, block number: %d, size: %d"),
      121012001,
      LocalText("分配数据块缓存失败，文件号：%d，块号：%d，大小：%d",
                "Failed to allocate data block cache, file number: %d, block number: %d, size: %d")};
  // A pin lasts while its reader stands on a row; one that outlasts this
  // much waiting is taken to stay (the statement's own scan standing on the
  // row it copies is one), so a request they leave no run for ends.
  const uint64_t began_ns = clock().MonotonicNs();
  // Here freed_by_writes is set, where the LRU path sets honour_stop. The attempt measures the
  // waiting time anew on each call, so its answer to a lack of room can change from one try to the
  // next.
  return WaitForRoom(
      *this, session, kCacheFifoQueue, RoomWaitWay{.freed_by_writes = true}, texts, file_number, block_number, size,
      [&] {
        const uint64_t now_ns = clock().MonotonicNs();
        // The first test keeps the unsigned difference from wrapping. The bound is 50000 ms, or
        // 50,000,000,000 ns: at exactly 50 seconds pins still count as passing, and just beyond it
        // they count as staying.
        const bool pins_stay = now_ns > began_ns && now_ns - began_ns > kFifoPinsStayAfterMs * 1000000;
        return AllocFifoBlockCore(session, descriptor, file_number, block_number, size, pin, load, false, pins_stay);
      },
      [&] { PushDirtyFifoBlocks(session); });
}

int32_t CBufferCacheManage::PushDirtyFifoBlocks(SessionTransaction* session) {
  ICachedFiles* files = settings_.files;
  if (files == nullptr) return 0;
  FifoBlockList list;
  {
    CSessionCriticalPtr guard(fifo_lock_, CoreOf(session));
    (void)fifo_.PushDirtyPieces(session, files, flush_half(), &list);  // a damaged ring lists what it passed
  }
  // Runs outside the FIFO lock on a private list, so the files are not called with that lock held.
  for (int32_t i = 0; i < list.count; ++i) files->RequeueBlockFlush(session, list.file[i], list.block[i]);
  return list.count;
}

bool CBufferCacheManage::HasChangedPieces(SessionTransaction* session) {
  FifoBlockList list;
  int64_t resume = 0;
  CSessionCriticalPtr guard(fifo_lock_, CoreOf(session));
  fifo_.ListChangedPieces(&list, &resume);
  return list.count > 0;
}

// Collects changed pieces batch by batch and drops the FIFO lock between batches. The resume
// position is 0 at the start and again when the listing is through, which is why the loop tests it
// at the end.
int32_t CBufferCacheManage::QueueChangedPieces(SessionTransaction* session) {
  ICachedFiles* files = settings_.files;
  if (files == nullptr) return 0;
  int32_t queued = 0;
  int64_t resume = 0;
  do {
    // A fresh list for each batch, so entries of the one before are not queued or counted again.
    FifoBlockList list;
    {
      CSessionCriticalPtr guard(fifo_lock_, CoreOf(session));
      fifo_.ListChangedPieces(&list, &resume);
    }
    for (int32_t i = 0; i < list.count; ++i) files->RequeueBlockFlush(session, list.file[i], list.block[i]);
    queued += list.count;
  } while (resume != 0);
  return queued;
}

void CBufferCacheManage::ReleaseFifoPiece(SessionTransaction* session, void* piece, uint8_t file_number,
                                          uint32_t block_number) {
  {
    CSessionCriticalPtr guard(fifo_lock_, CoreOf(session));
    fifo_.Unpin(fifo_.PieceOf(piece), file_number, block_number);
  }
  // The wake comes after the lock is released, so a woken session does not run straight into it.
  if (settings_.queues != nullptr) settings_.queues->WakeQueue(kCacheFifoQueue, 0);
}

// FIFO pieces are checked under their lock; an LRU entry is read without one, so that answer may
// be out of date as soon as it is given, unless the caller holds a pin.
bool CBufferCacheManage::HolderHolds(const void* holder, uint8_t hold_kind, uint8_t file_number,
                                     uint32_t block_number) {
  if (hold_kind == kHoldFifoPiece) {
    CSessionCriticalPtr guard(fifo_lock_, nullptr);
    return CCacheFifoManage::Holds(fifo_.PieceOf(holder), file_number, block_number);
  }
  const auto* entry = static_cast<const CacheBlockEntry*>(holder);
  return InDirectory(entry) && entry->Holds(file_number, block_number);
}

void CBufferCacheManage::DropFifoBlock(SessionTransaction* session, CachedBlockDescriptor* descriptor, void* piece,
                                       uint8_t file_number, uint32_t block_number) {
  CSessionCriticalPtr guard(fifo_lock_, CoreOf(session));
  formats::FifoPiece* held = fifo_.PieceOf(piece);
  // The piece may have gone to another block by now; then there is nothing of this block left to
  // drop.
  if (!CCacheFifoManage::Holds(held, file_number, block_number)) return;
  const uint8_t* image = CCacheFifoManage::ImageOf(held);
  // The queued flush refers to the image by its offset, so it is cancelled before the piece is
  // forgotten and its room can be given to another block.
  if (image[offsetof(BlockHeader, FlushQueued)] != 0 && flush_half() != nullptr) {
    flush_half()->CancelBlockFlush(kCachedTableFileKind, file_number, block_number, OffsetOf(image));
  }
  void* current = nullptr;
  uint8_t current_hold = 0;
  descriptor->GetHolder(&current, &current_hold);
  // The descriptor is cleared only if it still names this piece; a newer holder bound in the
  // meantime is kept.
  if (current == piece) descriptor->SetHolder(nullptr, kHoldNothing, nullptr);
  fifo_.Forget(held, file_number, block_number);
  guard.Unlock();
  if (settings_.queues != nullptr) settings_.queues->WakeQueue(kCacheFifoQueue, 0);
}

}  // namespace trelun
