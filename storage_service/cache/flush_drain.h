#pragma once
// A flush drain: the thread that serves one of the cache's two flush
// rings (cached table data or cached indexes). The server fills an entry,
// sets Ready to 1 last and sets the ring's cache event; the drain writes
// what the entry names to its block file, stores the result, clears Ready
// last, advances the consumer position (127 wraps to 0) and sets the
// ring's storage event. Between entries it opens files handed over to
// it, grows files that run out of room (when idle and every 33rd entry)
// and writes back the files' write-back buffers when idle.
//
// Every entry is checked before it is used (cache_entry_checks.h); a
// refused entry completes with 250, and a refused or failed block stays
// dirty so that the server queues it again.
//
// A confirmed stamp (kind 4) promises that everything the ring carried
// before it is on disk. It is recorded only when no entry of this ring has
// failed (or been refused) without the same header, Map block or block
// being written since, no sync of a file of the ring has failed (a failed
// sync holds every later stamp back: what it covered may be lost, and the
// next sync of the file need not say so), and after every file of the
// ring's type was written back and synced; otherwise, or when the writer
// fails, it completes with 252 and the stored stamp stays. Entries of a
// file that has been dropped meanwhile no longer hold a stamp back.
#include <atomic>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "formats/flush_queue_entry.h"
#include "platform/named_event.h"
#include "storage_service/bounded_thread.h"
#include "storage_service/cache/cache_entry_checks.h"
#include "storage_service/cache/cache_threads_setup.h"
#include "storage_service/cache/repeated_write_failures.h"
#include "storage_service/storage_thread_context.h"

namespace trelun::storage_service {

inline constexpr uint32_t kFlushWaitMs = 1000;
inline constexpr int32_t kConsistencyRetries = 200;
// GrowFilesIfNeeded runs before the entry that follows this many.
inline constexpr int32_t kEntriesBetweenGrowth = 32;

// Results written into an entry.
enum class FlushResult : uint8_t {
  kWritten = 0,
  kRefused = 250,
  kWriteFailed = 252,
  kNoStorageObject = 253,
  kNoFileEntry = 254,
};

// What differs between the two drains.
struct DrainKind {
  formats::DataFileType type;
  size_t consumer_offset;  // in the cache header
  int32_t ring_offset;
  const char* posted_event;
  const char* done_event;
  size_t work_bytes;
  const char* thread_log;
  const char* log;
  int32_t code_base;         // 60006000 or 60005000
  int32_t thread_code_base;  // 60002000 or 6000300
};
extern const DrainKind kTableDrainKind;
extern const DrainKind kIndexDrainKind;

class FlushDrain {
 public:
  FlushDrain(const CacheThreadsSetup& setup, const DrainKind& kind);
  ~FlushDrain();
  FlushDrain(const FlushDrain&) = delete;
  FlushDrain& operator=(const FlushDrain&) = delete;

  // Creates the ring's two events: 0 or 1.
  [[nodiscard]] int32_t CreateEvents();
  // Starts the thread: it gives every file of its type without a storage
  // object one, then drains until the cache's stop flag.
  void Start();
  // True once every file of the type has its storage object; false while
  // they are made, and for good when one could not be made (the cache's
  // stop flag is then set).
  bool storage_objects_ready() const { return objects_ready_.load(std::memory_order_acquire); }
  // Wakes the drain (after the stop flag) and waits up to bound_ms; false,
  // logged, when it still runs then (it is left detached).
  bool Stop(uint32_t bound_ms);
  bool running() const { return running_.load(std::memory_order_acquire); }
  // True on the drain's own thread (a hand-over there would wait for itself).
  bool OnDrainThread() const { return drain_thread_.load(std::memory_order_acquire) == std::this_thread::get_id(); }

  // Has the drain call the entry's OpenFile on its thread: true once it
  // did, false when the drain does not run or bound_ms passed.
  bool HandOver(StorageFileEntry* entry, uint32_t bound_ms);

  // The drain's loop, for callers that run it on a thread of their own.
  void Run(StorageThreadContext* context);

 private:
  bool CreateStorageObjects(StorageThreadContext* context);
  void TakeHandOver(StorageThreadContext* context);
  formats::FlushQueueEntry& EntryAt(uint8_t position) const;
  uint8_t ConsumerPosition() const;
  static uint8_t NextPosition(uint8_t position);
  void MoveConsumerPosition(uint8_t position);
  bool Ready(const formats::FlushQueueEntry& entry) const;
  // Serves the entry at the consumer position; false when it must wait
  // (its file is being moved).
  bool ServeOne(StorageThreadContext* context);
  bool Matches(const formats::FlushQueueEntry& entry) const;
  // Moves the position past an entry a killed run did but did not pass.
  void SkipEntryDoneBeforeAKill();
  uint8_t ConfirmStamp(StorageThreadContext* context, const formats::FlushQueueEntry& entry);
  uint8_t WriteEntry(StorageThreadContext* context, const formats::FlushQueueEntry& entry);
  void NoteOutcome(const formats::FlushQueueEntry& entry, uint8_t result);
  void ReleaseStaging(const formats::FlushQueueEntry& entry);
  void SyncLastWritten();
  void Complete(formats::FlushQueueEntry& entry, uint8_t result);

  const CacheThreadsSetup& setup_;
  const DrainKind& kind_;
  platform::NamedEvent posted_;
  platform::NamedEvent done_;
  BoundedThread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> objects_ready_{false};
  std::atomic<StorageFileEntry*> pending_{nullptr};
  std::atomic<std::thread::id> drain_thread_{};
  CacheAreas areas_;
  std::vector<std::byte> work_;
  std::vector<std::byte> large_work_;
  StorageFileEntry* last_written_ = nullptr;
  int32_t since_growth_ = 0;
  // Writes that failed or were refused and were not written since: a
  // stamp cannot be confirmed while one is left.
  std::set<uint64_t> unwritten_;
  RepeatedWriteFailures failures_;
};

}  // namespace trelun::storage_service
