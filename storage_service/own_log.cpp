/*
 * Queues log lines from many threads and writes them to dated files. AddLogLine formats a line and
 * queues it under queue_mutex_; WriterLoop sleeps until there is work and calls Flush, which takes
 * the queue and writes it under file_mutex_. WriteLine opens a file when none is open and closes
 * it at the size limit, so files change between lines. Lines refused by a full queue are counted
 * and reported by the next Flush.
 */
#include "storage_service/own_log.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

#include "core/messages/log_entries.h"
#include "platform/paths.h"
#include "storage_service/machine_description.h"

namespace trelun::storage_service {
namespace {

constexpr int kOpenAttempts = 5;
constexpr size_t kPrefixLimit = 127;
constexpr int32_t kErrorLevel = 1;

}  // namespace

std::string FormatOwnLogPrefix(const platform::LocalDateTime& when, uint32_t thread_id, int32_t level,
                               MessageCode code, const char* name) {
  // snprintf cuts the prefix at 127 characters, so an overlong name loses its end and the closing
  // blank. Level 1 prints as " 1" and code 50006001 as "  50006001".
  char prefix[kPrefixLimit + 1];
  std::snprintf(prefix, sizeof prefix, "\r\n%04d-%02d-%02d %02d:%02d:%02d.%03d %d\t% 2d   % 10d %s ", when.year,
                when.month, when.day, when.hour, when.minute, when.second, when.millisecond,
                static_cast<int>(thread_id), level, static_cast<int>(code), name != nullptr ? name : "");
  return prefix;
}

OwnLog::OwnLog(OwnLogSettings settings) : settings_(std::move(settings)) {
  if (settings_.machine_info.empty()) settings_.machine_info = MachineInfoText();
  if (settings_.os_info.empty()) settings_.os_info = OperatingSystemInfoText();
}

bool OwnLog::AddLogLine(const char* name, uint32_t thread_id, int32_t level, MessageCode code, const char* text) {
  if (text == nullptr || *text == '\0') return false;
  if (thread_id == 0) thread_id = static_cast<uint32_t>(gettid());
  // Formatted before the lock is taken, so lines of two threads can be queued in a different order
  // than their times.
  Line line{FormatOwnLogPrefix(settings_.clock(), thread_id, level, code, name), text};
  {
    std::lock_guard<std::mutex> hold(queue_mutex_);
    if (level <= kErrorLevel && error_lines_.size() < kKeptErrorLines) error_lines_.emplace_back(text);
    if (queue_.size() >= settings_.queue_limit) {
      dropped_.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    queue_.push_back(std::move(line));
  }
  queued_.notify_one();
  return true;
}

std::vector<std::string> OwnLog::ErrorLines() const {
  std::lock_guard<std::mutex> hold(queue_mutex_);
  return error_lines_;
}

void OwnLog::SetFolder(const std::string& folder) {
  std::lock_guard<std::mutex> hold(file_mutex_);
  folder_ = folder;
}

std::string OwnLog::folder() const {
  std::lock_guard<std::mutex> hold(file_mutex_);
  return folder_.empty() ? platform::ProgramFolder() : folder_;
}

std::string OwnLog::file_path() const {
  std::lock_guard<std::mutex> hold(file_mutex_);
  return file_.is_open() ? path_ : std::string();
}

bool OwnLog::OpenLogFile() {
  if (file_.is_open()) return true;
  // Worked out here because folder() would lock file_mutex_, which the caller already holds.
  const std::string folder = folder_.empty() ? platform::ProgramFolder() : folder_;
  // This callback and file_opened run with file_mutex_ held, so neither may call Flush, SetFolder,
  // folder or file_path on this log.
  if (settings_.prune_old_files) settings_.prune_old_files(folder, kOwnLogPrefix);
  const platform::LocalDateTime now = settings_.clock();
  char name[64];
  std::snprintf(name, sizeof name, "%s%04d%02d%02d%02d%02d%02d.log", kOwnLogPrefix, now.year, now.month, now.day,
                now.hour, now.minute, now.second);
  path_ = platform::JoinPath(folder, name);
  // A second file named in the same second continues the first one rather
  // than wiping it.
  int rc = -1;
  for (int attempt = 0; attempt < kOpenAttempts && rc != 0; ++attempt) {
    if (attempt > 0) platform::SleepMs(1);
    rc = file_.Open(path_);
  }
  if (rc != 0) return false;  // the line is dropped; the next one tries again
  written_ = 0;
  const std::string head = "Machine Info:" + settings_.machine_info + "\r\nOperating system Info:" +
                           settings_.os_info + "\r\n\r\n" + kOwnLogHeaderLine;
  if (file_.Append({head}) == 0) written_ += head.size();
  if (settings_.file_opened) settings_.file_opened(path_);
  return true;
}

void OwnLog::WriteLine(const Line& line) {
  if (!OpenLogFile()) return;
  // A line that cannot be written (a full disk) is lost, but the file
  // stays: opening a new one for each line would leave a trail of empty
  // files and let pruning take the lines written before the failure.
  if (file_.Append({line.prefix, line.text}) != 0) return;
  written_ += line.prefix.size() + line.text.size();
  // The limit is tested after the write, so a file can exceed it by part of a line; a line is
  // never split over two files.
  if (written_ >= size_limit_.load(std::memory_order_relaxed)) file_.Close();
}

void OwnLog::ReportDropped() {
  const uint64_t dropped = dropped_.load(std::memory_order_relaxed);
  if (dropped == dropped_reported_) return;
  char text[160];
  // Reports only the growth since the last report: 7 dropped with 5 already reported gives 2.
  std::snprintf(text, sizeof text, kLogOwnLogLinesDropped.english,
                static_cast<unsigned long long>(dropped - dropped_reported_));
  dropped_reported_ = dropped;
  // Goes straight to the file instead of through AddLogLine, where a full queue could drop the
  // report too.
  WriteLine({FormatOwnLogPrefix(settings_.clock(), static_cast<uint32_t>(gettid()), kLogOwnLogLinesDropped.level,
                                kLogOwnLogLinesDropped.code, "CLogManager"),
             text});
}

size_t OwnLog::Flush() {
  std::deque<Line> lines;
  {
    std::lock_guard<std::mutex> hold(queue_mutex_);
    // The swap empties the queue in one step, and its lock is released before the file's lock is
    // taken, so logging threads do not wait for the disk.
    lines.swap(queue_);
  }
  std::lock_guard<std::mutex> hold(file_mutex_);
  ReportDropped();
  for (const Line& line : lines) WriteLine(line);
  return lines.size();
}

void OwnLog::WriterLoop(const std::atomic<bool>& stop) {
  while (!stop.load(std::memory_order_acquire)) {
    {
      // The flag is read under the queue's lock and WakeWriter notifies
      // under it, so a stop raised before the sleep is seen by the check.
      std::unique_lock<std::mutex> hold(queue_mutex_);
      queued_.wait(hold, [&] { return !queue_.empty() || stop.load(std::memory_order_acquire); });
    }
    // Runs after the lock above is released, since Flush takes queue_mutex_ itself. A stop that
    // ends the wait still gets this one pass before the loop ends.
    Flush();
  }
}

// Call it after raising the stop flag; called before, it finds the writer's wait condition still
// false and the writer sleeps on.
void OwnLog::WakeWriter() {
  std::lock_guard<std::mutex> hold(queue_mutex_);
  queued_.notify_all();
}

}  // namespace trelun::storage_service
