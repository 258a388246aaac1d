#pragma once
// The client library's trace log. Callers only queue a formatted line (at
// most 1000 wait; more are dropped); one writer thread writes the queue
// every 3 seconds into "Log/TrelunInterface<local time>.log" of the program
// folder (files 0600 in a 0700 folder). A file past 50 MiB is closed after
// the pass that grew it, and the next line starts a new one; before a new
// file is opened the oldest files go while there are 50 or more or they
// hold more than 600 MiB. Age is read from the time in the file names.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/log/trace.h"
#include "platform/clock.h"

namespace trelun::client {

inline constexpr size_t kTraceQueueLimit = 1000;
inline constexpr const char* kTraceFilePrefix = "TrelunInterface";

struct TraceLogOptions {
  std::string folder;  // empty: "Log/" of the program folder
  bool start_writer = true;
  uint32_t pass_interval_ms = 3000;
  uint64_t file_limit = 52428800;
  size_t max_files = 50;
  uint64_t max_total_bytes = 629145600;
  // The size of the open file after a pass (fstat when empty).
  std::function<uint64_t(int fd)> file_size;
  // The local time a new file is named after (now when empty).
  std::function<platform::LocalDateTime()> now;
};

class ClientTraceLog : public TraceRing {
 public:
  explicit ClientTraceLog(TraceLogOptions options = {});
  // Writes what is queued in a last pass and stops the writer.
  ~ClientTraceLog() override;
  ClientTraceLog(const ClientTraceLog&) = delete;
  ClientTraceLog& operator=(const ClientTraceLog&) = delete;

  bool Accepts(int32_t) const override { return true; }
  // Queues one line; thread id 0 stands for the calling thread.
  void Write(const char* name, uint32_t thread_id, int32_t level, MessageCode code, const char* text) override;

  // One pass of the writer: what the thread does every interval.
  void RunPass();
  size_t queued();
  // The file the writer has open; empty between files.
  std::string current_file();

 private:
  void WriterLoop();
  bool OpenNewFile();
  void CloseFile();
  void Prune();
  void PutBack(std::deque<std::string>* lines);

  TraceLogOptions options_;
  std::mutex queue_mutex_;
  std::deque<std::string> queue_;
  std::mutex file_mutex_;  // one pass at a time
  int fd_ = -1;
  std::string path_;
  std::mutex stop_mutex_;
  std::condition_variable stop_signal_;
  bool stopping_ = false;
  std::thread writer_;
};

// The header a new file begins with: machine, memory and system.
std::string TraceFileHeader();

// The language of the library's lines: "Language" of section "System" in
// the program folder's TrelunConfig.ini (77, the default, follows the
// system's language).
void LoadClientLanguageSetting();

// The process's log, created on first use and installed as the trace ring
// that every line of the library goes to.
ClientTraceLog& ProcessTraceLog();
// Writes what is queued and removes the process's log.
void StopProcessTraceLog();

}  // namespace trelun::client
