/*
 * Posts block reads to another process through per-file rings of slots in the cache region and
 * waits until the wanted copy is marked loaded. RequestBlockLoad drives a read: PostOnce fills the
 * producer's slot or joins a request already posted, WaitForAnswer sleeps on events, and the load
 * map settles the slots whose reads have ended. A slot's State byte is the hand-over point, so it
 * is read with acquire and written with release. InitFileLoadEvent must have set up a file number
 * before reads are requested for it. The flush calls go to a pipeline that exists only between
 * InitFlush and CloseFlush.
 */
#include "server/storage/cache/cache_io_manage.h"

#include <cstring>
#include <new>

#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "core/messages/log_entries.h"
#include "server/system/session_transaction.h"
#include "core/log/trace.h"
#include "formats/load_event_names.h"
#include "formats/load_slot_group.h"
#include "platform/clock.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/storage/cache/cache_block_entry.h"
#include "server/system/timestamps/lock_queue.h"
#include "server/system/timestamps/transaction_hooks.h"
#include "server/system/cache_workload_counters.h"
#include "server/system/status_counters.h"

namespace trelun {
namespace {

constexpr const char* kInitEventName = "CCacheIOManage::InitFileLoadEvent";
constexpr uint32_t kAnswerWaitMs = 256;
constexpr uint32_t kRingFullWaitMs = 16;
constexpr uint32_t kRetryPauseMs = 16;

// Relaxed order is enough, since no other data is published through a counter.
void Count(StatusCounter& counter) { counter.fetch_add(1, std::memory_order_relaxed); }

// The flag is a plain byte that can change while a session waits, hence the atomic_ref. Acquire
// keeps later reads of the copy from moving ahead of the check.
uint8_t LoadFlag(uint8_t* loaded) {
  return std::atomic_ref<uint8_t>(*loaded).load(std::memory_order_acquire);
}

}  // namespace

// One file number's load state in the server: its ring in the region, its
// events, its lock and its map. It answers the map's questions on the ring.
struct CCacheIOManage::FileLoad final : LoadRingAccess {
  CBufferCacheManage* cache = nullptr;
  // slots and group point into the cache region and are not owned; InitFileLoadEvent binds them.
  formats::LoadSlot* slots = nullptr;
  formats::FileLoadRing* group = nullptr;
  int32_t count = 0;
  // Answers arrive on storage_event, where the session holding the wait turn sleeps; cache_event
  // is set by PostOnce to announce a new request.
  platform::NamedEvent storage_event;
  platform::NamedEvent cache_event;
  // Held from reading the producer position until it is advanced, so two sessions cannot fill the
  // same slot.
  LockPair lock;
  // Passed to the map whenever a wait turn is taken or an answer collected, so all sessions of the
  // file compete for one turn.
  std::atomic<int32_t> waiter{0};
  CMapLoad map;

