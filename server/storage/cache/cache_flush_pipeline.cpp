#include "server/storage/cache/cache_flush_pipeline.h"

#include <cstring>
#include <iterator>
#include <string>

#include "core/common/internal_codes.h"
#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "formats/flush_event_names.h"
#include "formats/system_file.h"
#include "platform/clock.h"
#include "server/storage/cache/cache_flush_ring_class.h"
#include "server/storage/cache/flush_entry_access.h"

namespace trelun {
namespace {

constexpr const char* kPipelineName = "CCacheIOManage";
constexpr uint32_t kCollectorAckMs = 16;

// The four threads in the order they start: name, system session id,
// whether it writes to the shared ring (else it collects from its local
// ring), its class, and its message codes (creation failed, no session,
// started, closed).
struct ThreadRole {
  const char* name;
  uint32_t session_id;
  bool writer;
  FlushRingClass ring;
  int32_t create_code;
  int32_t no_session_code;
  int32_t started_code;
  int32_t closed_code;
};
constexpr ThreadRole kThreadRoles[] = {
    {"FlushThread", 7, true, FlushRingClass::kTable, 122001051, 122009001, 122009006, 122009008},
    {"FlushIndexThread", 8, true, FlushRingClass::kIndex, 122001053, 122010001, 122010006, 122010008},
    {"CacheFlushThread", 5, false, FlushRingClass::kTable, 122001052, 122007001, 122007006, 122007008},
    {"CacheFlushIndexThread", 6, false, FlushRingClass::kIndex, 122001054, 122008001, 122008006, 122008008},
};
constexpr int32_t kThreadCount = 4;
static_assert(std::size(kThreadRoles) == kThreadCount);

// The names of the threads whose flag is still up, for the logs.
template <typename Flags>
std::string RunningNames(const Flags& running) {
  std::string names;
  for (int32_t i = 0; i < kThreadCount; ++i) {
    if (!running[i].load()) continue;
    if (!names.empty()) names += ", ";
    names += kThreadRoles[i].name;
  }
  return names;
}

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

// A stop that times out is logged by StopThreads, which then detaches the threads.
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
  for (int32_t role = 0; role < kThreadCount; ++role) {
    running_[role].store(true);
    try {
      threads_.emplace_back([this, role] { RunThread(role); });
    } catch (const std::system_error& error) {
      running_[role].store(false);
      Trace(kPipelineName, 1, kThreadRoles[role].create_code,
            LocalText("创建%s线程失败，错误码：%d", "Failed to create %s thread, error code: %d"),
            kThreadRoles[role].name, error.code().value());
      (void)StopThreads();  // the start's failure is the one reported; a stop timeout logs itself
      return kStartCacheThreadFailed;
    }
  }
  return kOk;
}

void CacheFlushPipeline::RunThread(int32_t role) {
  const ThreadRole& r = kThreadRoles[role];
  SessionInfo* session = nullptr;
  if (settings_.sessions != nullptr &&
      CreateSystemSession(*settings_.sessions, settings_.read_parameter, r.session_id, r.name, &session) != kOk) {
    TraceText(r.name, 1, r.no_session_code,
              LocalText("生成Session数据失败，线程退出", "Failed to create session data, thread exits"));
    running_[role].store(false);
    return;
  }
  Trace(r.name, 3, r.started_code, LocalText("%s线程启动！", "%s thread started!"),
        r.writer ? "FlushThread" : "CacheFlushThread");
  if (r.writer) {
    WriterLoop(r.ring);
  } else {
    CollectorLoop(r.ring);
  }
  Trace(r.name, 3, r.closed_code, LocalText("关闭%s线程！", "Close the %s thread!"),
        r.writer ? "FlushThread" : "CacheFlushThread");
  if (session != nullptr) UnregisterSession(*settings_.sessions, &session);
  running_[role].store(false);
}

int32_t CacheFlushPipeline::StopThreads() {
  stop_.store(true, std::memory_order_release);
  for (auto& c : classes_) {
    c->wake_collector.Set();
    c->wake_writer.Set();
  }
  const uint64_t deadline = platform::MonotonicMs() + settings_.stop_bound_ms;
  const bool stopped = WaitUntil(
      [this] {
        for (const auto& flag : running_) {
          if (flag.load()) return false;
        }
        return true;
      },
      deadline);
  if (!stopped) {
    Trace(kPipelineName, 1, kServiceWaitTimedOut,
          LocalText("停止刷新线程超时，仍在运行：%s", "Stopping the flush threads timed out, still running: %s"),
          RunningNames(running_).c_str());
  }
  for (std::thread& thread : threads_) {
    if (stopped) {
      thread.join();
    } else {
      thread.detach();
    }
  }
  threads_.clear();
  return stopped ? kOk : kServiceWaitTimedOut;
}

void CacheFlushPipeline::WakeFlushThreads() {
  for (auto& c : classes_) {
    c->wake_collector.Set();
    c->wake_writer.Set();
  }
  platform::SleepMs(1);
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
    (void)acknowledge_.Wait(kCollectorAckMs);  // a short nudge: the push looks at its slot again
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

void CacheFlushPipeline::ResetFlushTimestamp(int64_t stamp) {
  uint8_t* header = settings_.system_file_header ? settings_.system_file_header() : nullptr;
  if (header == nullptr) return;
  // The lists belonged to transactions of the run before the recovery;
  // none of them is open any more.
  constexpr size_t kListCounts[] = {offsetof(SystemFileHeader, pending_index_count),
                                    offsetof(SystemFileHeader, pending_table_count)};
  constexpr FlushRingClass kOrder[] = {FlushRingClass::kIndex, FlushRingClass::kTable};
  for (int i = 0; i < 2; ++i) {
    RingClass& c = Of(kOrder[i]);
    const uint16_t none = 0;
    std::memcpy(header + kListCounts[i], &none, sizeof none);
    c.ring.PushStamp(stamp, [&] {
      c.wake_collector.Set();
      (void)acknowledge_.Wait(kCollectorAckMs);  // a short nudge, as in QueueBlock
    });
    c.wake_collector.Set();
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
    (void)RequestDrain(*c);
    c->wake_collector.Set();
  }
}

int64_t CacheFlushPipeline::RequestDrain(RingClass& c) {
  const int64_t mark = c.ring.queued();
  // A later request may have asked for more already: the mark only rises.
  int64_t asked = c.drain_mark.load();
  while (asked < mark && !c.drain_mark.compare_exchange_weak(asked, mark)) {
  }
  c.drain_request.store(true);
  return mark;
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

void CacheFlushPipeline::ChangeBlockEntries(uint8_t file_kind, uint8_t file_number, uint32_t block_number,
                                            int64_t cache_offset,
                                            const std::function<void(formats::FlushQueueEntry&)>& change) {
  RingClass& c = Of(ClassOfKind(file_kind));
  auto visit = [&](formats::FlushQueueEntry& e) {
    if (NamesBlock(e, file_number, block_number) && e.CacheOffset == cache_offset) change(e);
    return false;
  };
  (void)c.ring.ScanReady(visit);  // the visit never stops the scan: nothing to learn from it
  EnterLockPair(c.batch_lock);
  for (auto& table : c.tables) {
    formats::FlushQueueEntry* held = table->Find(file_number, block_number);
    if (held != nullptr && held->CacheOffset == cache_offset) change(*held);
  }
  LeaveLockPair(c.batch_lock);
  bool in_shared = false;
  // The visit never stops the scan; what it found is in in_shared.
  (void)c.shared.ScanReady([&](formats::FlushQueueEntry& e) {
    if (NamesBlock(e, file_number, block_number) && e.CacheOffset == cache_offset) {
      change(e);
      in_shared = true;
    }
    return false;
  });
  // The service may be reading the entry right now; give it the time to
  // finish before the cache block's content is given up.
  if (in_shared) platform::SleepMs(16);
}

void CacheFlushPipeline::CancelBlockFlush(uint8_t file_kind, uint8_t file_number, uint32_t block_number,
                                          int64_t cache_offset) {
  ChangeBlockEntries(file_kind, file_number, block_number, cache_offset,
                     [](formats::FlushQueueEntry& e) { StampOf(e).store(0); });
}

void CacheFlushPipeline::MoveBlockFlush(uint8_t file_kind, uint8_t file_number, uint32_t block_number,
                                        int64_t from_offset, int64_t to_offset) {
  ChangeBlockEntries(file_kind, file_number, block_number, from_offset, [to_offset](formats::FlushQueueEntry& e) {
    CacheOffsetOf(e).store(to_offset, std::memory_order_release);
  });
}

bool CacheFlushPipeline::RequestAndWait(std::atomic<bool> RingClass::*flag, platform::Event RingClass::*wake,
                                        uint64_t deadline) {
  for (auto& c : classes_) {
    ((*c).*flag).store(true);
    ((*c).*wake).Set();
  }
  return WaitUntil([&] { return !(Of(FlushRingClass::kTable).*flag).load() && !(Of(FlushRingClass::kIndex).*flag).load(); },
                   deadline);
}

bool CacheFlushPipeline::DrainAndWait(uint64_t deadline) {
  int64_t marks[2] = {};
  for (int i = 0; i < 2; ++i) {
    marks[i] = RequestDrain(*classes_[i]);
    classes_[i]->wake_collector.Set();
  }
  return WaitUntil(
      [&] {
        bool done = true;
        for (int i = 0; i < 2; ++i) {
          RingClass& c = *classes_[i];
          if (c.cut_through.load(std::memory_order_acquire) >= marks[i]) continue;
          done = false;
          // A collector that ended the drain for an older mark is asked again.
          if (!c.drain_request.load()) {
            (void)RequestDrain(c);
            c.wake_collector.Set();
          }
        }
        return done;
      },
      deadline);
}

bool CacheFlushPipeline::SharedTakenAndWait(uint64_t deadline) {
  const SharedRingMark table = Of(FlushRingClass::kTable).shared.Mark();
  const SharedRingMark index = Of(FlushRingClass::kIndex).shared.Mark();
  return WaitUntil(
      [&] {
        return Of(FlushRingClass::kTable).shared.TakenThrough(table) &&
               Of(FlushRingClass::kIndex).shared.TakenThrough(index);
      },
      deadline);
}

int64_t CacheFlushPipeline::FailuresRead() const {
  return Of(FlushRingClass::kTable).failures_read.load() + Of(FlushRingClass::kIndex).failures_read.load();
}

int32_t CacheFlushPipeline::FlushAllBounded() {
  if (threads_.empty()) return kOk;
  for (const auto& flag : running_) {
    if (flag.load()) continue;
    Trace(kPipelineName, 1, kStartCacheThreadFailed,
          LocalText("刷新线程未运行，无法刷新全部缓存块，仍在运行：%s",
                    "A flush thread is not running, cached blocks cannot all be flushed; running: %s"),
          RunningNames(running_).c_str());
    return kStartCacheThreadFailed;
  }
  const uint64_t deadline = platform::MonotonicMs() + settings_.flush_all_bound_ms;
  const char* waiting_for = nullptr;
  auto step = [&](const char* what, const std::function<bool()>& done) {
    if (waiting_for == nullptr && !done()) waiting_for = what;
    return waiting_for == nullptr;
  };
  // Every wait is for what was queued when it began, never for a ring
  // that is empty: under a steady stream of commits a ring seldom is, and
  // a statement that flushes everything would wait for the stream to end.
  auto drain = [&] { return DrainAndWait(deadline); };
  auto write = [&] { return RequestAndWait(&RingClass::flush_all_request, &RingClass::wake_writer, deadline); };
  auto shared_taken = [&] { return SharedTakenAndWait(deadline); };
  // The collectors take in the local rings; they need not wait for their
  // next idle turn to start.
  const int64_t queued[2] = {classes_[0]->ring.queued(), classes_[1]->ring.queued()};
  for (auto& c : classes_) c->wake_collector.Set();
  step("the local rings", [&] {
    return WaitUntil([&] { return classes_[0]->ring.taken() >= queued[0] && classes_[1]->ring.taken() >= queued[1]; },
                     deadline);
  });
  step("the collectors", drain);
  step("the collectors", drain);
  step("the writers", write);
  if (waiting_for == nullptr && settings_.files != nullptr) {
    for (int file = 1; file < 256; ++file) {
      uint8_t kind = 0;
      const auto number = static_cast<uint8_t>(file);
      if (settings_.files->Lookup(number, &kind) != CachedFileStanding::kOpen) continue;
      if (kind != kCachedTableFileKind && kind != kCachedIndexFileKind) continue;
      settings_.files->MarkHeaderChainChanged(number, 0);
      SetHeaderWork(number);
    }
  }
  step("the writers", write);
  // Each writer turn reads back the results of the entries the service
  // has handled; a failure among them queues what it named again, which
  // the same turn hands over. Done once a turn after the service took what
  // was handed over read no failure, and what that turn handed over was
  // taken. Failures count from before the wait: a writer may read one back
  // while it frees a slot for its next push.
  for (bool failed = true; failed && waiting_for == nullptr;) {
    const int64_t before = FailuresRead();
    step("the persistence service to take both shared rings", shared_taken);
    step("the writers", write);
    failed = FailuresRead() != before;
  }
  step("the persistence service to take both shared rings", shared_taken);
  if (waiting_for == nullptr) return kOk;
  Trace(kPipelineName, 1, kServiceWaitTimedOut,
        LocalText("刷新全部缓存块超时，等待：%s", "Flushing every cached block timed out, waiting for: %s"), waiting_for);
  return kServiceWaitTimedOut;
}

// The interface's form has no result: FlushAllBounded logs each failure.
void CacheFlushPipeline::FlushAll() { (void)FlushAllBounded(); }

}  // namespace trelun
