/*
 * Attaches the server to the shared memory and events that a separate persistence service makes,
 * and lets go of them again. InitData runs the start in a fixed order: trace ring, system file,
 * wait for the load, events, redo ring, parameters, cache, system data, system thread. A failed
 * step returns at once and leaves what is already open to ReleaseData, which the destructor also
 * runs. SuspendSystemFile and RecoverResource give up and regain the system file while the rings
 * and events stay open. Readers without a lock go through attached_file_, which is published once
 * the load is over and cleared before the memory is unmapped.
 */
#include "server/system/system_manage.h"

#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <new>
#include <tuple>

#include "core/collation/collation.h"
#include "core/common/internal_codes.h"
#include "core/common/result_codes.h"
#include "core/locks/lock_pair_scope.h"
#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"
#include "core/log/trace_file.h"
#include "formats/layout_field.h"
#include "formats/log_ring.h"
#include "formats/status_block.h"
#include "formats/storage_command.h"
#include "formats/system_file_flags.h"
#include "formats/system_file_mapping.h"
#include "platform/clock.h"
#include "server/system/redo_abandoned_record.h"
#include "server/system/redo_copy_hold.h"
#include "server/system/sessions/session_info.h"
#include "server/system/sessions/session_table.h"
#include "server/system/storage_liveness.h"
#include "server/system/system_parameters.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace trelun {
namespace {

constexpr const char* kLogName = "InitData";
constexpr int32_t kLoadLogPeriodS = 300;
constexpr int32_t kLoadLogOffsetS = 5;
constexpr int32_t kSmallestTemporaryMemory = 4;
constexpr int32_t kRaisedTemporaryMemory = 24;
constexpr int32_t kMostLogicSlots = 100000;
constexpr int64_t kTicksPerSecond = 10000000;
constexpr uint32_t kSystemThreadStopMs = 60000;

// The manager whose parameters ReadInstalledParameter serves. It is set only once a system file is
// attached, whereas the singleton below may exist before that.
std::atomic<CSystemManage*> installed_manage{nullptr};
std::atomic<CSystemManage*> singleton{nullptr};

// The installed reader is a plain function without an object, so it finds the manager through the
// global pointer. With none installed it gives 0.
uint32_t ReadInstalledParameter(int32_t n) {
  CSystemManage* manage = installed_manage.load(std::memory_order_acquire);
  return manage == nullptr ? 0 : static_cast<uint32_t>(manage->GetParameterValue(n));
}

int32_t MagicWord(const void* base) {
  int32_t word = 0;
  // Copied bytewise, so the base needs no alignment for a 32-bit read.
  std::memcpy(&word, base, sizeof word);
  return word;
}

void LogInfo(const char* chinese, const char* english) { Trace(kLogName, 3, 100005000, "%s", LocalText(chinese, english)); }

// Opens an event the persistence service made; 0 or kLogEventInitializationFailed.
int32_t OpenEvent(platform::NamedEvent& event, const char* name, MessageCode code) {
  const int rc = event.Open(name);
  if (rc == 0) return kOk;
  Trace(kLogName, 1, code,
        LocalText("打开全局内存事件失败，错误码：%d，全局事件名：%s",
                  "Failed to open global memory event, error code: %d, global event name: %s"),
        rc, name);
  // The system's own error code goes only to the log; callers get this single code for any cause.
  return kLogEventInitializationFailed;
}

}  // namespace

CSystemManage::CSystemManage(SystemManageSettings settings, SystemSeams seams)
    : settings_(std::move(settings)), seams_(seams) {
  if (!settings_.clock_seconds) settings_.clock_seconds = [] { return static_cast<int64_t>(std::time(nullptr)); };
  if (!settings_.storage_alive) settings_.storage_alive = TrelunStorageRuns;
  accounts_.Bind(&blocks_, &lock(SystemLock::kCatalogue));
}

// A manager that was released earlier passes through ReleaseData again here; the started, loaded
// and built flags keep the seams from being stopped or freed twice. The seams are raw pointers and
// must outlive the manager.
CSystemManage::~CSystemManage() { ReleaseData(); }

// Opens the status block on first use and keeps it open while its service lives. A false result
// also empties status_, so code that runs after this call must test status_.valid() before using
// the view.
bool CSystemManage::StorageAlive() {
  if (!status_memory_.is_open()) {
    if (status_memory_.Open(formats::kStatusBlockName) != 0) return false;
    status_ = formats::StatusBlockView(static_cast<std::byte*>(status_memory_.data()), status_memory_.size());
  }
  if (status_.valid() && settings_.storage_alive(status_)) return true;
  // A leftover of a dead run: forget it, so that the next try opens the
  // block a new persistence service makes.
  status_ = {};
  status_memory_.Close();
  return false;
}

