#include "core/log/trace_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "core/common/thread_id.h"
#include "core/locks/session_lock_guard.h"
#include "platform/paths.h"

namespace trelun {
namespace {

constexpr int kOpenAttempts = 5;
constexpr size_t kPrefixCapacity = 512;

bool WriteAll(int fd, iovec* parts, int count) {
  while (count > 0) {
    ssize_t n = writev(fd, parts, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    auto left = static_cast<size_t>(n);
    while (count > 0 && left >= parts->iov_len) {
      left -= parts->iov_len;
      ++parts;
      --count;
    }
    if (count > 0) {
      parts->iov_base = static_cast<char*>(parts->iov_base) + left;
      parts->iov_len -= left;
    }
  }
  return true;
}

}  // namespace

TraceTime TraceTimeNow() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  TraceTime when;
  localtime_r(&now.tv_sec, &when.local);
  when.millisecond = static_cast<int>(now.tv_nsec / 1000000);
  return when;
}

TraceFile::TraceFile(std::string folder, uint64_t limit) : folder_(std::move(folder)), limit_(limit) {}

TraceFile::~TraceFile() {
  if (fd_ >= 0) close(fd_);
}

std::string TraceFile::LogPath() const { return platform::JoinPath(folder_, kTraceFileName); }
std::string TraceFile::BackupPath() const { return platform::JoinPath(folder_, kTraceBackupName); }

bool TraceFile::EnsureOpen() {
  if (fd_ >= 0) return true;
  if (folder_.empty()) return false;
  std::string path = LogPath();
  for (int attempt = 0; attempt < kOpenAttempts && fd_ < 0; ++attempt) {
    fd_ = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  }
  if (fd_ < 0) return false;
  struct stat st;
  size_ = fstat(fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  if (size_ == 0) {
    iovec header{const_cast<char*>(kTraceHeaderLine), std::strlen(kTraceHeaderLine)};
    if (WriteAll(fd_, &header, 1)) size_ += std::strlen(kTraceHeaderLine);
  }
  return true;
}

void TraceFile::RotateIfFull() {
  if (size_ <= limit_) return;
  close(fd_);
  fd_ = -1;
  std::string backup = BackupPath();
  unlink(backup.c_str());
  rename(LogPath().c_str(), backup.c_str());
}

void TraceFile::Write(const char* name, uint32_t thread_id, int32_t level, MessageCode code, const char* text) {
  WriteAt(TraceTimeNow(), name, thread_id, level, code, text);
}

void TraceFile::WriteAt(const TraceTime& when, const char* name, uint32_t thread_id, int32_t level,
                        MessageCode code, const char* text) {
  if (thread_id == 0) thread_id = CurrentThreadId();
  CSessionCriticalPtr guard(thread_id);
  if (!EnsureOpen()) return;
  char prefix[kPrefixCapacity];
  int length = std::snprintf(prefix, sizeof prefix, "\r\n%04d-%02d-%02d %02d:%02d:%02d.%03d %d %d %d %s ",
                             when.local.tm_year + 1900, when.local.tm_mon + 1, when.local.tm_mday,
                             when.local.tm_hour, when.local.tm_min, when.local.tm_sec, when.millisecond,
                             static_cast<int>(thread_id), level, code, name == nullptr ? "" : name);
  if (length < 0) return;
  if (static_cast<size_t>(length) >= sizeof prefix) length = sizeof prefix - 1;  // an overlong name is cut
  const char* body = text == nullptr ? "" : text;
  iovec parts[2] = {{prefix, static_cast<size_t>(length)}, {const_cast<char*>(body), std::strlen(body)}};
  size_t entry_size = parts[0].iov_len + parts[1].iov_len;
  if (WriteAll(fd_, parts, 2)) size_ += entry_size;
  RotateIfFull();
}

void WriteTraceToFile(const char* name, uint32_t thread_id, int32_t level, MessageCode code, const char* text) {
  // Resolved on first use: the program folder of a process does not change.
  // Never destroyed, so that logging from other objects' destructors at
  // exit still works.
  static TraceFile* const file = new TraceFile(platform::ProgramFolder(), kTraceFileLimit);
  file->Write(name, thread_id, level, code, text);
}

}  // namespace trelun
