// The system manager's upkeep of storage beside the system thread: the
// full flush before a backup, the redo durability waits, the workload records and the
// deletion of old backups and archive logs. Every wait on the persistence
// service is bounded and a bound reached is reported as a failure.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/locks/lock_pair.h"
#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/layout_field.h"
#include "formats/log_ring.h"
#include "formats/storage_command.h"
#include "formats/system_file_header_fields.h"
#include "platform/clock.h"
#include "platform/path_inside.h"
#include "platform/paths.h"
#include "server/system/cache_workload_counters.h"
#include "server/system/system_manage.h"
#include "server/system/system_parameters.h"

namespace trelun {
namespace {

constexpr int32_t kMostArchivePaths = 6;
constexpr int32_t kLoggedWorkload = 10000;
// A redo durability wait sleeps on the durable count at most this long
// before it asks whether the persistence service still runs.
constexpr uint32_t kRedoWaitSliceMs = 100;

// The archive destinations of the header: at most six, each ending in '/'.
std::vector<std::string> ArchivePaths(const SystemFileImage& image) {
  const auto* header = reinterpret_cast<const SystemFileHeader*>(image.header());
  const std::string field(ReadTextField(header->archive_path));
  std::vector<std::string> paths;
  size_t start = 0;
  while (start <= field.size() && static_cast<int32_t>(paths.size()) < kMostArchivePaths) {
    size_t end = field.find(';', start);
    if (end == std::string::npos) end = field.size();
    std::string path = field.substr(start, end - start);
    if (!path.empty()) {
      if (path.back() != '/') path += '/';
      paths.push_back(std::move(path));
    }
    start = end + 1;
  }
  return paths;
}

// The number of an archive log's name: the digits after its first three
// characters up to the '.', any other character starting it again at 0.
int64_t ArchiveLogNumber(const std::string& name) {
  int64_t number = 0;
  for (size_t i = 3; i < name.size() && name[i] != '.'; ++i) {
    number = name[i] >= '0' && name[i] <= '9' ? number * 10 + (name[i] - '0') : 0;
  }
  return number;
}

// Deletes a regular file inside the instance; false when it is not one or
// stays.
bool DeleteInside(const std::string& folder, const std::string& path) {
  struct stat info {};
  if (!platform::PathInsideFolder(folder, path) || lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return false;
  }
  return unlink(path.c_str()) == 0;
}

}  // namespace

uint64_t CSystemManage::ClockedStoragePort::NowMs() {
  return settings_.monotonic_ms ? settings_.monotonic_ms() : platform::MonotonicMs();
}

void CSystemManage::ClockedStoragePort::Sleep(uint32_t ms) {
  if (settings_.sleep_ms) settings_.sleep_ms(ms);
  else platform::SleepMs(ms);
}

void CSystemManage::ClockedStoragePort::AwaitAnswer(uint8_t* header, uint32_t ms) {
  if (settings_.sleep_ms) settings_.sleep_ms(1);
  else (void)AwaitStorageAnswer(header, ms);
}

bool CSystemManage::ClockedStoragePort::StorageRunning() {
  return !status_.valid() || !settings_.storage_alive || settings_.storage_alive(status_);
}

bool CSystemManage::ClockedStoragePort::AwaitRedoDurableChange(const formats::StatusBlockView& status, uint64_t seen,
                                                               uint64_t storage_end, uint32_t ms) {
  // An injected clock stands in for every timed wait.
  if (settings_.sleep_ms) {
    settings_.sleep_ms(ms);
  } else {
    status.WaitRedoDurableReach(seen, storage_end, platform::WaitDeadline::AfterMs(ms));
  }
  return status.RedoDurableBytes() != seen;
}

int32_t CSystemManage::FlushAllToDisk() {
  CSessionCriticalPtr hold(lock(SystemLock::kFileTable), nullptr);
  const SystemFileImage* image = system_file();
  if (image == nullptr) return kNullArgument;
  // Cached blocks first: storage command 3 then writes what their flush
  // handed over.
  if (cache_) {
    if (int32_t rc = cache_->FlushAll(); rc != kOk) {
      Trace("FlushAllToDisk", kLogNotEveryCachedBlockCouldWrittenInFlushAllToDisk, rc);
      return rc;
    }
  }
  StorageCommandWait wait;
  wait.limit_ms = settings_.flush_bound_ms;
  for (uint8_t command : {storage_command::kSave, storage_command::kFlushBlockFiles}) {
    if (int32_t rc = RunStorageCommand(*image, command, wait, storage_port_); rc != kOk) {
      Trace("FlushAllToDisk", kLogStorageServiceDidNotFinishCommand, command);
      return rc;
    }
  }
  LAYOUT_STORE(image->header(), SystemFileHeader, forbid_save, uint8_t{1});
  return kOk;
}

int32_t CSystemManage::SaveForStatement() {
  CSessionCriticalPtr hold(lock(SystemLock::kFileTable), nullptr);
  const SystemFileImage* image = system_file();
  if (image == nullptr) return kNullArgument;
  // The files first: a crash between the two leaves at most a file entry
  // that no record names, never a record whose table its file lacks.
  if (cache_) {
    if (int32_t rc = cache_->FlushAll(); rc != kOk) return rc;
  }
  for (uint8_t command : {storage_command::kFlushBlockFiles, storage_command::kSave}) {
    if (int32_t rc = RunStorageCommand(*image, command, image->Limit(), storage_port_);
        rc != kOk) {
      return rc;
    }
  }
  return kOk;
}

int32_t CSystemManage::WaitRedoDurable(uint64_t end, uint32_t bound_ms) {
  if (!status_.valid() || !redo_view_.valid() || !redo_writer_) return kServiceNotRunning;
  const uint64_t start = storage_port_.NowMs();
  redo_writer_->MeetRestartedStorage();
  // A persistence service started again during the wait may not hold what
  // the old one took: the wait fails.
  const int32_t storage_pid = status_.ProcessId();
  for (;;) {
    // Read before the check: a publish after it changes the word the sleep
    // compares, so the sleep ends at once.
    const uint64_t seen = status_.RedoDurableBytes();
    if (status_.ProcessId() != storage_pid) return kServiceNotRunning;
    switch (redo_writer_->DurabilityOf(end)) {
      case RedoDurability::kDurable: return kOk;
      case RedoDurability::kLost: return kRedoRecordAbandoned;
      case RedoDurability::kPending: break;
    }
    // After a failed sync nothing counts as durable any more in this run
    // of the persistence service: the commit fails now, not at its bound.
    if (status_.RedoAlarmState() == formats::RedoAlarm::kSyncFailed) return kRedoSyncFailed;
    redo_writer_->RequestFlush();
    if (stopping()) return kSystemShutDown;
    if (!status_.RedoDrainRunning()) return kServiceNotRunning;
    const uint64_t waited = storage_port_.NowMs() - start;
    if (waited >= bound_ms) {
      Trace("WaitRedoDurable", kLogRedoLogNotFlushedDiskTime);
      return kServiceWaitTimedOut;
    }
    const auto slice = static_cast<uint32_t>(std::min<uint64_t>(bound_ms - waited, kRedoWaitSliceMs));
    // Asleep in the lane of the count this record needs: publishes that
    // stay below it wake the commits before it, not this one.
    const uint64_t storage_end = redo_writer_->StorageCountFor(end);
    if (!storage_port_.AwaitRedoDurableChange(status_, seen, storage_end, slice) &&
        !settings_.storage_alive(status_)) {
      return kServiceNotRunning;
    }
  }
}

int32_t CSystemManage::WaitRedoFlushed() {
  if (!redo_writer_) return kServiceNotRunning;
  return WaitRedoDurable(redo_writer_->written_end(), settings_.flush_bound_ms);
}

int32_t CSystemManage::WorkloadStatistics(int64_t start, int64_t end, int64_t total_time, int32_t minimum,
                                          int32_t maximum, int32_t& retrievals, int32_t& modifications) {
  const int64_t executions = int64_t{retrievals} + modifications;
  {
    CSessionCriticalPtr hold(lock(SystemLock::kWorkload), nullptr);
    // Made under the lock: the workload view reads the pointer under it.
    if (!workload_) {
      workload_.reset(new (std::nothrow) WorkloadRecord[kWorkloadMinutes]());
      if (!workload_) return 1;
    }
    const int64_t minute = ((start + end) / (2 * kFileTimeMinute)) % kWorkloadMinutes;
    WorkloadRecord& record = workload_[minute];
    const int64_t gap = record.start_time - start;
    if (gap < kFileTimeMinute && gap > -kFileTimeMinute) return 0;
    record = WorkloadRecord{};
    record.start_time = start;
    record.duration_ms = static_cast<int32_t>((end - start) / 10000);
    record.minimum_time = minimum;
    record.maximum_time = maximum;
    record.average_time = executions > 0 ? static_cast<int32_t>(total_time / executions) : minimum;
    record.retrievals = retrievals;
    record.modifications = modifications;
    retrievals = 0;
    modifications = 0;
    const CacheWorkloadFigures cache = TakeCacheWorkload();
    record.cache_counter_32 = cache.physical_reads;
    record.cache_counter_36 = cache.logical_reads;
    record.io_counter_40 = cache.physical_writes;
    record.io_counter_44 = cache.index_writes;
    record.cache_counter_48 = cache.allocations;
    record.lock_contentions = TakeLockContentionCount();
    total_contentions_ += record.lock_contentions;
    newest_workload_ = &record;
  }
  if (executions >= kLoggedWorkload) {
    Trace("WorkloadStatistics", kLogWorkloadStatisticsStartTime,
          static_cast<long long>(start), static_cast<long long>(end), static_cast<long long>(total_time), minimum,
          maximum, static_cast<long long>(executions));
  }
  return 1;
}

bool CSystemManage::CopyWorkload(WorkloadRecord* out) {
  CSessionCriticalPtr hold(lock(SystemLock::kWorkload), nullptr);
  if (!workload_) return false;
  std::copy(workload_.get(), workload_.get() + kWorkloadMinutes, out);
  return true;
}

int32_t CSystemManage::RecordStatementStatistics(const StatementTiming& statement) {
  const SystemFileImage* image = system_file();
  if (image == nullptr) return 0;
  const int32_t threshold = ReadParameterValue(image, kParamExecuteTimeMonitor);
  statement_statistics_.Record(statement, threshold > 0 ? static_cast<uint32_t>(threshold) : 0);
  return 0;
}

int32_t CSystemManage::RemoveBackupFile(int64_t number) {
  const SystemFileImage* image = system_file();
  if (image == nullptr) return kNullArgument;
  const std::string folder = settings_.instance_folder.empty() ? platform::ProgramFolder() : settings_.instance_folder;
  const std::vector<std::string> paths = ArchivePaths(*image);
  int32_t result = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string file = paths[i] + "Backup/TrelunBackup" + std::to_string(number) + ".fbk";
    if (!DeleteInside(folder, file) && i == 0) result = 1;
  }
  return result;
}

int32_t CSystemManage::RemoveArchiveLogs(int64_t number) {
  const SystemFileImage* image = system_file();
  if (image == nullptr) return kNullArgument;
  const std::string folder = settings_.instance_folder.empty() ? platform::ProgramFolder() : settings_.instance_folder;
  for (const std::string& path : ArchivePaths(*image)) {
    const std::string logs = path + "ArchiveLog/";
    DIR* dir = opendir(logs.c_str());
    if (dir == nullptr) continue;
    std::vector<std::string> doomed;
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() < 8 || name.compare(0, 3, "Log") != 0 || name.compare(name.size() - 4, 4, ".log") != 0) continue;
      const int64_t n = ArchiveLogNumber(name);
      if (number == 0 || (n > 0 && n < number)) doomed.push_back(logs + name);
    }
    closedir(dir);
    for (const std::string& file : doomed) (void)DeleteInside(folder, file);  // one that stays is kept for the next
  }
  return kOk;
}

}  // namespace trelun