// True means that a stop was requested and the caller must give up its wait. Without a
// wait_for_stop callback this is a plain sleep that cannot be cut short.
bool CSystemManage::PauseOrStop(uint32_t ms) {
  if (!settings_.wait_for_stop) {
    platform::SleepMs(ms);
    return false;
  }
  if (!settings_.wait_for_stop(ms)) return false;
  TraceText(kLogName, 1, 100005023,
            LocalText("等待存储服务时收到停止请求，启动结束", "A stop request ended the wait for the storage service"));
  return true;
}

// Retries until the service has made the ring. An ordinary failure is logged on one chosen attempt
// only, so a long wait does not fill the log, while a ring with the wrong magic is logged each
// time it is met.
int32_t CSystemManage::OpenTraceRing() {
  for (int32_t attempt = 1; attempt <= settings_.open_tries; ++attempt) {
    const bool logged_try = attempt == settings_.logged_try;
    // The ring is not even opened while the service is dead, because it could be a leftover of an
    // earlier run. ESRCH then takes the place of the open error in the log.
    int rc = StorageAlive() ? trace_memory_.Open(formats::kTraceRingName) : ESRCH;
    if (rc == 0) {
      trace_view_ = formats::LogRingView(static_cast<std::byte*>(trace_memory_.data()), trace_memory_.size());
      if (trace_view_.valid() && trace_view_.LooksLike(formats::RingKind::kTrace)) return kOk;
      if (trace_view_.valid()) {
        Trace(kLogName, 1, 100005001,
              LocalText("日志共享内存数据标识%d(%d)不正确", "Incorrect log Shared memory data id with %d(%d) header"),
              MagicWord(trace_view_.base()), MagicWord(formats::kLogRingMagic));
      } else if (logged_try) {
        Trace(kLogName, 1, 100005002,
              LocalText("打开日志内存文件失败，错误码：%d，内存文件名：%s",
                        "Failed to open log memory file, error code: %d, memory filename: %s"),
              EINVAL, formats::kTraceRingName);
      }
      // The view points into the mapping, so it is emptied before the mapping closes.
      trace_view_ = {};
      trace_memory_.Close();
    } else if (logged_try) {
      Trace(kLogName, 1, 100005003,
            LocalText("打开日志内存文件失败，错误码：%d，内存文件名：%s",
                      "Failed to open log memory file, error code: %d, memory filename: %s"),
            rc, formats::kTraceRingName);
    }
    if (PauseOrStop(settings_.retry_interval_ms)) return kAttachStopped;
  }
  Trace(kLogName, 1, 100005005,
        LocalText("打开日志内存文件失败，错误码：%d，内存文件名：%s",
                  "Failed to open log memory file, error code: %d, memory filename: %s"),
        ENOENT, formats::kTraceRingName);
  return kLogInitializationFailed;
}

// Works like OpenTraceRing, with the header check as the test. image_ is assigned only after that
// check, so a failed or stopped wait leaves it as it was.
int32_t CSystemManage::OpenSystemFile() {
  for (int32_t attempt = 1; attempt <= settings_.open_tries; ++attempt) {
    const bool logged_try = attempt == settings_.logged_try;
    int rc = StorageAlive() ? system_memory_.Open(kSystemFileMappingName) : ESRCH;
    if (rc == 0) {
      SystemFileImage image(static_cast<uint8_t*>(system_memory_.data()), system_memory_.size());
      if (image.valid() && CheckSystemFileHeader(image) == kOk) {
        image_ = image;
        return kOk;
      }
      if (image.valid()) {
        Trace(kLogName, 1, 100005010,
              LocalText("系统共享内存数据标识%d(%d)不正确", "Incorrect system Shared memory data id with %d(%d) header"),
              MagicWord(image.base()), MagicWord(kSystemFileMagic));
      } else if (logged_try) {
        Trace(kLogName, 1, 100005011,
              LocalText("打开系统内存文件失败，错误码：%d，内存文件名：%s",
                        "Failed to open system memory file, error code: %d, memory filename: %s"),
              EINVAL, kSystemFileMappingName);
      }
      system_memory_.Close();
    } else if (logged_try) {
      Trace(kLogName, 1, 100005012,
            LocalText("打开系统内存文件失败，错误码：%d，内存文件名：%s",
                      "Failed to open system memory file, error code: %d, memory filename: %s"),
            rc, kSystemFileMappingName);
    }
    // Gives a sign of life about once per hundred attempts: 99, 199, 299 and so on.
    if (attempt % 100 == 99) {
      Trace(kLogName, 1, 100005013,
            LocalText("等待存储服务初始化系统文件内存，等待次数%d",
                      "Wait for the storage service to initialize the system file memory, and wait for the count %d"),
            attempt);
    }
    if (PauseOrStop(settings_.retry_interval_ms)) return kAttachStopped;
  }
  Trace(kLogName, 1, 100005014,
        LocalText("打开系统内存文件失败，内存文件名：%s", "Failed to open system memory file, memory filename: %s"),
        kSystemFileMappingName);
  return kOpenMemoryFileFailed;
}

