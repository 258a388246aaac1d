#pragma once
// The trace drain: empties the trace ring, which the server fills with its
// log entries, into the server's dated log files in the Log folder. It is
// the ring's only reader: it copies the bytes out before it stores
// nReadPos, and it never writes nWritePos.
//
// A file is opened at the first data, named "TrelunService" + local
// yyyymmddhhmmss + ".log", and begins with the server's process id, the
// machine and system descriptions and the column header. A new server
// process id in the ring adds a line to the open file. After a copy that
// ran over the end of the ring, a file past the size limit is closed and
// the next data open a new one.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "formats/log_ring_view.h"
#include "platform/clock.h"
#include "storage_service/trace_sink.h"

namespace trelun::storage_service {

// The size limit without a system-file header (parameter 22 otherwise).
inline constexpr uint64_t kDefaultTraceFileLimit = 20971520;
inline constexpr const char* kTraceLogPrefix = "TrelunService";

struct TraceDrainSettings {
  std::string log_folder;
  uint64_t size_limit = kDefaultTraceFileLimit;
  // Prunes old files of the folder whose names begin with the prefix; runs
  // before each new file is opened.
  std::function<void(const std::string& folder, const std::string& prefix)> prune_old_files;
  std::function<platform::LocalDateTime()> clock = platform::LocalDateTimeNow;
  // The preamble's descriptions (MachineInfoText and OperatingSystemInfoText
  // when left empty).
  std::string machine_info;
  std::string os_info;
};

class TraceDrain {
 public:
  TraceDrain(formats::LogRingView ring, std::unique_ptr<TraceSink> sink, TraceDrainSettings settings);

  // One wake's work: notes a new server process id, checks the positions,
  // opens a file when there are data, and copies them out.
  void DrainOnce();
  // Closes the open file (at the drain's end).
  void CloseFile() { sink_->Close(); }

  bool file_open() const { return sink_->is_open(); }
  const std::string& file_path() const { return path_; }
  uint64_t file_bytes() const { return sink_->size(); }

 private:
  bool Append(std::span<const std::byte> bytes);
  bool Append(const std::string& text);
  void NoteProcessChange();
  bool PositionsSane(int32_t write, int32_t read);
  bool OpenFile();
  void Copy();

  formats::LogRingView ring_;
  formats::RingBounds bounds_;
  bool bounds_usable_;
  std::unique_ptr<TraceSink> sink_;
  TraceDrainSettings settings_;
  std::string path_;
  uint32_t known_process_ = 0;
  // A write failed and none has succeeded since: the failure was reported.
  bool write_failing_ = false;
};

}  // namespace trelun::storage_service
