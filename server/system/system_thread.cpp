/*
 * Runs a loop on a thread of its own that answers requests for copies of file heads and does
 * periodic clean-ups between them. Start gathers the parts from the manager and passes them to
 * StartWith, which checks them and launches Run; Run answers requests through CopyHead. Stop
 * raises an atomic flag, then waits on a condition variable until Run reports its end, so parts_
 * must not change while the thread lives.
 */
#include "server/system/system_thread.h"

#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/system_file.h"
#include "platform/clock.h"
#include "server/system/sessions/session_table.h"
#include "server/system/system_manage.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace trelun {
namespace {

constexpr const char* kLogName = "MemStorageThread";
constexpr int kUpkeepEvery = 4;

}  // namespace

SystemThread::~SystemThread() { Stop(60000); }

int32_t SystemThread::CopyHead(uint8_t file, std::span<std::byte> area) {
  const auto room = static_cast<int64_t>(area.size());
  if (file == kSystemFileNumber) {
    if (room < kSystemHeaderSize) {
      Trace(kLogName, kLogSystemFileHeaderSizeException, static_cast<int>(kSystemHeaderSize), static_cast<int>(room));
      return kFlashbackAreaTooSmall;
    }
    return parts_.blocks->TakeHeaderSnapshot({reinterpret_cast<uint8_t*>(area.data()), area.size()});
  }
  int32_t result = kOk;
  {
    // The lock is held through CopyHeader, whose return sits inside this scope. The missing entry
    // and the unopened file leave the scope first, so their failure is logged with the lock
    // released.
    CSessionCriticalPtr hold(parts_.files->lock(), nullptr);
    QuoltFileEntry* entry = parts_.files->entry(file);
    if (entry == nullptr) {
      result = kNullArgument;
    } else if (entry->closing) {
      // A resize has it closed; the persistence service tries again later.
      return kFileClosingForResize;
    } else if (!entry->file) {
      result = kInstanceNotInitialized;
    } else {
      return entry->file->CopyHeader(area);
    }
  }
  Trace(kLogName, kLogFailedGetCorrespondingFileData, result, file);
  return result;
}

void SystemThread::Run() {
  if (parts_.thread_begin) parts_.thread_begin();
  formats::MarkServerAttached(parts_.status);
  TraceText(kLogName, kLogMemStorageThreadThreadStarted);
  const formats::HeadCopier copier = [this](uint8_t file, int64_t, std::span<std::byte> area) {
    return CopyHead(file, area);
  };
  int idle_turns = 0;
  while (!stop_.load(std::memory_order_acquire)) {
    if (parts_.attached() == nullptr) {
      platform::SleepMs(parts_.status.WaitMillis());
      continue;
    }
    const formats::ServerRound round = formats::ServeFlashbackRound(parts_.status, parts_.events, copier);
    // A ping ends the loop only while the manager is stopping. stop_ may still be false then, in
    // which case the presence stays as it was.
    if (round == formats::ServerRound::kAnsweredPing && parts_.manager_stopping && parts_.manager_stopping()) break;
    // The order of the tests matters: idle_turns grows only in an idle round, so the upkeep runs
    // on idle turns 4, 8 and 12, and busy rounds in between neither count nor reset it.
    if (round == formats::ServerRound::kIdle && ++idle_turns % kUpkeepEvery == 0 && parts_.timestamp_upkeep) {
      parts_.timestamp_upkeep();
    }
    if (parts_.purge) parts_.purge();
    if (parts_.sessions != nullptr) parts_.sessions->PurgeClosedSessions();
  }
  // An orderly stop: the persistence service must not start the server again.
  if (stop_.load(std::memory_order_acquire)) parts_.status.SetPresence(formats::ServerPresence::kNone);
  TraceText(kLogName, kLogMemStorageThreadThreadExits);
  if (parts_.thread_end) parts_.thread_end();
  running_.store(false, std::memory_order_release);
  // finished_ changes under the mutex Stop waits with, so the notification cannot fall between
  // Stop's check and its sleep.
  std::lock_guard<std::mutex> hold(mutex_);
  finished_ = true;
  ended_.notify_all();
}

int32_t SystemThread::StartWith(SystemThreadParts parts) {
  if (thread_.joinable()) return kOk;
  parts_ = std::move(parts);
  if (!parts_.attached || parts_.blocks == nullptr || parts_.files == nullptr || !parts_.status.valid()) {
    return kNullArgument;
  }
  stop_.store(false, std::memory_order_release);
  finished_ = false;
  running_.store(true, std::memory_order_release);
  thread_ = std::thread([this] { Run(); });
  return kOk;
}

int32_t SystemThread::Start(CSystemManage& manage) { return StartWith(SystemThreadPartsOf(manage)); }

// The lambdas keep a reference to the manager, which must therefore outlive the thread. purge and
// the begin and end hooks stay empty here; Run tests each before calling it.
SystemThreadParts SystemThreadPartsOf(CSystemManage& manage) {
  SystemThreadParts parts;
  parts.status = manage.status_block();
  parts.events = manage.flashback_events();
  parts.attached = [&manage] { return manage.system_file(); };
  parts.blocks = &manage.system_blocks();
  parts.files = &manage.data_files();
  parts.manager_stopping = [&manage] { return manage.stopping(); };
  parts.sessions = manage.session_table();
  if (CTimestampManage* stamps = manage.timestamps()) parts.timestamp_upkeep = [stamps] { stamps->AdvanceHorizon(); };
  return parts;
}

void SystemThread::Stop(uint32_t wait_ms) {
  if (!thread_.joinable()) return;
  stop_.store(true, std::memory_order_release);
  // Set after the flag, so a thread woken by the event finds stop_ already true. A detached thread
  // sleeps out its interval first.
  if (parts_.events.request != nullptr) parts_.events.request->Set();
  std::unique_lock<std::mutex> hold(mutex_);
  const bool ended = ended_.wait_for(hold, std::chrono::milliseconds(wait_ms), [this] { return finished_; });
  hold.unlock();
  if (ended) {
    thread_.join();
  } else {
    // A thread stuck in a copy is left behind rather than holding the stop.
    Trace(kLogName, kLogSystemThreadDidNotStopWithin, wait_ms);
    thread_.detach();
  }
}

}  // namespace trelun