// Polls the header's loading flag until the service clears it. Three things end the wait early:
// the service dies, its progress stands still for load_stall_limit_s seconds, or a stop is
// requested. A slow load that keeps moving may take as long as it needs.
int32_t CSystemManage::WaitForLoad() {
  uint8_t* header = image_.header();
  int64_t start = settings_.clock_seconds();
  int64_t last_logged = -1;
  // What the persistence service moves while it loads.
  auto load_area = [this] {
    return std::tuple(status_.valid() ? status_.StateByte() : 0, status_.valid() ? status_.ProgressDone() : 0,
                      status_.valid() ? status_.ProgressTotal() : 0);
  };
  // The three values are compared as a whole, so a change in any one of them counts as progress,
  // even a counter that goes down.
  auto seen = load_area();
  int64_t moved_at = start;
  while (LoadHeaderFlag(header, HeaderFlag::kLoading) == 1) {
    int64_t now = settings_.clock_seconds();
    // Both marks move to the new time. With a start of 1000 and a clock set back to 900, elapsed
    // becomes 0 and the stall count starts again, instead of both going negative.
    if (now < start) start = moved_at = now;  // the clock went back
    const int64_t elapsed = now - start;
    // Logs at 5, 305, 605 seconds and so on. last_logged stops a second line when several polls
    // fall within the same second.
    if (elapsed % kLoadLogPeriodS == kLoadLogOffsetS && elapsed != last_logged) {
      last_logged = elapsed;
      Trace(kLogName, 3, 100005020,
            LocalText("等待%d秒，存储服务正在加载数据", "Wait %d seconds for the storage service to load the data"),
            static_cast<int32_t>(elapsed));
    }
    // Asked before the progress is looked at, so that a dead service is reported at once and not
    // as a stall much later.
    if (!StorageAlive()) {
      TraceText(kLogName, 1, 100005021,
                LocalText("存储服务在加载数据时停止了", "The storage service stopped while it was loading the data"));
      return kOpenMemoryFileFailed;
    }
    if (auto area = load_area(); area != seen) {
      seen = area;
      moved_at = now;
    } else if (now - moved_at >= settings_.load_stall_limit_s) {
      Trace(kLogName, 1, 100005022,
            LocalText("存储服务的加载已经%d秒没有进展", "The storage service's load has not moved for %d seconds"),
            static_cast<int32_t>(now - moved_at));
      return kOpenMemoryFileFailed;
    }
    if (PauseOrStop(settings_.load_poll_ms)) return kAttachStopped;
  }
  return kOk;
}

int32_t CSystemManage::OpenEvents() {
  struct Named {
    platform::NamedEvent* event;
    const char* name;
    MessageCode code;
  };
  // The trace event is not in this table because InitData opens it earlier, together with the
  // trace ring. If one of these fails, those opened before it stay open until CloseSharedObjects.
  const Named events[] = {
      {&storage_event_, kStorageEventName, 100005029},
      {&flashback_event_, formats::kFlashbackRequestEventName, 100005030},
      {&flashback_end_event_, formats::kFlashbackAnswerEventName, 100005031},
      {&redo_data_event_, formats::kRedoDataEventName, 100005032},
      {&redo_room_event_, formats::kRedoRoomEventName, 100005037},
  };
  for (const Named& named : events) {
    if (int32_t rc = OpenEvent(*named.event, named.name, named.code); rc != kOk) return rc;
  }
  return kOk;
}

