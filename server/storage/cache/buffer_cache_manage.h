#pragma once
// CBufferCacheManage: the server's side of the block cache region that the
// persistence service creates. It maps the region, builds a directory entry
// per 16 KiB block, keeps the blocks on a hot, a cold and a trunk list, pins
// copies for the cached files' block descriptors, finds victims on the cold
// list, waits in lock queue 265 while none can be had, takes blocks out of
// the lists for file heads and load slots, and hands copies over between
// descriptors. It releases pins through the block-release interface of
// CacheBlockRef. Blocks of other sizes than 16 KiB are copies in the FIFO
// area of the region (CCacheFifoManage), allocated and pinned under the
// FIFO lock, which is never held together with the LRU locks.
//
// Lock order: allocation lock, directory lock, list lock. A line lock (one
// of 256, by the low 8 bits of the block number) is taken with the
// allocation lock held but never together with the list lock; the list lock
// is only tried when entries are promoted.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/locks/lock_pair.h"
#include "formats/cache_region_view.h"
#include "platform/shared_memory.h"
#include "server/storage/cache/cache_block_entry.h"
#include "server/storage/cache/cache_fifo_manage.h"
#include "server/storage/cache/cache_io_manage.h"
#include "server/storage/cache/cache_seams.h"
#include "server/system/cache_block_ref.h"
#include "server/system/session_transaction.h"
#include "server/system/timestamps/transaction_clock.h"

namespace trelun {

class CLockQueueManage;
class ISessionHooks;
class CachedBlockDescriptor;

struct BufferCacheSettings {
  std::string region_name = formats::kCacheRegionName;
  TransactionClock* clock = nullptr;        // null: the system clock
  CLockQueueManage* queues = nullptr;       // lock queues 265 and 267
  ISessionHooks* sessions = nullptr;        // FindSession and session checks
  ICachedFiles* files = nullptr;
  // A stand-in for the flush half (tests of the cache alone). Without one,
  // Init starts the I/O manager's own flush half with flush_settings (its
  // region is the one Init maps) and Close flushes everything and stops
  // it.
  IFlushPipeline* flush = nullptr;
  CacheFlushSettings flush_settings;
  const std::atomic<bool>* stop = nullptr;  // the server's stop flag
  uint32_t load_state_wait_ms = 300000;     // Init's wait for the region to be loaded
};

// What a pin gives back.
struct CachePin {
  CacheBlockEntry* entry = nullptr;   // an LRU copy
  formats::FifoPiece* piece = nullptr;  // or a FIFO piece (entry null)
  uint8_t* load_state = nullptr;
  uint8_t slot = 0;
  bool newly_assigned = false;
};

class CBufferCacheManage final : public CacheBlockRelease {
 public:
  explicit CBufferCacheManage(const BufferCacheSettings& settings);
  ~CBufferCacheManage() override;
  CBufferCacheManage(const CBufferCacheManage&) = delete;
  CBufferCacheManage& operator=(const CBufferCacheManage&) = delete;

  // Maps the region, builds the directory and starts the flush half: 0,
  // 9000, 9001, 9033, or the flush half's failure (23, 9003).
  [[nodiscard]] int32_t Init();
  // Builds the directory over a region already mapped and loaded (Init's
  // last step): 0, 9001, 3.
  [[nodiscard]] int32_t AttachView(const formats::CacheRegionView& view);
  // Binds the copies found in the region (LRU blocks, then FIFO pieces) to
  // their files' descriptors once the catalogue has opened every cached
  // file: 0, 4, -2, 16, or 45 when the FIFO ring is damaged.
  [[nodiscard]] int32_t AttachCacheBlocks(SessionTransaction* session);
  // Flushes everything and stops the flush half (both bounded; what they
  // waited for is logged), then lets go of the region.
  void Close();

  // Pins the block's copy, assigning a cache block (a FIFO piece for other
  // sizes than 16 KiB) when it has none: 0, 46, or the lock queue's
  // failure. With `load`, a new copy starts
  // in load state 0; else it is marked loaded at once.
  [[nodiscard]] int32_t AllocCacheBlock(SessionTransaction* session, CachedBlockDescriptor* descriptor,
                                        uint8_t file_number, CacheBlockKind kind, uint32_t block_number,
                                        int32_t size, CachePin* pin, bool load, bool touch);
  // Re-pins the copy the descriptor holds: 0, -1, 46, 361, 362.
  [[nodiscard]] int32_t CheckCacheBlockCore(SessionTransaction* session, CachedBlockDescriptor* descriptor,
                                            uint8_t file_number, uint32_t block_number, CachePin* pin, bool touch);
  // One allocation attempt: 0, kNoVictimNow, 362.
  [[nodiscard]] int32_t AllocCacheBlockCore(SessionTransaction* session, CachedBlockDescriptor* descriptor,
                                            uint8_t file_number, CacheBlockKind kind, uint32_t block_number,
                                            CachePin* pin, bool load);
  void ReleaseCacheBlock(SessionTransaction* session, CacheBlockEntry* entry, uint8_t hold_kind, uint8_t slot,
                         uint8_t file_number, uint32_t block_number);
  // Releases an LRU entry or a FIFO piece, as the hold kind says.
  void ReleaseHeld(SessionTransaction* session, void* held, uint8_t hold_kind, uint8_t slot, uint8_t file_number,
                   uint32_t block_number);

