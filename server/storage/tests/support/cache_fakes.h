#pragma once
// Fakes around the buffer cache for tests and for programs that play the
// server: sessions that carry their wait events, the session table's
// lookups, a clock moved by hand, the cached files (one table-block
// descriptor per file block) and the flush half.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "core/common/result_codes.h"
#include "platform/event.h"
#include "server/storage/blocks/table_block.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/storage/cache/cache_seams.h"
#include "server/system/session_transaction.h"
#include "server/system/timestamps/transaction_clock.h"
#include "server/system/timestamps/transaction_hooks.h"

namespace trelun::storage::testing {

inline constexpr int32_t kBlock = 16384;

// A session record as the cache sees it.
struct TestSession {
  explicit TestSession(int32_t id) {
    transaction.core = &core;
    transaction.session_id = id;
    core.load_wait.event = &transaction.wake_event;
    core.load_wait.session_id = id;
  }
  CoreSessionContext core;
  SessionTransaction transaction;
  SessionTransaction* get() { return &transaction; }
};

struct FakeSessions final : ISessionHooks {
  std::mutex mutex;
  std::map<int32_t, SessionTransaction*> by_id;
  void Add(TestSession& session) {
    std::lock_guard<std::mutex> lock(mutex);
    by_id[session.transaction.session_id] = &session.transaction;
  }
  int32_t CheckSessionState(SessionTransaction*) override { return 0; }
  SessionTransaction* FindSession(int32_t id) override {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = by_id.find(id);
    return it == by_id.end() ? nullptr : it->second;
  }
  int64_t OldestNeededStamp(int64_t oldest) override { return oldest; }
};

// A clock moved by hand; with `step_ns` every reading also moves it on.
// With `wake_on_reading`, every reading also sets that event: a waiter that
// sleeps on it between readings goes on at once, so the minutes a stepping
// clock makes pass take no real time.
struct ManualClock final : TransactionClock {
  std::atomic<uint64_t> now_ns{1'000'000'000};
  std::atomic<uint64_t> step_ns{0};
  std::atomic<platform::Event*> wake_on_reading{nullptr};
  uint64_t FileTime() override { return now_ns.load(); }
  uint64_t MonotonicNs() override {
    if (platform::Event* event = wake_on_reading.load()) event->Set();
    return now_ns.fetch_add(step_ns.load()) + step_ns.load();
  }
};

// The cached files: one descriptor per (file, block), made on first use;
// a file lets go of a block whenever its descriptor is bound to the entry
// asked about.
struct FakeFiles final : ICachedFiles {
  std::mutex mutex;
  std::map<std::pair<uint8_t, uint32_t>, std::unique_ptr<CTableBlock>> blocks;
  std::atomic<int32_t> release_calls{0};
  std::atomic<int32_t> refuse_release{0};
  std::vector<std::pair<uint8_t, uint32_t>> queued_flushes;
  std::vector<std::pair<uint8_t, uint32_t>> requeued_flushes;
  // Large blocks written out: the file lets go of their pieces (every other
  // piece it keeps).
  std::set<std::pair<uint8_t, uint32_t>> written;
  uint8_t file_kind = kCachedTableFileKind;
  CachedFileStanding standing = CachedFileStanding::kOpen;

  CTableBlock* Descriptor(uint8_t file, uint32_t block) {
    std::lock_guard<std::mutex> lock(mutex);
    auto& slot = blocks[{file, block}];
    if (!slot) slot = std::make_unique<CTableBlock>(block, kBlock, file, 1);
    return slot.get();
  }
  CachedFileStanding Standing(uint8_t, uint8_t* kind) override {
    *kind = file_kind;
    return standing;
  }
  int32_t ReleaseCachedBlock(uint8_t file, uint32_t block, CacheBlockEntry* entry, uint16_t) override {
    ++release_calls;
    if (refuse_release.load() != 0) return 1;
    CTableBlock* descriptor = Descriptor(file, block);
    void* bound = nullptr;
    uint8_t hold = 0;
    descriptor->GetHolder(&bound, &hold);
    if (bound == entry) descriptor->SetHolder(nullptr, kHoldNothing, nullptr);
    return kOk;
  }
  int32_t AttachCacheBlock(uint8_t file, uint32_t block, CacheBlockEntry* entry, uint8_t* image,
                           CachedBlockDescriptor** descriptor) override {
    CTableBlock* found = Descriptor(file, block);
    *descriptor = found;
    void* bound = nullptr;
    uint8_t hold = 0;
    found->GetHolder(&bound, &hold);
    if (bound != nullptr) return kAttachedBefore;
    found->SetHolder(entry, kHoldLruSlot, image);
    return kAttachedNow;
  }
  void QueueBlockFlush(SessionTransaction*, uint8_t file, uint32_t block, int64_t) override {
    std::lock_guard<std::mutex> lock(mutex);
    queued_flushes.emplace_back(file, block);
  }
  int32_t ReleaseCachedPiece(uint8_t file, uint32_t block, const void* piece, uint16_t) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (written.count({file, block}) == 0) return 1;
    auto found = blocks.find({file, block});
    if (found != blocks.end()) {
      void* bound = nullptr;
      uint8_t hold = 0;
      found->second->GetHolder(&bound, &hold);
      if (bound == piece) found->second->SetHolder(nullptr, kHoldNothing, nullptr);
    }
    return kOk;
  }
  void RequeueBlockFlush(SessionTransaction*, uint8_t file, uint32_t block) override {
    std::lock_guard<std::mutex> lock(mutex);
    requeued_flushes.emplace_back(file, block);
  }
  // The flush half wrote every block queued again so far.
  void WriteRequeued() {
    std::lock_guard<std::mutex> lock(mutex);
    written.insert(requeued_flushes.begin(), requeued_flushes.end());
  }
};

struct FakeFlush final : IFlushPipeline {
  std::atomic<int32_t> wakes{0};
  std::function<void()> on_wake;  // what the woken collectors do
  void WakeFlushCollectors() override {
    ++wakes;
    if (on_wake) on_wake();
  }
  int32_t PipelineLength(uint8_t) override { return 0; }
  bool IsBlockFlushPending(uint8_t, uint8_t, uint32_t) override { return false; }
  void CancelBlockFlush(uint8_t, uint8_t, uint32_t, int64_t) override {}
  void MoveBlockFlush(uint8_t, uint8_t file, uint32_t block, int64_t from, int64_t to) override {
    std::lock_guard<std::mutex> lock(mutex);
    moves.push_back({file, block, from, to});
  }
  void FlushAll() override {}

  struct Move {
    uint8_t file;
    uint32_t block;
    int64_t from;
    int64_t to;
  };
  std::mutex mutex;
  std::vector<Move> moves;
};

}  // namespace trelun::storage::testing
