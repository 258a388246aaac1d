#pragma once
// The persistence service's own log. Every thread logs through the log call
// (core/log/trace.h), which this object receives once it is installed as the
// call's ring: a line is formatted and queued, never written by the caller.
// The writer (a log thread, or Flush at the end) writes the queued lines into
// a dated file of the Log folder, "TrelunStorage<yyyymmddhhmmss>.log", which
// begins with the machine and system descriptions and the column header;
// past the size limit the next line opens a new file, after old files were
// pruned.
//
// The queue is bounded: a line that finds it full is dropped and counted,
// and the writer reports the count in the file.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "platform/append_file.h"
#include "platform/clock.h"

namespace trelun::storage_service {

inline constexpr const char* kOwnLogPrefix = "TrelunStorage";
inline constexpr const char* kOwnLogHeaderLine = "Timestamp Thread Level Code FuncationName Description";
inline constexpr uint64_t kDefaultOwnLogLimit = 20971520;
inline constexpr size_t kDefaultOwnLogQueueLimit = 65536;
// The code of the line that reports dropped lines.
inline constexpr MessageCode kDroppedLinesCode = kLogOwnLogLinesDropped.code;
// Error lines (level 1 or more important) kept for a refused start's report.
inline constexpr size_t kKeptErrorLines = 8;

// One entry's prefix: "\r\n<date> <time>.<ms> <thread>\t<level>   <code> <name> ".
std::string FormatOwnLogPrefix(const platform::LocalDateTime& when, uint32_t thread_id, int32_t level,
                               MessageCode code, const char* name);

struct OwnLogSettings {
  size_t queue_limit = kDefaultOwnLogQueueLimit;
  std::function<platform::LocalDateTime()> clock = platform::LocalDateTimeNow;
  // Runs before a new file is opened, with the folder and the prefix.
  std::function<void(const std::string& folder, const std::string& prefix)> prune_old_files;
  // Told the path of each new file (the crash handler appends its entry there).
  std::function<void(const std::string& path)> file_opened;
  std::string machine_info;  // MachineInfoText when empty
  std::string os_info;       // OperatingSystemInfoText when empty
};

class OwnLog final : public TraceRing {
 public:
  explicit OwnLog(OwnLogSettings settings = {});
  ~OwnLog() override { Flush(); }
  OwnLog(const OwnLog&) = delete;
  OwnLog& operator=(const OwnLog&) = delete;

  // The log call's ring: every level is kept.
  bool Accepts(int32_t) const override { return true; }
  void Write(const char* name, uint32_t thread_id, int32_t level, MessageCode code, const char* text) override {
    (void)AddLogLine(name, thread_id, level, code, text);  // a line the queue cannot take is counted as dropped
  }

  // Queues a line (thread id 0: the caller's). False for an empty text or a
  // full queue (the line is then counted as dropped).
  bool AddLogLine(const char* name, uint32_t thread_id, int32_t level, MessageCode code, const char* text);

  // Where new files go (the program folder until set); a file already open
  // stays where it is until it is full.
  void SetFolder(const std::string& folder);
  std::string folder() const;
  void SetSizeLimit(uint64_t limit) { size_limit_.store(limit, std::memory_order_relaxed); }

  // The writer thread's body: writes queued lines until the stop flag is
  // raised (lines queued after that wait for Flush).
  // It sleeps until a line is queued or WakeWriter is called after the
  // flag was raised.
  void WriterLoop(const std::atomic<bool>& stop);
  void WakeWriter();
  // Writes every queued line now; the number written.
  size_t Flush();

  uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
  // The texts of the first error lines (level 1 or more important) of the
  // run, at most kKeptErrorLines, even when the queue dropped them: why a
  // start was refused.
  std::vector<std::string> ErrorLines() const;
  std::string file_path() const;

 private:
  struct Line {
    std::string prefix;
    std::string text;
  };
  // Under file_mutex_.
  bool OpenLogFile();
  void WriteLine(const Line& line);
  void ReportDropped();

  OwnLogSettings settings_;
  mutable std::mutex queue_mutex_;
  std::condition_variable queued_;
  std::deque<Line> queue_;
  std::vector<std::string> error_lines_;
  std::atomic<uint64_t> dropped_{0};

  mutable std::mutex file_mutex_;
  std::string folder_;
  std::string path_;
  platform::AppendFile file_;
  uint64_t written_ = 0;  // bytes in the open file, 64-bit
  uint64_t dropped_reported_ = 0;
  std::atomic<uint64_t> size_limit_{kDefaultOwnLogLimit};
};

}  // namespace trelun::storage_service
