#include "client/trace/client_trace_log.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/config/config_access.h"
#include "core/config/config_helper.h"
#include "core/log/language.h"
#include "core/log/trace_file.h"
#include "platform/machine_info.h"
#include "platform/paths.h"
#include "platform/thread.h"

namespace trelun::client {
namespace {

constexpr size_t kPrefixLimit = 256;
constexpr int kOpenAttempts = 5;
constexpr uint32_t kOpenPauseMs = 10;
constexpr size_t kFilesPrunedPerPass = 10;

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

uint64_t SizeOf(int fd) {
  struct stat info{};
  return fstat(fd, &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

bool IsTraceFileName(const std::string& name) {
  const std::string prefix = kTraceFilePrefix;
  return name.size() > prefix.size() + 4 && name.compare(0, prefix.size(), prefix) == 0 &&
         name.compare(name.size() - 4, 4, ".log") == 0;
}

struct TraceFileEntry {
  std::string name;
  uint64_t size = 0;
};

std::vector<TraceFileEntry> ListTraceFiles(const std::string& folder) {
  std::vector<TraceFileEntry> files;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return files;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (!IsTraceFileName(name)) continue;
    struct stat info{};
    if (stat(platform::JoinPath(folder, name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    files.push_back({name, static_cast<uint64_t>(info.st_size)});
  }
  closedir(dir);
  // The names carry the local time the file was opened: oldest first.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return files;
}

std::mutex process_log_mutex;
std::unique_ptr<ClientTraceLog> process_log;

}  // namespace

std::string TraceFileHeader() {
  const platform::ProcessorInfo processor = platform::DescribeProcessor();
  platform::MemoryInfo memory;
  (void)platform::ReadMemoryInfo(&memory);
  char machine[1024];
  std::snprintf(machine, sizeof machine,
                "%s(%d×%d MHZ)\r\nPhysical memory:%lluMB,Available physical memory:%lluMB,Total memory:%lluMB,"
                "Available memory:%lluMB",
                processor.name.c_str(), processor.count, processor.mhz,
                static_cast<unsigned long long>(memory.total_physical >> 20),
                static_cast<unsigned long long>(memory.available_physical >> 20),
                static_cast<unsigned long long>((memory.total_physical + memory.total_swap) >> 20),
                static_cast<unsigned long long>((memory.available_physical + memory.available_swap) >> 20));
  return std::string("Machine Info:") + machine + "\r\nOperating system Info:" + platform::DescribeOperatingSystem() +
         "\r\n\r\n" + kTraceHeaderLine;
}

void LoadClientLanguageSetting() {
  ConfigHelper config;
  int32_t setting = kFollowSystemLanguage;
  if (config.Load(ConfigFilePath())) setting = config.GetInt("System", "Language", kFollowSystemLanguage);
  SetLanguageFlag(LanguageFlagFromSetting(setting, SystemLanguageIsChinese()));
}

ClientTraceLog::ClientTraceLog(TraceLogOptions options) : options_(std::move(options)) {
  if (options_.folder.empty()) options_.folder = platform::JoinPath(platform::ProgramFolder(), "Log");
  if (!options_.file_size) options_.file_size = SizeOf;
  if (!options_.now) options_.now = platform::LocalDateTimeNow;
  if (options_.start_writer) writer_ = std::thread([this] { WriterLoop(); });
}

ClientTraceLog::~ClientTraceLog() {
  {
    std::lock_guard<std::mutex> hold(stop_mutex_);
    stopping_ = true;
  }
  stop_signal_.notify_all();
  if (writer_.joinable()) writer_.join();
  RunPass();
  std::lock_guard<std::mutex> hold(file_mutex_);
  CloseFile();
}

void ClientTraceLog::Write(const char* name, uint32_t thread_id, int32_t level, MessageCode code, const char* text) {
  char prefix[kPrefixLimit];
  if (thread_id == 0) thread_id = platform::CurrentThreadId();
  const size_t length = FormatTracePrefix(prefix, sizeof prefix, platform::LocalDateTimeNow(), thread_id, level, code,
                                          name != nullptr ? name : "");
  std::string line(prefix, length);
  if (text != nullptr) line.append(text, strnlen(text, kTraceMessageLimit));
  std::lock_guard<std::mutex> hold(queue_mutex_);
  if (queue_.size() < kTraceQueueLimit) queue_.push_back(std::move(line));
}

size_t ClientTraceLog::queued() {
  std::lock_guard<std::mutex> hold(queue_mutex_);
  return queue_.size();
}

std::string ClientTraceLog::current_file() {
  std::lock_guard<std::mutex> hold(file_mutex_);
  return path_;
}

void ClientTraceLog::WriterLoop() {
  std::unique_lock<std::mutex> hold(stop_mutex_);
  while (!stopping_) {
    stop_signal_.wait_for(hold, std::chrono::milliseconds(options_.pass_interval_ms), [this] { return stopping_; });
    if (stopping_) break;
    hold.unlock();
    RunPass();
    hold.lock();
  }
}

void ClientTraceLog::PutBack(std::deque<std::string>* lines) {
  std::lock_guard<std::mutex> hold(queue_mutex_);
  while (!lines->empty() && queue_.size() < kTraceQueueLimit) {
    queue_.push_front(std::move(lines->back()));
    lines->pop_back();
  }
}

void ClientTraceLog::RunPass() {
  std::lock_guard<std::mutex> pass(file_mutex_);
  std::deque<std::string> lines;
  {
    std::lock_guard<std::mutex> hold(queue_mutex_);
    lines.swap(queue_);
  }
  if (lines.empty()) return;
  if (fd_ < 0 && !OpenNewFile()) {
    PutBack(&lines);
    return;
  }
  while (!lines.empty()) {
    const bool written = WriteAll(fd_, lines.front());
    lines.pop_front();  // a line that cannot be written is lost, alone
    if (!written) {
      CloseFile();
      PutBack(&lines);
      return;
    }
  }
  if (options_.file_size(fd_) > options_.file_limit) {
    CloseFile();
  } else {
    (void)fdatasync(fd_);
  }
}

bool ClientTraceLog::OpenNewFile() {
  if (!platform::MakeFolders(options_.folder, 0700)) return false;
  Prune();
  const platform::LocalDateTime t = options_.now();
  char name[64];
  std::snprintf(name, sizeof name, "%s%04d%02d%02d%02d%02d%02d.log", kTraceFilePrefix, t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  const std::string path = platform::JoinPath(options_.folder, name);
  for (int attempt = 0; attempt < kOpenAttempts && fd_ < 0; ++attempt) {
    if (attempt > 0) platform::SleepMs(kOpenPauseMs);
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }
  if (fd_ < 0) return false;
  path_ = path;
  if (SizeOf(fd_) == 0 && !WriteAll(fd_, TraceFileHeader())) {
    CloseFile();
    return false;
  }
  return true;
}

void ClientTraceLog::CloseFile() {
  if (fd_ >= 0) {
    (void)fdatasync(fd_);
    ::close(fd_);
  }
  fd_ = -1;
  path_.clear();
}

void ClientTraceLog::Prune() {
  for (size_t removed = 0; removed < kFilesPrunedPerPass; ++removed) {
    const std::vector<TraceFileEntry> files = ListTraceFiles(options_.folder);
    uint64_t total = 0;
    for (const TraceFileEntry& file : files) total += file.size;
    if (files.empty() || (files.size() < options_.max_files && total <= options_.max_total_bytes)) return;
    if (::unlink(platform::JoinPath(options_.folder, files.front().name).c_str()) != 0) return;
  }
}

ClientTraceLog& ProcessTraceLog() {
  std::lock_guard<std::mutex> hold(process_log_mutex);
  if (!process_log) {
    LoadClientLanguageSetting();
    process_log = std::make_unique<ClientTraceLog>();
    InstallTraceRing(process_log.get());
  }
  return *process_log;
}

void StopProcessTraceLog() {
  std::lock_guard<std::mutex> hold(process_log_mutex);
  if (!process_log) return;
  InstallTraceRing(nullptr);
  process_log.reset();
}

}  // namespace trelun::client
