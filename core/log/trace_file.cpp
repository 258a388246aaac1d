#include "core/log/trace_file.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "core/locks/session_lock_guard.h"
#include "platform/paths.h"
#include "platform/thread.h"

namespace trelun {
namespace {

constexpr int kOpenAttempts = 5;
constexpr size_t kPrefixCapacity = 512;

}  // namespace

TraceFile::TraceFile(std::string folder, uint64_t limit) : folder_(std::move(folder)), limit_(limit) {}

TraceFile::~TraceFile() = default;

std::string TraceFile::LogPath() const { return platform::JoinPath(folder_, kTraceFileName); }
std::string TraceFile::BackupPath() const { return platform::JoinPath(folder_, kTraceBackupName); }

bool TraceFile::EnsureOpen() {
  if (file_.is_open()) return true;
  if (folder_.empty()) return false;
  std::string path = LogPath();
  for (int attempt = 0; attempt < kOpenAttempts && !file_.is_open(); ++attempt) {
    (void)file_.Open(path);  // is_open() tells; the log has nowhere to report why not
  }
  if (!file_.is_open()) return false;
  // Best effort, as every log line: the log cannot report its own failure.
  if (file_.size() == 0) (void)file_.Append({kTraceHeaderLine});
  return true;
}

void TraceFile::RotateIfFull() {
  if (file_.size() <= limit_) return;
  file_.Close();
  std::string backup = BackupPath();
  std::remove(backup.c_str());
  std::rename(LogPath().c_str(), backup.c_str());
}

void TraceFile::Write(const char* name, uint32_t thread_id, int32_t level, MessageCode code, const char* text) {
  WriteAt(platform::LocalDateTimeNow(), name, thread_id, level, code, text);
}

void TraceFile::WriteAt(const platform::LocalDateTime& when, const char* name, uint32_t thread_id, int32_t level,
                        MessageCode code, const char* text) {
  if (thread_id == 0) thread_id = platform::CurrentThreadId();
  CSessionCriticalPtr guard(thread_id);
  if (!EnsureOpen()) return;
  char prefix[kPrefixCapacity];
  const size_t length = FormatTracePrefix(prefix, sizeof prefix, when, thread_id, level, code, name);
  if (length == 0) return;
  const char* body = text == nullptr ? "" : text;
  (void)file_.Append({std::string_view(prefix, length), body});  // best effort, as above
  RotateIfFull();
}

size_t FormatTracePrefix(char* buffer, size_t capacity, const platform::LocalDateTime& when, uint32_t thread_id,
                         int32_t level, MessageCode code, const char* name) {
  if (capacity == 0) return 0;
  int length = std::snprintf(buffer, capacity, "\r\n%04d-%02d-%02d %02d:%02d:%02d.%03d %d %d %d %s ", when.year,
                             when.month, when.day, when.hour, when.minute, when.second, when.millisecond,
                             static_cast<int>(thread_id), level, code, name == nullptr ? "" : name);
  if (length < 0) return 0;
  return std::min(static_cast<size_t>(length), capacity - 1);  // an overlong name is cut
}

void WriteTraceToFile(const char* name, uint32_t thread_id, int32_t level, MessageCode code, const char* text) {
  // Resolved on first use: the program folder of a process does not change.
  // Never destroyed, so that logging from other objects' destructors at
  // exit still works.
  static TraceFile* const file = new TraceFile(platform::ProgramFolder(), kTraceFileLimit);
  file->Write(name, thread_id, level, code, text);
}

}  // namespace trelun