  // The FIFO area. AllocFifoBlock waits in lock queue 266 while no piece
  // can be had now (0, 46, the queue's failure); a request that can never
  // fit the area fails at once with 46.
  [[nodiscard]] int32_t AllocFifoBlock(SessionTransaction* session, CachedBlockDescriptor* descriptor,
                                       uint8_t file_number, uint32_t block_number, int32_t size, CachePin* pin,
                                       bool load);
  // Re-pins the descriptor's piece: 0 or 46.
  [[nodiscard]] int32_t CheckFifoBlockCore(SessionTransaction* session, CachedBlockDescriptor* descriptor,
                                           uint8_t file_number, uint32_t block_number, CachePin* pin, bool load);
  // One attempt: 0, kNoVictimNow, or 46 when the request never fits. A
  // read ahead is never refused for the transaction's own locked blocks.
  // With `pins_stay` the pinned pieces count as staying too.
  [[nodiscard]] int32_t AllocFifoBlockCore(SessionTransaction* session, CachedBlockDescriptor* descriptor,
                                           uint8_t file_number, uint32_t block_number, int32_t size, CachePin* pin,
                                           bool load, bool read_ahead = false, bool pins_stay = false);
  // Queues the settled changed pieces again: the number queued.
  int32_t PushDirtyFifoBlocks(SessionTransaction* session);
  // Some piece of the FIFO area holds a change not yet written.
  bool HasChangedPieces(SessionTransaction* session);
  // A block of `size` bytes can be had once room is made: a cache block,
  // or a piece the FIFO area can ever carve.
  bool CanEverHoldBlock(int32_t size) const {
    return size == formats::kCacheBlockSize || (size > 0 && fifo_.CanEverHold(formats::FifoPieceSize(size)));
  }
  void ReleaseFifoPiece(SessionTransaction* session, void* piece, uint8_t file_number, uint32_t block_number);
  // The copy a holder of the hold kind names still stands for the block.
  bool HolderHolds(const void* holder, uint8_t hold_kind, uint8_t file_number, uint32_t block_number);
  // The copy's offset in the region.
  int64_t OffsetOf(const uint8_t* image) const { return image - reinterpret_cast<const uint8_t*>(region_.base()); }
  CCacheFifoManage& fifo() { return fifo_; }
  LockPair& fifo_lock() { return fifo_lock_; }
  int64_t fifo_allocations() const { return fifo_allocations_.load(std::memory_order_relaxed); }
  int64_t fifo_rounds() const { return fifo_rounds_.load(std::memory_order_relaxed); }
  // The block-release interface: holder = session, block = entry, pin mode
  // = hold kind, flag = file number, pin value = block number.
  void ReleaseCacheBlock(void* holder, void* block, uint8_t pin_mode, uint8_t slot, uint8_t flag,
                         uint32_t pin_value) override;

  // A system block for file heads and load slots: 0, 46, or the queue's
  // failure.
  [[nodiscard]] int32_t AllocCacheFileBlock(SessionTransaction* session, uint32_t* block);
  void FreeFileBlock(SessionTransaction* session, uint32_t block);
  // A new file's first system block plus `more` chained behind it: 0 or
  // the failure of AllocCacheFileBlock (blocks taken so far stay).
  [[nodiscard]] int32_t AllocFileHeadBlocks(SessionTransaction* session, uint8_t file_number, int32_t more);
  // One more system block at the end of the file's chain: 0 with its cache
  // offset, or the failure of AllocCacheFileBlock.
  [[nodiscard]] int32_t AppendFileBlock(SessionTransaction* session, uint8_t file_number, int64_t* offset);
  // Gives a dropped file's load slots and system blocks back: 0, or 4
  // when its chain starts beyond the last block.
  [[nodiscard]] int32_t RecycleCacheFileInfo(SessionTransaction* session, uint8_t file_number);

