#pragma once
// The service's own log file, "TrelunService.log" in the program folder:
// every message goes there until the persistence service's trace ring is
// attached. Entries are appended under LogFileLock; past its size limit the
// file becomes "TrelunService.bak" and the next entry starts a new one.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/log/message_code.h"
#include "platform/append_file.h"
#include "platform/clock.h"

namespace trelun {

inline constexpr const char* kTraceFileName = "TrelunService.log";
inline constexpr const char* kTraceBackupName = "TrelunService.bak";
inline constexpr uint64_t kTraceFileLimit = 0x3200000;
// The first line of every log file.
inline constexpr const char* kTraceHeaderLine =
    "Timestamp               Thread\tLevel    Code     FuncationName\t\tDescription";

class TraceFile {
 public:
  TraceFile(std::string folder, uint64_t limit);
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  // Appends one entry; thread id 0 stands for the calling thread. Failures
  // are swallowed: logging never fails its caller.
  void Write(const char* name, uint32_t thread_id, int32_t level, MessageCode code, const char* text);
  void WriteAt(const platform::LocalDateTime& when, const char* name, uint32_t thread_id, int32_t level, MessageCode code,
               const char* text);

  std::string LogPath() const;
  std::string BackupPath() const;

 private:
  bool EnsureOpen();
  void RotateIfFull();

  std::string folder_;
  uint64_t limit_;
  platform::AppendFile file_;
};

// The line prefix of an entry, the same in the file and in the trace ring:
// "\r\n", the local time to the millisecond, the thread id, the level, the
// code and the operation name, then a space. Written into `buffer` and cut
// to capacity - 1 bytes (an overlong name); its length, 0 when formatting
// fails. Builds on the stack: the ring writer allocates nothing.
size_t FormatTracePrefix(char* buffer, size_t capacity, const platform::LocalDateTime& when, uint32_t thread_id,
                         int32_t level, MessageCode code, const char* name);

// Appends one entry to the service log file of the program folder.
void WriteTraceToFile(const char* name, uint32_t thread_id, int32_t level, MessageCode code, const char* text);

}  // namespace trelun