  LoadEntryState EntryState(int32_t entry) const override {
    return static_cast<LoadEntryState>(
        std::atomic_ref<uint8_t>(slots[entry].State).load(std::memory_order_acquire));
  }
  // The slot's fields are read without ordering of their own; that comes from the acquire in
  // EntryState. The const_cast only satisfies atomic_ref, and nothing is written.
  LoadEntryFacts EntryFacts(int32_t entry) const override {
    const formats::LoadSlot& slot = slots[entry];
    LoadEntryFacts facts;
    facts.result = std::atomic_ref<uint8_t>(const_cast<uint8_t&>(slot.Result)).load(std::memory_order_relaxed);
    facts.file_number = slot.FileNumber;
    facts.block_number = slot.BlockNumber;
    facts.cache_offset = slot.CacheOffset;
    facts.file_offset = slot.FilePosition;
    return facts;
  }
  // State goes last: once it reads 0, PostOnce may fill the slot again, and a later write here
  // would damage the new request.
  void FreeEntry(int32_t entry) override {
    slots[entry].CheckByte = 0;
    std::atomic_ref<uint8_t>(slots[entry].State).store(0, std::memory_order_release);
  }
  void ReadEnded(void* descriptor, uint8_t list_kind, uint8_t /*list_index*/, uint32_t block_number,
                 uint8_t file_number, bool loaded) override {
    cache->EndBlockRead(descriptor, list_kind, block_number, file_number, loaded);
  }
  bool SessionHoldsWaitTurn(int32_t session_id) override {
    ISessionHooks* hooks = cache->settings().sessions;
    if (hooks == nullptr) return false;
    SessionTransaction* other = hooks->FindSession(session_id);
    return other != nullptr && other->core != nullptr &&
           other->core->load_wait_turn.load(std::memory_order_acquire) != 0;
  }
  // Relaxed is enough because PostOnce reads and advances the position under the file's lock.
  uint8_t ProducerPos() const {
    return std::atomic_ref<uint8_t>(group->ProducerPos).load(std::memory_order_relaxed);
  }
};

CCacheIOManage::CCacheIOManage(CBufferCacheManage* cache) : cache_(cache) {}

CCacheIOManage::~CCacheIOManage() {
  if (flush_) (void)flush_->StopThreads();  // a stop timeout logs itself; the threads are detached
  ReleaseLoadEvents();
}

// A repeated call returns kOk and ignores the new settings. The pipeline is stored only after
// every step has succeeded, so a failure leaves flush() null and the call can be made again. The
// slots are reset before the threads that work on them start.
int32_t CCacheIOManage::InitFlush(const CacheFlushSettings& settings) {
  if (flush_) return kOk;
  auto pipeline = std::make_unique<CacheFlushPipeline>(settings);
  int32_t rc = pipeline->OpenEvents();
  if (rc != kOk) return rc;
  pipeline->slots().Reset();
  rc = pipeline->StartThreads();
  if (rc != kOk) return rc;
  flush_ = std::move(pipeline);
  return kOk;
}

// The threads are stopped even if the flush failed, and the flush's code wins when both fail. The
// pipeline is gone afterwards in either case, so a second call returns kOk.
int32_t CCacheIOManage::CloseFlush() {
  if (!flush_) return kOk;
  const int32_t flushed = flush_->FlushAllBounded();
  const int32_t stopped = flush_->StopThreads();
  flush_.reset();
  return flushed != kOk ? flushed : stopped;
}

void CCacheIOManage::AddFlushTimestamp(int64_t stamp) {
  if (flush_) flush_->AddFlushTimestamp(stamp);
}

void CCacheIOManage::ResetFlushTimestamp(int64_t stamp) {
  if (flush_) flush_->ResetFlushTimestamp(stamp);
}

void CCacheIOManage::WakeFlushThreads() {
  if (flush_) flush_->WakeFlushThreads();
}

int32_t CCacheIOManage::FlushAll() { return flush_ ? flush_->FlushAllBounded() : kOk; }

// Takes no file lock, so no request may be running on the rings. File numbers without slots are
// skipped.
void CCacheIOManage::ResetLoadRings() {
  formats::CacheBufferHeader* header = cache_->header();
  for (int32_t n = 0; n < formats::kCacheFileNumbers; ++n) {
    formats::LoadSlot* slots = nullptr;
    int32_t count = 0;
    if (formats::LoadSlotsOfFile(cache_->region(), static_cast<uint8_t>(n), &slots, &count) != kOk) continue;
    header->LoadGroups[n].ProducerPos = 0;
    header->LoadGroups[n].ConsumerPos = 0;
    for (int32_t i = 0; i < count; ++i) {
      std::atomic_ref<uint8_t>(slots[i].State).store(0, std::memory_order_release);
    }
  }
}

int32_t CCacheIOManage::AllocLoadSlots(SessionTransaction* session, uint8_t file_number) {
  // A fresh block for slots is a system block of the cache.
  struct Source final : formats::LoadSlotBlockSource {
    CBufferCacheManage* cache;
    SessionTransaction* session;
    int32_t TakeLoadSlotBlock(uint32_t* block) override { return cache->AllocCacheFileBlock(session, block); }
  } source;
  source.cache = cache_;
  source.session = session;
  return formats::CarveLoadSlotGroup(cache_->header(), file_number, source);
}

// The events are opened on a local object, so a failure there leaves the file number free for
// another call.
int32_t CCacheIOManage::InitFileLoadEvent(uint8_t file_number) {
  if (files_[file_number]) return kFailed;
  std::unique_ptr<FileLoad> file(new (std::nothrow) FileLoad);
  if (!file) return kOutOfMemory;
  file->cache = cache_;
  const std::string storage_name = formats::LoadEventName(formats::kStorageLoadEventPrefix, file_number);
  if (int rc = file->storage_event.CreateOrOpen(storage_name, platform::ResetMode::kAuto); rc != 0) {
    Trace(kInitEventName, kLogOpenGlobalMfSTORAGELoadEvent, rc, storage_name.c_str());
    return kLogEventInitializationFailed;
  }
  const std::string cache_name = formats::LoadEventName(formats::kCacheLoadEventPrefix, file_number);
  if (int rc = file->cache_event.CreateOrOpen(cache_name, platform::ResetMode::kAuto); rc != 0) {
    Trace(kInitEventName, kLogOpenGlobalMfCACHEBLOCKLoadEvent, rc, cache_name.c_str());
    return kLogEventInitializationFailed;
  }
  // The map is given this object's address as its ring access, so the object must not move; the
  // unique_ptr in files_ keeps it in place.
  FileLoad& bound = *file;
  files_[file_number] = std::move(file);
  if (formats::LoadSlotsOfFile(cache_->region(), file_number, &bound.slots, &bound.count) != kOk) return kFailed;
  bound.group = &cache_->header()->LoadGroups[file_number];
  return bound.map.Init(bound.count, &bound, file_number);
}

// Released groups form a list through NextReleased: with 7 at the head, releasing 12 stores 7 in
// group 12 and makes 12 the head. A group that never had slots is marked but not linked. The
// Released test stops a second call from linking a group to itself.
int32_t CCacheIOManage::RecycleLoadSlots(uint8_t file_number) {
  formats::CacheBufferHeader* header = cache_->header();
  formats::FileLoadRing& group = header->LoadGroups[file_number];
  if (group.Released != 0) return kOk;
  if (group.SlotArrayOffset != 0 || group.SlotCount != 0) {
    group.NextReleased = header->FreeLoadGroup;
    header->FreeLoadGroup = file_number;
    if (files_[file_number]) files_[file_number]->map.Clear();
  }
  group.Released = 1;
  return kOk;
}

// Destroys the maps too, so a pointer obtained from LoadMap must not be used after this.
void CCacheIOManage::ReleaseLoadEvents() {
  for (auto& file : files_) file.reset();
}

CMapLoad* CCacheIOManage::LoadMap(uint8_t file_number) {
  return files_[file_number] ? &files_[file_number]->map : nullptr;
}

void CCacheIOManage::CollectFinishedLoads() {
  for (auto& file : files_) {
    if (file) file->map.Test();
  }
}

// A session that never queued still wakes the queue, so that a requester waiting for a slot gets
// another try.
void CCacheIOManage::LeaveOrWake(SessionTransaction* session, uint8_t file_number, bool queued) {
  CLockQueueManage* queues = cache_->settings().queues;
  if (queues == nullptr) return;
  if (queued) {
    queues->LeaveQueue(session, kCacheLoadQueue, file_number, &WaiterOf(*session, kCacheLoadQueue), true);
  } else {
    queues->WakeQueue(kCacheLoadQueue, file_number);
  }
}

// Makes one try at the producer's slot. kDone means the request was posted, joined or not needed;
// kRetry asks the caller to loop; kFailed leaves the reason in *rc. The slot number goes to the
// map by pointer, and WaitForAnswer later watches the slot it then names.
CCacheIOManage::PostStep CCacheIOManage::PostOnce(SessionTransaction* session, FileLoad& file,
                                                  uint32_t block_number, int32_t size, int64_t cache_offset,
                                                  int64_t file_position, bool no_wait, uint8_t* loaded,
                                                  bool* posted, void* holder, uint8_t hold_kind,
                                                  LoadRequestOutcome* outcome, int32_t* slot, bool* queued,
                                                  int32_t* rc) {
  CoreSessionContext* core = CoreOf(session);
  CSessionCriticalPtr guard(file.lock, core);
  const int32_t position = file.ProducerPos();
  const LoadEntryState state = file.EntryState(position);
  if (state == LoadEntryState::kFree) {
    *slot = position;
    *rc = file.map.Request(core, no_wait, block_number, loaded, outcome, slot, holder, 0, hold_kind);
    // The lock is given up before the pause so that other sessions can use the ring meanwhile.
    if (*rc == kCacheLoadError) {
      guard.Unlock();
      platform::SleepMs(1);
      return PostStep::kRetry;
    }
    if (*rc != kOk) return PostStep::kFailed;
    // Without a new request the slot stays unfilled and the position does not move.
    if (*outcome != LoadRequestOutcome::kNewRequest) return PostStep::kDone;
    formats::LoadSlot& target = file.slots[position];
    target.CacheOffset = cache_offset;
    target.FilePosition = file_position;
    // The file number is the ring's index, its distance from the start of LoadGroups: 5 for
    // LoadGroups[5].
    target.FileNumber = static_cast<uint8_t>(file.group - cache_->header()->LoadGroups);
    target.Size = size;
    target.BlockNumber = block_number;
    target.Result = static_cast<uint8_t>(formats::LoadSlotResult::kPostedByServer);
    target.CheckByte = formats::LoadSlotCheckByte(cache_offset);
    // The position wraps at the ring's end: with 64 slots, 63 is followed by (63 + 1) % 64 = 0.
    std::atomic_ref<uint8_t>(file.group->ProducerPos)
        .store(static_cast<uint8_t>((position + 1) % file.count), std::memory_order_relaxed);
    guard.Unlock();
    *posted = true;
    CountCacheWorkload(CacheWorkload::kPhysicalRead);
    // Before the other process can see the request: from here on the copy
    // waits for the read's end before it can go to another block.
    cache_->StartBlockRead(holder, hold_kind);
    // The release store comes after all other fields, so a reader that sees State 1 also sees the
    // whole request. The event follows it, so a woken reader finds the request there.
    std::atomic_ref<uint8_t>(target.State).store(1, std::memory_order_release);
    file.cache_event.Set();
    return PostStep::kDone;
  }
  guard.Unlock();
  // The slot still holds a finished read that has not been collected, so it is settled before the
  // next try. The -1 says that this request has no slot of its own yet.
  if (state == LoadEntryState::kDone) {
    // Always 0 here: the file has slots (RequestBlockLoad checked them).
    (void)file.map.GetStorageEvent(core, file.lock, file.waiter, block_number, -1, loaded);
    return PostStep::kRetry;
  }
  // Every slot of the ring is posted: wait for the queue, then in turns.
  CLockQueueManage* queues = cache_->settings().queues;
  if (!*queued && queues != nullptr && session != nullptr) {
    LockWaiter& waiter = WaiterOf(*session, kCacheLoadQueue);
    waiter.mode = kWaitPlain;
    *rc = queues->EnterQueue(session, kCacheLoadQueue, file.group - cache_->header()->LoadGroups, false, &waiter, 0,
                             WaitDeadline{});
    // Out of memory is treated as not having joined the queue, so *queued stays false. After any
    // other failure it is true, and RequestBlockLoad leaves the queue.
    if (*rc == kOutOfMemory) return PostStep::kFailed;
    *queued = true;
    if (*rc != kOk) return PostStep::kFailed;
  } else if (session != nullptr) {
    session->wake_event.Wait(kRingFullWaitMs);
  } else {
    platform::SleepMs(kRingFullWaitMs);
  }
  return PostStep::kRetry;
}

// True means only that waiting longer is pointless; the caller must check the loaded flag again.
// False means the server is stopping.
bool CCacheIOManage::WaitForAnswer(SessionTransaction* session, FileLoad& file, uint8_t file_number,
                                   uint32_t block_number, uint8_t* loaded, int32_t slot, void* holder,
                                   uint8_t hold_kind) {
  CoreSessionContext* core = CoreOf(session);
  // A slot that now belongs to another block counts as an answer too: this request is over and its
  // slot was reused.
  const auto answered = [&] {
    return LoadFlag(loaded) == kCopyLoaded || file.EntryState(slot) == LoadEntryState::kDone ||
           file.map.SlotBlock(slot) != block_number;
  };
  Count(ServerStatus().cache_load_waits);
  while (!cache_->Stopping() || WaitsThroughStop(session)) {
    if (answered()) return true;
    // Returning true sends the caller into its next attempt, where the same check ends the request
    // with kPinCachedBlockFailed.
    if (holder != nullptr && !cache_->HolderHolds(holder, hold_kind, file_number, block_number)) return true;
    if (file.map.TakeWaitTurn(core, file.waiter, block_number, slot) == 1) {
      // Every answer of the file sets the shared event and wakes only this
      // holder of the turn: it finishes whatever reads ended, which wakes
      // their waiters, before it looks at its own again.
      const bool signalled = file.storage_event.Wait(kAnswerWaitMs);
      file.map.Test();
      // The event resets itself, so Wait(0) takes the signal it finds; the && keeps that from
      // happening while the answer is still out.
      if (!signalled) NoteExpiredWait(answered() && !file.storage_event.Wait(0));
    } else if (session != nullptr) {
      if (!session->wake_event.Wait(kAnswerWaitMs)) NoteExpiredWait(answered() && !session->wake_event.Wait(0));
    } else {
      platform::SleepMs(1);
    }
  }
  return false;
}

void CCacheIOManage::NoteExpiredWait(bool lost) {
  Count(ServerStatus().cache_load_waits_expired);
  if (lost) Count(ServerStatus().cache_load_wakeups_lost);
}

// Each attempt posts or joins, waits and checks the flag. With no_wait, kOk may come back while
// the read is still under way. *posted is untouched on kBadArgument and otherwise stays true once
// any attempt has posted.
int32_t CCacheIOManage::RequestBlockLoad(SessionTransaction* session, uint8_t file_number, uint32_t block_number,
                                         int32_t size, int64_t cache_offset, int64_t file_position, bool no_wait,
                                         uint8_t* loaded, bool* posted, void* holder, uint8_t /*slot*/,
                                         uint8_t hold_kind) {
  FileLoad* file = files_[file_number].get();
  const formats::FileLoadRing& group = cache_->header()->LoadGroups[file_number];
  if (file == nullptr || file->count == 0 || group.Released != 0 || group.SlotCount == 0) return kBadArgument;
  CoreSessionContext* core = CoreOf(session);
  *posted = false;
  // However the request ends, the session's wait node leaves this file's
  // slots: a node left linked would be woken, or freed, under another
  // request.
  struct ForgetOnExit {
    CMapLoad& map;
    CoreSessionContext* core;
    ~ForgetOnExit() { map.Forget(core); }
  } forget{file->map, core};
  for (int32_t attempt = 0; attempt < kLoadAttempts; ++attempt) {
    // A copy dropped or handed over meanwhile can never become this block:
    // the caller takes a new one.
    if (holder != nullptr && !cache_->HolderHolds(holder, hold_kind, file_number, block_number)) {
      return kPinCachedBlockFailed;
    }
    // If the copy is loaded before the first post, the loop below is skipped and this default
    // leads to kOk without a wait on slot -1.
    LoadRequestOutcome outcome = LoadRequestOutcome::kAlreadyLoaded;
    int32_t slot = -1;
    bool queued = false;
    int32_t rc = kOk;
    while (LoadFlag(loaded) != kCopyLoaded) {
      if (cache_->Stopping() && !WaitsThroughStop(session)) {
        LeaveOrWake(session, file_number, queued);
        return kSystemShutDown;
      }
      const PostStep step = PostOnce(session, *file, block_number, size, cache_offset, file_position, no_wait,
                                     loaded, posted, holder, hold_kind, &outcome, &slot, &queued, &rc);
      if (step == PostStep::kFailed) {
        if (queued) LeaveOrWake(session, file_number, true);
        return rc;
      }
      if (step == PostStep::kDone) break;
    }
    // The queue is for a place in the ring, not for the read, so it is left before the wait for
    // the answer begins.
    LeaveOrWake(session, file_number, queued);
    if (LoadFlag(loaded) == kCopyLoaded || outcome == LoadRequestOutcome::kAlreadyLoaded) return kOk;
    if (no_wait) return kOk;
    const bool answered = WaitForAnswer(session, *file, file_number, block_number, loaded, slot, holder, hold_kind);
    (void)file->map.GetStorageEvent(core, file->lock, file->waiter, block_number, slot, loaded);  // has slots: 0
    // Tested before the stop result, so a copy that got loaded counts even if the server's stop
    // ended the wait.
    if (LoadFlag(loaded) == kCopyLoaded) return kOk;
    // ForgetOnExit runs only on return, so the wait node has to be taken off here before the next
    // attempt registers it again.
    file->map.Forget(core);
    if (!answered) return kSystemShutDown;
    platform::SleepMs(kRetryPauseMs);
  }
  return kLoadDataBlockFailed;
}

}  // namespace trelun