  // Hand-over of copies (see block_guard.h for the guard). A copy that a
  // posted read is still coming into is never handed to another block: a
  // drop, an exchange or a last unpin leaves it taken, and the read's end
  // frees it.
  // The I/O manager is about to post a read into the copy (an LRU entry
  // or a FIFO piece, as the hold kind says).
  void StartBlockRead(void* holder, uint8_t hold_kind);
  // The read ended; with `loaded` it brought the block, and the copy is
  // marked loaded while it still holds it.
  void EndBlockRead(void* holder, uint8_t hold_kind, uint32_t block_number, uint8_t file_number, bool loaded);
  void DropCacheBlock(SessionTransaction* session, CachedBlockDescriptor* descriptor, uint8_t file_number,
                      uint32_t block_number);

  // Internal steps, public for the guard and for checks.
  [[nodiscard]] int32_t FindLruVictim(SessionTransaction* session, CacheBlockEntry** victim, int32_t now);
  int32_t PinEntry(CacheBlockEntry* entry, uint32_t block_number, uint8_t file_number, uint8_t* heat);
  int32_t UnpinEntry(SessionTransaction* session, CacheBlockEntry* entry, uint32_t block_number,
                     uint8_t file_number);
  void PromoteEntry(SessionTransaction* session, CacheBlockEntry* entry, uint8_t heat);
  // Puts a copy at the hot list's head (list lock held).
  void PushHotHead(CacheBlockEntry* entry);
  bool AmongYoungest(const CacheBlockEntry* entry) const;
  void PushDirtyLruBlocks(SessionTransaction* session);
  // Queues every changed copy in the cache that no flush entry names (a
  // start's recovery hands all it changed to the disk this way before its
  // point moves): the number queued.
  int32_t QueueChangedBlocks(SessionTransaction* session);

  // Views for the guard, the I/O manager and checks.
  std::byte* base() const { return region_.base(); }
  const formats::CacheRegionView& region() const { return region_; }
  formats::CacheBufferHeader* header() const { return region_.header(); }
  uint8_t* ImageOf(const CacheBlockEntry* entry) const;
  CacheBlockEntry* EntryAt(uint32_t block) const { return block < entry_count_ ? &directory_[block] : nullptr; }
  bool InDirectory(const CacheBlockEntry* entry) const;
  uint32_t entry_count() const { return entry_count_; }
  CacheBlockEntry* hot_head() const { return hot_head_.load(std::memory_order_acquire); }
  CacheBlockEntry* cold_head() const { return cold_head_.load(std::memory_order_acquire); }
  CacheBlockEntry* cold_tail() const { return cold_tail_.load(std::memory_order_acquire); }
  CacheBlockEntry* hot_tail() const { return hot_tail_.load(std::memory_order_acquire); }
  CacheBlockEntry* trunk_head() const { return trunk_head_.load(std::memory_order_acquire); }
  int32_t hot_count() const { return hot_count_.load(std::memory_order_acquire); }
  int32_t cold_count() const { return cold_count_.load(std::memory_order_acquire); }
  uint32_t hot_limit() const { return hot_limit_; }
  bool hot_full() const { return hot_full_.load(std::memory_order_acquire); }
  int64_t lru_allocations() const { return lru_allocations_.load(std::memory_order_relaxed); }
  CCacheIOManage& io() { return io_; }
  // The flush half the cache asks (the stand-in, else the I/O manager's
  // own); null before Init started it.
  IFlushPipeline* flush_half() { return settings_.flush != nullptr ? settings_.flush : io_.flush(); }
  TransactionClock& clock() { return *clock_; }
  const BufferCacheSettings& settings() const { return settings_; }
  bool Stopping() const { return settings_.stop != nullptr && settings_.stop->load(std::memory_order_acquire); }
  // Seconds since Init.
  int32_t Now() const;

  // Which list lock guards an entry's slot.
  LockPair& LineLock(const CacheBlockEntry* entry) { return line_locks_[entry->index & 0xFF]; }
  LockPair& list_lock() { return list_lock_; }
  LockPair& allocation_lock() { return allocation_lock_; }

  // List steps; the caller holds the list lock.
  bool UnlinkEntry(CacheBlockEntry* entry);
  void PushHead(std::atomic<CacheBlockEntry*>& head, std::atomic<CacheBlockEntry*>* tail, CacheBlockEntry* entry);
  void AppendTail(std::atomic<CacheBlockEntry*>& head, std::atomic<CacheBlockEntry*>& tail, CacheBlockEntry* entry);
  void UnlinkFrom(std::atomic<CacheBlockEntry*>& head, std::atomic<CacheBlockEntry*>* tail, CacheBlockEntry* entry);
  void AppendColdTailLocked(CacheBlockEntry* entry) {
    AppendTail(cold_head_, cold_tail_, entry);
    cold_count_.fetch_add(1, std::memory_order_relaxed);
  }
  void PushColdHeadLocked(CacheBlockEntry* entry) {
    PushHead(cold_head_, &cold_tail_, entry);
    cold_count_.fetch_add(1, std::memory_order_relaxed);
  }
  // Take the list lock themselves.
  void MoveToColdHead(SessionTransaction* session, CacheBlockEntry* entry);
  void AppendColdTail(SessionTransaction* session, CacheBlockEntry* entry);