// Maps the ring, checks its shape, settles a record left unfinished by a dead server, and only
// then makes the writer. Both redo events must be open already, since the settling and the writer
// use them. Each failure after the mapping empties the view and closes the memory again.
int32_t CSystemManage::OpenRedoRing() {
  if (int rc = redo_memory_.Open(formats::kRedoRingName); rc != 0) {
    Trace(kLogName, 1, 100005033,
          LocalText("打开重做日志内存文件失败，错误码：%d，内存文件名：%s",
                    "Failed to open redo log memory file, error code: %d, memory filename: %s"),
          rc, formats::kRedoRingName);
    return kOpenMemoryFileFailed;
  }
  redo_view_ = formats::LogRingView(static_cast<std::byte*>(redo_memory_.data()), redo_memory_.size());
  // The writer trusts the ring's bounds, so they are checked here once.
  if (!redo_view_.valid() || !redo_view_.LooksLike(formats::RingKind::kRedo)) {
    Trace(kLogName, 1, 100005034,
          LocalText("打开重做日志内存文件后，映射操作内存地址失败，错误码：%d，内存文件名：%s",
                    "Open redo log memory file, then map operation memory address failed, error code: %d, memory "
                    "filename: %s"),
          EINVAL, formats::kRedoRingName);
    redo_view_ = {};
    redo_memory_.Close();
    return kMapMemoryFileAddressFailed;
  }
  // A dead server's half-copied record is cut off before this server's
  // first byte goes in.
  if (int32_t rc = SettleAbandonedRedoRecord(redo_view_, redo_data_event_, redo_room_event_,
                                             AbandonedRecordWait{settings_.redo.stall_limit_ms,
                                                                 settings_.redo.wait_ms});
      rc != kOk) {
    redo_view_ = {};
    redo_memory_.Close();
    return rc;
  }
  // A copy, because the callbacks are set on it and it is then moved into the writer; settings_
  // keeps its own values.
  RedoWriterOptions options = settings_.redo;
  // Reads status_ at the time of the call, not a view captured now, so the answer follows the
  // block that StorageAlive currently holds. The captured pointer requires that the writer goes
  // before the manager does.
  options.storage_alive = [this] { return settings_.storage_alive(status_); };
  options.large_record_copied = RedoCopyHoldFromEnvironment();
  redo_writer_.emplace(redo_view_, &redo_data_event_, &redo_room_event_, status_, lock(SystemLock::kRedoRing),
                       std::move(options));
  return kOk;
}

// Runs at the start and again after a recovery, because the parameters live in the system file and
// the file may have been replaced.
int32_t CSystemManage::ApplyParameters() {
  const int64_t stamp = LAYOUT_LOAD(image_.header(), SystemFileHeader, last_change);
  // A value of 3 is raised to 24, while 4 is kept. The write reuses the header's last change stamp
  // instead of taking a new one.
  if (ReadParameterValue(&image_, kParamTemporaryMemory) < kSmallestTemporaryMemory) {
    (void)WriteParameterValue(&image_, stamp, kParamTemporaryMemory, kRaisedTemporaryMemory);  // n is valid
  }
  const int32_t slots = ReadParameterValue(&image_, kParamTransactionLogicSlots);
  // The bounds come before the allocation: a negative count turned into size_t would ask for a
  // huge array. 1 and 100000 are both accepted.
  if (slots < 1 || slots > kMostLogicSlots) {
    Trace(kLogName, 1, 100005035,
          LocalText("事务逻辑锁槽参数不正确，参数值：%d", "Transaction logic lock slot parameter incorrect, parameter value: %d"),
          slots);
    return kMapMemoryFileAddressFailed;
  }
  // The closing parentheses zero the array, so every slot starts out cleared.
  logic_slots_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(slots) * kTransactionLogicSlotSize]());
  if (!logic_slots_) return kOutOfMemory;
  logic_slot_count_ = slots;
  // Widened before the multiplication, since 215 seconds already make 2150000000 ticks, more than
  // 32 signed bits hold. 30 seconds give 300000000.
  logic_timeout_ = static_cast<int64_t>(ReadParameterValue(&image_, kParamTransactionLogicTimeout)) * kTicksPerSecond;
  return kOk;
}

int32_t CSystemManage::AttachStatusBlock() {
  // Asked again because the service may have died since the file was opened. A true result also
  // guarantees that status_ is valid for the write below.
  if (!StorageAlive()) {
    Trace(kLogName, 1, 100005040,
          LocalText("打开闪存文件失败，错误码：%d，内存文件名：%s",
                    "Open flash memory file failure, error code: %d, memory file name: %s"),
          ESRCH, formats::kStatusBlockName);
    return kOpenMemoryFileFailed;
  }
  status_.SetState(formats::StorageState::kServerAttaching);
  return kOk;
}

