#include "server/storage/cache/cache_flush_pipeline.h"

#include <cstring>

#include "core/common/internal_codes.h"
#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "formats/flush_event_names.h"
#include "platform/clock.h"
#include "server/storage/cache/cache_flush_ring_class.h"
#include "server/storage/cache/flush_entry_access.h"

namespace trelun {
namespace {

constexpr const char* kPipelineName = "CCacheIOManage";
constexpr uint32_t kCollectorAckMs = 16;

}  // namespace

CacheFlushPipeline::CacheFlushPipeline(const CacheFlushSettings& settings)
    : settings_(settings), slots_(settings.region) {
  const int64_t cache_bytes = settings.region.valid() ? settings.region.header()->TotalSize : 0;
  const uint32_t last_block = settings.region.valid() ? settings.region.header()->LastBlock : 0;
  for (int i = 0; i < 2; ++i) {
    auto c = std::make_unique<RingClass>();
    c->id = static_cast<FlushRingClass>(i);
    c->file_kind = i == 0 ? kCachedTableFileKind : kCachedIndexFileKind;
    if (settings.region.valid()) c->shared = SharedFlushRing(settings.region, c->id);
    for (auto& table : c->tables) table = std::make_unique<FlushBatchTable>(InitialBatchCapacity(cache_bytes));
    c->limits = BatchLimitsFor(last_block);
    c->last_cut_ms = NowMs();
    classes_[i] = std::move(c);
  }
}

CacheFlushPipeline::~CacheFlushPipeline() { (void)StopThreads(); }

uint64_t CacheFlushPipeline::NowMs() const {
  return settings_.now_ms ? settings_.now_ms() : platform::MonotonicMs();
}

FlushRingClass CacheFlushPipeline::ClassOfKind(uint8_t file_kind) {
  return file_kind == kCachedIndexFileKind ? FlushRingClass::kIndex : FlushRingClass::kTable;
}

SharedRingWait CacheFlushPipeline::WaitOf(RingClass& c) const {
  return {&c.freed, &c.pushed, &stop_, settings_.service_alive, 16};
}

int32_t CacheFlushPipeline::OpenEvents() {
  struct Named {
    platform::NamedEvent* event;
    const char* name;
    int32_t code;
  };
  const Named events[] = {
      {&Of(FlushRingClass::kTable).freed, formats::kStorageFlushEventName, 122001002},
      {&Of(FlushRingClass::kTable).pushed, formats::kCacheFlushEventName, 122001004},
      {&Of(FlushRingClass::kIndex).pushed, formats::kCacheIndexFlushEventName, 122001005},
      {&Of(FlushRingClass::kIndex).freed, formats::kStorageIndexFlushEventName, 122001006},
  };
  for (const Named& e : events) {
    const int rc = e.event->CreateOrOpen(e.name, platform::ResetMode::kAuto);
    if (rc != 0) {
      Trace(kPipelineName, 1, e.code,
            LocalText("打开全局事件失败，错误码：%d，全局事件名：%s",
                      "Open global flush event failed, error code: %d, global event name: %s"),
            rc, e.name);
      return kLogEventInitializationFailed;
    }
  }
  return kOk;
}

int32_t CacheFlushPipeline::StartThreads() {
  if (!threads_.empty()) return kOk;
  stop_.store(false);
  try {
    threads_.emplace_back([this] { WriterLoop(FlushRingClass::kTable); });
    threads_.emplace_back([this] { WriterLoop(FlushRingClass::kIndex); });
    threads_.emplace_back([this] { CollectorLoop(FlushRingClass::kTable); });
    threads_.emplace_back([this] { CollectorLoop(FlushRingClass::kIndex); });
  } catch (const std::system_error& error) {
    Trace(kPipelineName, 1, 122001051,
          LocalText("创建刷新线程失败，错误码：%d", "Failed to create a flush thread, error code: %d"),
          error.code().value());
    (void)StopThreads();
    return kStartCacheThreadFailed;
  }
  return kOk;
}

int32_t CacheFlushPipeline::StopThreads() {
  stop_.store(true, std::memory_order_release);
  for (auto& c : classes_) {
    c->wake_collector.Set();
    c->wake_writer.Set();
  }
  const uint64_t deadline = platform::MonotonicMs() + settings_.stop_bound_ms;
  const bool stopped = WaitUntil([this] { return running_.load() == 0; }, deadline);
  for (std::thread& thread : threads_) {
    if (stopped) {
      thread.join();
    } else {
      thread.detach();
    }
  }
  threads_.clear();
  if (stopped) return kOk;
  Trace(kPipelineName, 1, kServiceWaitTimedOut,
        LocalText("停止刷新线程超时，仍在运行的线程数：%d", "Stopping the flush threads timed out, threads still running: %d"),
        running_.load());
  return kServiceWaitTimedOut;
}

bool CacheFlushPipeline::WaitUntil(const std::function<bool()>& done, uint64_t deadline) const {
  while (!done()) {
    if (platform::MonotonicMs() >= deadline) return false;
    platform::SleepMs(1);
  }
  return true;
}

int32_t CacheFlushPipeline::QueueBlock(FlushRingClass ring, uint8_t file_number, uint32_t block_number, int32_t size,
                                       int64_t cache_offset, int64_t file_position, int64_t stamp, int64_t block_stamp,
                                       uint8_t change_counter) {
  RingClass& c = Of(ring);
  formats::FlushQueueEntry entry{};
  entry.Kind = static_cast<uint8_t>(formats::FlushKind::kBlock);
  entry.FileNumber = file_number;
  entry.FlushCounter = change_counter;
  entry.BlockNumber = block_number;
  entry.Size = size;
  entry.Stamp = stamp;
  entry.SecondStamp = block_stamp;
  entry.CacheOffset = cache_offset;
  entry.FilePosition = file_position;
  const bool crowded = c.ring.PushBlock(entry, [&] {
    c.wake_collector.Set();
    (void)acknowledge_.Wait(kCollectorAckMs);
  });
  if (crowded) c.wake_collector.Set();
  return kOk;
}

void CacheFlushPipeline::AddFlushTimestamp(int64_t stamp) {
  int64_t highest = highest_stamp_.load();
  do {
    if (stamp < highest) return;
  } while (!highest_stamp_.compare_exchange_weak(highest, stamp));
  for (auto& c : classes_) {
    const int32_t rc = c->ring.TryPushStamp(stamp);
    if (rc == -2) {
      c->pending_stamp.store(stamp);
    } else if (rc >= 0) {
      c->pending_stamp.store(0);
      if (rc == 1) c->wake_collector.Set();
    }
  }
}

void CacheFlushPipeline::SetHeaderWork(uint8_t file_number) { header_work_[file_number].store(1); }
bool CacheFlushPipeline::HeaderWork(uint8_t file_number) const { return header_work_[file_number].load() != 0; }

bool CacheFlushPipeline::BatchPending(FlushRingClass ring) const { return Of(ring).published.load() >= 0; }

int32_t CacheFlushPipeline::BatchEntryCount(FlushRingClass ring) const {
  RingClass& c = Of(ring);
  const int published = c.published.load();
  return published >= 0 ? c.tables[published]->count() : 0;
}

void CacheFlushPipeline::WakeFlushCollectors() {
  for (auto& c : classes_) {
    c->drain_request.store(true);
    c->wake_collector.Set();
  }
}

int32_t CacheFlushPipeline::PipelineLength(uint8_t file_kind) {
  RingClass& c = Of(ClassOfKind(file_kind));
  return c.ring.Occupancy() + BatchEntryCount(c.id);
}

bool CacheFlushPipeline::IsBlockFlushPending(uint8_t file_kind, uint8_t file_number, uint32_t block_number) {
  RingClass& c = Of(ClassOfKind(file_kind));
  auto names = [&](formats::FlushQueueEntry& e) { return NamesBlock(e, file_number, block_number); };
  if (c.ring.ScanReady(names)) return true;
  EnterLockPair(c.batch_lock);
  bool found = false;
  for (auto& table : c.tables) found = found || table->Find(file_number, block_number) != nullptr;
  LeaveLockPair(c.batch_lock);
  return found || c.shared.ScanReady(names);
}

void CacheFlushPipeline::CancelBlockFlush(uint8_t file_kind, uint8_t file_number, uint32_t block_number,
                                          int64_t cache_offset) {
  RingClass& c = Of(ClassOfKind(file_kind));
  auto cancel = [&](formats::FlushQueueEntry& e) {
    if (NamesBlock(e, file_number, block_number) && e.CacheOffset == cache_offset) StampOf(e).store(0);
    return false;
  };
  (void)c.ring.ScanReady(cancel);
  EnterLockPair(c.batch_lock);
  for (auto& table : c.tables) {
    formats::FlushQueueEntry* held = table->Find(file_number, block_number);
    if (held != nullptr && held->CacheOffset == cache_offset) StampOf(*held).store(0);
  }
  LeaveLockPair(c.batch_lock);
  bool in_shared = false;
  (void)c.shared.ScanReady([&](formats::FlushQueueEntry& e) {
    if (NamesBlock(e, file_number, block_number) && e.CacheOffset == cache_offset) {
      StampOf(e).store(0);
      in_shared = true;
    }
    return false;
  });
  // The service may be reading the entry right now; give it the time to
  // finish before the cache block's content is given up.
  if (in_shared) platform::SleepMs(16);
}

int32_t CacheFlushPipeline::FlushAllBounded() {
  if (threads_.empty()) return kOk;
  const uint64_t deadline = platform::MonotonicMs() + settings_.flush_all_bound_ms;
  auto rings_empty = [this] { return Of(FlushRingClass::kTable).ring.Empty() && Of(FlushRingClass::kIndex).ring.Empty(); };
  auto request = [&](std::atomic<bool> RingClass::*flag, platform::Event RingClass::*wake) {
    for (auto& c : classes_) {
      ((*c).*flag).store(true);
      ((*c).*wake).Set();
    }
    return WaitUntil([&] { return !(Of(FlushRingClass::kTable).*flag).load() && !(Of(FlushRingClass::kIndex).*flag).load(); },
                     deadline);
  };
  bool ok = WaitUntil(rings_empty, deadline);
  for (int round = 0; ok && round < 2; ++round) ok = request(&RingClass::drain_request, &RingClass::wake_collector);
  ok = ok && request(&RingClass::flush_all_request, &RingClass::wake_writer);
  if (ok && settings_.files != nullptr) {
    for (int file = 1; file < 256; ++file) {
      uint8_t kind = 0;
      const auto number = static_cast<uint8_t>(file);
      if (settings_.files->Lookup(number, &kind) != CachedFileStanding::kOpen) continue;
      if (kind != kCachedTableFileKind && kind != kCachedIndexFileKind) continue;
      settings_.files->MarkHeaderChainChanged(number, 0);
      SetHeaderWork(number);
    }
  }
  ok = ok && request(&RingClass::flush_all_request, &RingClass::wake_writer);
  ok = ok && WaitUntil([this] { return Of(FlushRingClass::kTable).shared.Empty() && Of(FlushRingClass::kIndex).shared.Empty(); },
                       deadline);
  if (ok) return kOk;
  Trace(kPipelineName, 1, kServiceWaitTimedOut,
        LocalText("刷新全部缓存块超时", "Flushing every cached block timed out: the persistence service did not take them"));
  return kServiceWaitTimedOut;
}

void CacheFlushPipeline::FlushAll() { (void)FlushAllBounded(); }

}  // namespace trelun