 private:
  int32_t MapRegion();
  int32_t WaitForLoadedRegion();
  int32_t BuildDirectory();
  void AssignVictim(SessionTransaction* session, CacheBlockEntry* entry, CachedBlockDescriptor* descriptor,
                    uint8_t file_number, CacheBlockKind kind, uint32_t block_number, bool load, int32_t now,
                    CachePin* pin);
  int32_t PinHeld(SessionTransaction* session, CachedBlockDescriptor* descriptor, CacheBlockEntry* entry,
                  uint8_t file_number, uint32_t block_number, CachePin* pin, bool touch, bool* pinned);
  // Pins the copy the descriptor names, following it through exchanges.
  int32_t PinNamedCopy(SessionTransaction* session, CachedBlockDescriptor* descriptor, uint8_t file_number,
                       uint32_t block_number, CachePin* pin);
  void AfterPin(SessionTransaction* session, CacheBlockEntry* entry, uint8_t heat, bool touch);
  bool AskFileToRelease(SessionTransaction* session, CacheBlockEntry* entry);
  // Puts an entry freed outside the allocation at the cold tail, where
  // the next allocation finds it.
  void ReturnFreedEntry(SessionTransaction* session, CacheBlockEntry* entry);
  bool JudgeVictim(SessionTransaction* session, CacheBlockEntry* entry, int32_t now);
  void RotateToTail(SessionTransaction* session, CacheBlockEntry* victim);
  uint8_t ImageByte(const CacheBlockEntry* entry, size_t offset) const;
  // Queues the entry's copy when it is changed, settled and named by no
  // flush entry: true when it did (*file_kind tells the pipeline's class).
  bool RequeueIfChanged(SessionTransaction* session, CacheBlockEntry* entry, IFlushPipeline& flush,
                        ICachedFiles& files, uint8_t* file_kind);
  void TakeOutOfFreeChain(uint32_t block);
  int32_t QueueChangedPieces(SessionTransaction* session);
  void BindFifoArea();
  void DropFifoBlock(SessionTransaction* session, CachedBlockDescriptor* descriptor, void* piece,
                     uint8_t file_number, uint32_t block_number);
  void PinFromFifo(const FifoPin& fifo_pin, CachePin* pin);
  void AppendToFileChain(uint8_t file_number, uint32_t block);
  void MoveColdToHot(CacheBlockEntry* entry);
  void SwapWithHotTail(CacheBlockEntry* entry, CacheBlockEntry* hot_tail);

  BufferCacheSettings settings_;
  TransactionClock* clock_;
  platform::SharedMemory mapping_;
  formats::CacheRegionView region_;
  uint64_t start_ns_ = 0;
  std::unique_ptr<CacheBlockEntry[]> directory_;
  uint32_t entry_count_ = 0;

  std::atomic<CacheBlockEntry*> hot_head_{nullptr};
  std::atomic<CacheBlockEntry*> hot_tail_{nullptr};
  std::atomic<CacheBlockEntry*> cold_head_{nullptr};
  std::atomic<CacheBlockEntry*> cold_tail_{nullptr};
  std::atomic<CacheBlockEntry*> trunk_head_{nullptr};
  std::atomic<int32_t> hot_count_{0};
  // Moves to the hot list's head so far: a copy fewer moves ago than a
  // quarter of the hot list is among its youngest and is not moved again.
  std::atomic<uint32_t> hot_moves_{0};
  std::atomic<int32_t> cold_count_{0};
  uint32_t hot_limit_ = 0;
  std::atomic<bool> hot_full_{false};
  std::atomic<int64_t> lru_allocations_{0};

  LockPair allocation_lock_;
  LockPair directory_lock_;
  LockPair list_lock_;
  LockPair line_locks_[256];

  CCacheFifoManage fifo_;
  LockPair fifo_lock_;
  std::atomic<int64_t> fifo_allocations_{0};
  std::atomic<int64_t> fifo_rounds_{0};

  CCacheIOManage io_;
};

// The session's core part, for its lock records; null without a session.
inline CoreSessionContext* CoreOf(SessionTransaction* session) { return session ? session->core : nullptr; }

// The kind a caller's node type asks for: 1 leaf, 5 key block, 7 table
// data; every other type is a trunk node.
CacheBlockKind KindOfNodeType(uint8_t node_type);

}  // namespace trelun