// A size of 0 or an absent seam means running without a cache, which is no error; that is why
// other methods test cache_ first. If Initialize fails, the object stays in cache_ and ReleaseData
// closes it.
int32_t CSystemManage::StartCache() {
  const int32_t size = ReadParameterValue(&image_, kParamBufferCacheSize);
  if (size == 0 || seams_.cache == nullptr) return kOk;
  cache_ = seams_.cache->Create(size);
  if (!cache_) {
    Trace(kLogName, 1, 100005042, LocalText("分配缓存管理失败，错误码：%d", "Allocation cache management failed, error code: %d"),
          kOutOfMemory);
    return kOutOfMemory;
  }
  if (int32_t rc = cache_->Initialize(image_); rc != kOk) {
    Trace(kLogName, 1, 100005043,
          LocalText("缓存管理初始化失败，返回值：%d", "Cache management initialization failed, return value: %d"), rc);
    return rc;
  }
  return kOk;
}

// Frees the command slot before anything can use it and starts the system thread last, when the
// data is loaded. thread_started_ is set only after a successful start, so that ReleaseData does
// not stop a thread that never ran.
int32_t CSystemManage::StartRuntime() {
  status_.SetSlotBusy(false);
  status_.SetSlotCommand(formats::kSlotFree);
  if (int32_t rc = LoadRuntime(100005044); rc != kOk) return rc;
  if (seams_.system_thread != nullptr) {
    if (int32_t rc = seams_.system_thread->Start(*this); rc != kOk) return rc;
    thread_started_ = true;
  }
  return kOk;
}

// The part of the start that a recovery repeats. The caller passes the message code, so the log
// tells a failed start from a failed recovery. The system file must be published already, because
// the data load asks the manager for it.
int32_t CSystemManage::LoadRuntime(MessageCode load_failure) {
  stopping_.store(false, std::memory_order_release);
  // Needed for a run without a system data seam, which would otherwise keep a block map not sized
  // for this file.
  if (int32_t rc = blocks_.Reset(&image_); rc != kOk) return rc;
  if (seams_.system_data != nullptr) {
    if (int32_t rc = seams_.system_data->LoadSystemData(*this); rc != kOk) {
      Trace(kLogName, 1, load_failure,
            LocalText("加载系统数据失败，服务无法正确启动，错误码%d",
                      "Failed to load system data, service could not start correctly, error code %d"),
            rc);
      return rc;
    }
    data_loaded_ = true;
  }
  if (cache_) {
    if (int32_t rc = cache_->AttachCachedBlocks(); rc != kOk) return rc;
  }
  if (seams_.rollback != nullptr) {
    rollback_ = seams_.rollback->Create();
    if (!rollback_) return kOutOfMemory;
    if (int32_t rc = rollback_->Open(); rc != kOk) return rc;
  }
  event_scheduler_ = ReadParameterValue(&image_, kParamEventScheduler);
  // Written last, so a file whose load failed keeps the format version it came with.
  LAYOUT_STORE(image_.header(), SystemFileHeader, format_version, kSystemFileFormatVersion);
  return kOk;
}

// Stops transactions and lets them go on at once: the caller gains the wait for the running ones,
// not a lasting pause. With either seam absent there is nothing to wait for and the result is kOk,
// whatever the session.
int32_t CSystemManage::StopTransactions(SessionInfo* session) {
  if (seams_.timestamps == nullptr || seams_.lock_queues == nullptr) return kOk;
  if (session == nullptr) return kNullArgument;
  int64_t paused_at = 0;
  if (int32_t rc = seams_.timestamps->TransactionTimestampStop(*seams_.lock_queues, session->transaction, &paused_at,
                                                               kSuspendStopLimitS);
      rc != kOk) {
    return rc;
  }
  ResumeTransactions(session);
  return kOk;
}

void CSystemManage::ResumeTransactions(SessionInfo* session) {
  if (seams_.timestamps == nullptr || seams_.lock_queues == nullptr || session == nullptr) return;
  seams_.timestamps->EndTransactionStop(*seams_.lock_queues, session->transaction);
}

