#pragma once
// The load half of the cache I/O manager: each cached file number has a
// ring of load slots in the region, two named events and a load map. A
// session that needs a block read posts a request in its file's ring (or
// joins one already posted for the block), signals the persistence
// service and waits until the copy is marked loaded. A full ring makes
// requesters queue in lock queue 267 for the file.
#include <atomic>
#include <cstdint>
#include <memory>

#include "core/blockload/map_load.h"
#include "core/locks/lock_pair.h"
#include "formats/cache_region_view.h"
#include "formats/load_slot.h"
#include "platform/named_event.h"
#include "server/storage/cache/cache_flush_pipeline.h"
#include "server/system/timestamps/transaction_hooks.h"

namespace trelun {

class CBufferCacheManage;
struct CacheBlockEntry;
struct SessionTransaction;

// Tries of RequestBlockLoad before it gives up with 360.
inline constexpr int32_t kLoadAttempts = 30;

class CCacheIOManage final : public ICacheFlushStamps {
 public:
  explicit CCacheIOManage(CBufferCacheManage* cache);
  ~CCacheIOManage() override;
  CCacheIOManage(const CCacheIOManage&) = delete;
  CCacheIOManage& operator=(const CCacheIOManage&) = delete;

  // At each start: every group's positions and slot states back to 0.
  void ResetLoadRings();
  // Gives a file number its load slots: 0, 1 (no room) or the block
  // allocation's failure.
  [[nodiscard]] int32_t AllocLoadSlots(SessionTransaction* session, uint8_t file_number);
  // Opens the file's events and binds its load map: 0, 1 (already set up,
  // or no slots), 3, 23, 25 (a ring under 64 slots).
  [[nodiscard]] int32_t InitFileLoadEvent(uint8_t file_number);
  [[nodiscard]] int32_t RecycleLoadSlots(uint8_t file_number);
  void ReleaseLoadEvents();

  // Has a block read into the copy at cache_offset: 0 (loaded, or posted
  // with no_wait), 18 (the server stops), 25 (no load slots), 360 (30
  // attempts failed), 361 (the copy was dropped or handed over meanwhile),
  // or the failure of the queue or the load map. The holder is the copy's
  // LRU entry or FIFO piece, as hold_kind says.
  [[nodiscard]] int32_t RequestBlockLoad(SessionTransaction* session, uint8_t file_number, uint32_t block_number,
                                         int32_t size, int64_t cache_offset, int64_t file_position, bool no_wait,
                                         uint8_t* loaded, bool* posted, void* holder, uint8_t slot,
                                         uint8_t hold_kind);

  CMapLoad* LoadMap(uint8_t file_number);
  // Marks loaded every copy whose read the persistence service finished.
  // Reads are otherwise finished only when a session waits for one or
  // posts behind it, so a read ahead of a block nobody asked for again
  // kept its copy "being loaded", which no allocation may take, until the
  // ring came round: a FIFO area of a few such pieces had no room at all.
  void CollectFinishedLoads();

  // The flush half, started once the region is attached: opens the events
  // shared with the persistence service, resets the copy and list slots
  // and starts the collector and writer threads: 0, 23 or 9003.
  [[nodiscard]] int32_t InitFlush(const CacheFlushSettings& settings);
  // Null until InitFlush.
  CacheFlushPipeline* flush() { return flush_.get(); }
  // The closing order: everything flushed (bounded), then the threads
  // stopped: 0, or the first failure.
  [[nodiscard]] int32_t CloseFlush();
  // The flush half's answers to the timestamp manager and the system
  // manager; nothing before InitFlush.
  void AddFlushTimestamp(int64_t stamp) override;
  void ResetFlushTimestamp(int64_t stamp);
  void WakeFlushThreads();
  // 0, or the flush half's failure (see CacheFlushPipeline::FlushAllBounded);
  // 0 before InitFlush.
  [[nodiscard]] int32_t FlushAll();

 private:
  struct FileLoad;

  enum class PostStep { kDone, kRetry, kFailed };
  PostStep PostOnce(SessionTransaction* session, FileLoad& file, uint32_t block_number, int32_t size,
                    int64_t cache_offset, int64_t file_position, bool no_wait, uint8_t* loaded, bool* posted,
                    void* holder, uint8_t hold_kind, LoadRequestOutcome* outcome, int32_t* slot,
                    bool* queued, int32_t* rc);
  bool WaitForAnswer(SessionTransaction* session, FileLoad& file, uint8_t file_number, uint32_t block_number,
                     uint8_t* loaded, int32_t slot, void* holder, uint8_t hold_kind);
  void LeaveOrWake(SessionTransaction* session, uint8_t file_number, bool queued);
  // Counts a wait that reached its bound; `lost` when the answer had come
  // meanwhile and no signal was left for the waiter (a wake-up that went
  // elsewhere or was never sent: one that came at the last instant leaves
  // its signal pending).
  static void NoteExpiredWait(bool lost);

  CBufferCacheManage* cache_;
  std::unique_ptr<FileLoad> files_[256];
  std::unique_ptr<CacheFlushPipeline> flush_;
};

}  // namespace trelun