// Detaches the system file so that its memory can be replaced, keeping the rings, events and
// status block. A call without an attached file does nothing and gives kOk.
int32_t CSystemManage::SuspendSystemFile(SessionInfo* session) {
  if (system_file() == nullptr) return kOk;
  // The old value is kept so that a failed wait for the transactions can put it back and the
  // server goes on as before.
  const bool was_running = running_.exchange(false, std::memory_order_acq_rel);
  // A flush held the saves back: what changed since must be saved again
  // once the persistence service has put the new data in place, and no
  // transaction may still be writing into what is let go. The wait runs
  // before the first lock pair is taken: an open transaction may need it
  // to end.
  if (LoadHeaderFlag(image_.header(), HeaderFlag::kForbidSave) != 0) {
    PublishHeaderFlag(image_.header(), HeaderFlag::kChanged, 1);
    if (int32_t rc = StopTransactions(session); rc != kOk) {
      running_.store(was_running, std::memory_order_release);
      return rc;
    }
  }
  CSessionCriticalPtr hold(lock(SystemLock::kAttach), nullptr);
  // Tested a second time because another thread may have detached the file while this one waited
  // for the transactions or the lock.
  if (system_file() == nullptr) return kOk;
  // Copied out now, since the header itself disappears with the mapping.
  suspended_header_.assign(image_.header(), image_.header() + kSystemHeaderSize);
  // The descriptors the sessions point at go with the dictionary.
  if (seams_.sessions != nullptr) seams_.sessions->ForgetDatabase(nullptr);
  // The cache's last flush still asks the cached files: they close after it.
  if (cache_) cache_->Close();
  cache_.reset();
  // The loaded data is released while the blocks it was read from are still mapped.
  if (data_loaded_) seams_.system_data->ReleaseSystemData(*this);
  data_loaded_ = false;
  (void)blocks_.Reset(nullptr);  // an empty map needs no memory
  // Readers are cut off first, then get a moment to finish with the pointer they may have loaded,
  // and only after that is the memory unmapped. Closing first would pull the header away from
  // under them.
  attached_file_.store(nullptr, std::memory_order_release);
  platform::SleepMs(1);
  image_ = {};
  system_memory_.Close();
  if (rollback_) rollback_->Close();
  rollback_.reset();
  logic_slots_.reset();
  return kOk;
}

// The counterpart of SuspendSystemFile: attaches the new file and rebuilds what depended on the
// old one. An attached file means there is nothing to recover and gives kOk. The attach lock is
// held throughout, including the wait for the load.
int32_t CSystemManage::RecoverResource() {
  CSessionCriticalPtr hold(lock(SystemLock::kAttach), nullptr);
  if (system_file() != nullptr) return kOk;
  if (int32_t rc = OpenSystemFile(); rc != kOk) return rc;
  if (int32_t rc = WaitForLoad(); rc != kOk) {
    // The pointer for readers is still null here, so undoing the mapping returns to the suspended
    // state and the call can be repeated.
    image_ = {};
    system_memory_.Close();
    return rc;
  }
  database_id_ = LAYOUT_LOAD(image_.header(), SystemFileHeader, database_id);
  PublishHeaderFlag(image_.header(), HeaderFlag::kForbidSave, 0);
  // Must come before LoadRuntime, whose data load gives kNullArgument while system_file() is null.
  attached_file_.store(&image_, std::memory_order_release);
  if (status_.valid()) {
    status_.SetSlotBusy(false);
    status_.SetSlotCommand(formats::kSlotFree);
  }
  if (int32_t rc = ApplyParameters(); rc != kOk) return rc;
  if (int32_t rc = StartCache(); rc != kOk) return rc;
  if (int32_t rc = LoadRuntime(100132020); rc != kOk) return rc;
  // The suspend made the sessions forget their databases. They are looked up again by name,
  // because the old descriptors went with the old dictionary.
  if (seams_.sessions != nullptr && seams_.system_data != nullptr) {
    seams_.sessions->RebindDatabases(
        [this](const char* name, uint8_t* number) { return seams_.system_data->FindDatabase(name, number); });
  }
  return kOk;
}

int32_t CSystemManage::InitData() {
  // Held to the end of the method and released on every return, so a suspend or recovery cannot
  // run into a half-finished start.
  LockPairScope attach(lock(SystemLock::kAttach));

  start_time_ = platform::FileTimeNow();
  if (seams_.keywords != nullptr) {
    if (int32_t rc = seams_.keywords->Build(); rc != kOk) return rc;
    keywords_built_ = true;
  }
  // Opened before the rest so that messages from the later steps can go into the ring.
  if (int32_t rc = OpenTraceRing(); rc != kOk) return rc;
  trace_view_.SetServerProcessId(static_cast<uint32_t>(getpid()));
  if (int32_t rc = OpenEvent(trace_event_, formats::kTraceEventName, 100005006); rc != kOk) {
    return kLogInitializationFailed;
  }
  trace_writer_.emplace(trace_view_, &trace_event_, lock(SystemLock::kTraceRing), this, settings_.trace);
  if (settings_.install_trace_ring) InstallTraceRing(&*trace_writer_);
  LogInfo("Trelun主服务正在启动...", "Trelun main service is starting...");

  if (int32_t rc = OpenSystemFile(); rc != kOk) return rc;
  if (int32_t rc = WaitForLoad(); rc != kOk) return rc;
  database_id_ = LAYOUT_LOAD(image_.header(), SystemFileHeader, database_id);
  PublishHeaderFlag(image_.header(), HeaderFlag::kForbidSave, 0);
  // From here on readers see the header (parameters, the trace level).
  attached_file_.store(&image_, std::memory_order_release);
  // The manager is stored before the reader is installed, so the reader finds it from its first
  // call. ReleaseData undoes the two in the opposite order.
  installed_manage.store(this, std::memory_order_release);
  InstallSystemParameterReader(ReadInstalledParameter);
  // A wait timeout of 0 is replaced in the file itself, so later readers see the default as well.
  if (GetParameterValue(kParamWaitTimeout) == 0) {
    (void)SetParameterValue(LAYOUT_LOAD(image_.header(), SystemFileHeader, last_change), kParamWaitTimeout,
                            kDefaultWaitTimeout);  // n is valid and the header attached
  }
  // The order matters from here: the redo ring needs the events, and the cache and data load need
  // the parameters and a live status block.
  if (int32_t rc = OpenEvents(); rc != kOk) return rc;
  if (int32_t rc = OpenRedoRing(); rc != kOk) return rc;
  if (int32_t rc = ApplyParameters(); rc != kOk) return rc;
  if (int32_t rc = AttachStatusBlock(); rc != kOk) return rc;
  if (int32_t rc = StartCache(); rc != kOk) return rc;
  if (int32_t rc = StartRuntime(); rc != kOk) return rc;
  LogInfo("Trelun主服务已启动", "Trelun master service started");
  return kOk;
}

int32_t CSystemManage::GetParameterValue(int32_t n) const { return ReadParameterValue(system_file(), n); }

int32_t CSystemManage::SetParameterValue(int64_t stamp, int32_t n, int32_t value) {
  return WriteParameterValue(system_file(), stamp, n, value);
}

// False while no file is attached, and then *level is left untouched.
bool CSystemManage::TraceLevel(int32_t* level) const {
  const SystemFileImage* image = system_file();
  if (image == nullptr) return false;
  *level = ReadParameterValue(image, kParamTraceLevel);
  return true;
}

int32_t CSystemManage::WriteTraceToMemory(const char* name, uint32_t thread_id, int32_t level, MessageCode code,
                                          const char* text) {
  // Covers the time before the trace ring is open and after it is closed: the entry goes to the
  // trace file and the result is 1.
  if (!trace_writer_) {
    WriteTraceToFile(name, thread_id, level, code, text);
    return 1;
  }
  return trace_writer_->WriteEntry(name, thread_id, level, code, text);
}

int32_t CSystemManage::WriteRedoControl(uint8_t kind, uint8_t sub_kind, uint16_t value14, int64_t stamp,
                                        uint16_t value12, uint64_t* end) {
  // There is a writer only between OpenRedoRing and CloseSharedObjects. Outside that span the redo
  // calls give this code and write nothing.
  if (!redo_writer_) return kRedoRingNotAttached;
  return redo_writer_->WriteRedoControl(kind, sub_kind, value14, stamp, value12, end);
}

int32_t CSystemManage::WriteLog(CBaseBson& document, uint64_t* end, RedoSpan* span) {
  if (!redo_writer_) return kRedoRingNotAttached;
  return redo_writer_->WriteLog(document, end, span);
}

int32_t CSystemManage::RequestRedoLogSwitch() const {
  if (!redo_writer_) return kRedoRingNotAttached;
  redo_writer_->RequestSeal();
  return kOk;
}

bool CSystemManage::RedoWaitsForGroup() const {
  if (!redo_view_.valid()) return false;
  auto* byte = reinterpret_cast<uint8_t*>(redo_view_.base() + offsetof(formats::LogRingHeader, redoNextGroupBusy));
  // The byte lies in memory shared with another process, so it is read atomically in place; a
  // plain read could be kept or reordered by the compiler. Without a ring the answer is false.
  return std::atomic_ref<uint8_t>(*byte).load(std::memory_order_acquire) == formats::kRedoNextGroupWaitedFor;
}

const CCharCompare& CSystemManage::LoadPinyinCollation() {
  // Looked up on first use and remembered. The manager only points at the collation and never
  // frees it.
  if (collation_ == nullptr) collation_ = &PinyinCollation();
  return *collation_;
}

// The order is wake, unmap, close. The events are closed last because the two ring writers hold
// pointers to them and must be gone by then.
void CSystemManage::CloseSharedObjects() {
  // Wake whoever waits on the other side before the handles go.
  for (platform::NamedEvent* event :
       {&redo_room_event_, &trace_event_, &redo_data_event_, &flashback_event_, &storage_event_}) {
    event->Set();
  }
  // No writer may be inside a ring while it is unmapped.
  EnterLockPair(lock(SystemLock::kRedoRing));
  // The writer goes first, then the view it used, then the memory under both.
  redo_writer_.reset();
  redo_view_ = {};
  redo_memory_.Close();
  LeaveLockPair(lock(SystemLock::kRedoRing));
  // Taken out before the writer is destroyed, so that new trace calls no longer arrive at it.
  if (trace_writer_ && settings_.install_trace_ring) InstallTraceRing(nullptr);
  EnterLockPair(lock(SystemLock::kTraceRing));
  trace_writer_.reset();
  trace_view_ = {};
  trace_memory_.Close();
  LeaveLockPair(lock(SystemLock::kTraceRing));
  for (platform::NamedEvent* event : {&storage_event_, &flashback_event_, &flashback_end_event_, &redo_data_event_,
                                      &redo_room_event_, &trace_event_}) {
    event->Close();
  }
}

// Takes everything down, whether the start finished, stopped halfway or never ran; flags and null
// tests decide what there is to undo. The users of the data stop before the data goes, and the
// data goes before the memory it lies in.
int32_t CSystemManage::ReleaseData() {
  stopping_.store(true, std::memory_order_release);
  running_.store(false, std::memory_order_release);
  if (status_.valid()) status_.SetPresence(formats::ServerPresence::kNone);
  if (cache_) cache_->Close();
  cache_.reset();
  // The thread was given this manager, so it must stop before the workload records and system data
  // are released. The limit is 60000 ms.
  if (thread_started_) seams_.system_thread->Stop(kSystemThreadStopMs);
  thread_started_ = false;
  ReleaseWorkload();
  flashback_end_event_.Set();
  if (data_loaded_) seams_.system_data->ReleaseSystemData(*this);
  data_loaded_ = false;
  // Only the installed manager removes the reader; releasing another one must not cut off the
  // parameters of the one in use.
  if (installed_manage.load(std::memory_order_acquire) == this) {
    InstallSystemParameterReader(nullptr);
    installed_manage.store(nullptr, std::memory_order_release);
  }
  (void)blocks_.Reset(nullptr);  // an empty map needs no memory
  attached_file_.store(nullptr, std::memory_order_release);
  // Lock-free readers that loaded the header just before may still use it.
  platform::SleepMs(3);
  image_ = {};
  system_memory_.Close();
  CloseSharedObjects();
  if (rollback_) rollback_->Close();
  rollback_.reset();
  logic_slots_.reset();
  if (keywords_built_) seams_.keywords->Free();
  keywords_built_ = false;
  if (status_.valid()) status_.SetPresence(formats::ServerPresence::kNone);
  // Kept until now because the redo writer's liveness callback reads this view; the writer was
  // destroyed in CloseSharedObjects.
  status_ = {};
  platform::SleepMs(1);
  status_memory_.Close();
  return kOk;
}

void CSystemManage::ReleaseWorkload() {
  // The system thread, which writes the records, has stopped; a reader of
  // the workload view holds the lock while it reads.
  CSessionCriticalPtr hold(lock(SystemLock::kWorkload), nullptr);
  workload_.reset();
  newest_workload_ = nullptr;
  total_contentions_ = 0;
}

// Makes a manager with default settings when none exists, but does not start it: InitData is a
// separate call. The result is null when memory runs out.
CSystemManage* GetSystemManage() {
  CSystemManage* manage = singleton.load(std::memory_order_acquire);
  if (manage == nullptr) {
    manage = new (std::nothrow) CSystemManage();
    singleton.store(manage, std::memory_order_release);
  }
  return manage;
}

CSystemManage* CreateSystemManage(SystemManageSettings settings, SystemSeams seams) {
  auto* made = new (std::nothrow) CSystemManage(std::move(settings), seams);
  CSystemManage* expected = nullptr;
  // Only the first manager becomes the singleton. If one is already there, the new object is
  // deleted, and the caller gets null just as it does when memory runs out.
  if (made == nullptr || !singleton.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
    delete made;
    return nullptr;
  }
  return made;
}

// The pointer is swapped out before the destructor runs, so nobody can fetch a manager that is
// being torn down. Without a manager this does nothing.
void DestroySystemManage() { delete singleton.exchange(nullptr, std::memory_order_acq_rel); }

}  // namespace trelun
