#include "storage_service/trace_drain.h"

#include <cstdio>
#include <utility>

#include "core/log/trace.h"
#include "core/log/trace_file.h"
#include "core/messages/log_entries.h"
#include "platform/paths.h"
#include "platform/system_error.h"
#include "storage_service/machine_description.h"

namespace trelun::storage_service {
namespace {

constexpr const char* kLogName = "WriteTraceThread";
constexpr int kOpenAttempts = 5;

std::string ProcessLine(const char* format, uint32_t pid) {
  char line[64];
  std::snprintf(line, sizeof line, format, static_cast<int>(pid));
  return line;
}

}  // namespace

TraceDrain::TraceDrain(formats::LogRingView ring, std::unique_ptr<TraceSink> sink, TraceDrainSettings settings)
    : ring_(ring),
      bounds_(ring.valid() ? ring.Bounds() : formats::RingBounds{}),
      bounds_usable_(ring.valid() && formats::BoundsUsable(bounds_, ring.mapping_size())),
      sink_(std::move(sink)),
      settings_(std::move(settings)) {
  if (settings_.machine_info.empty()) settings_.machine_info = MachineInfoText();
  if (settings_.os_info.empty()) settings_.os_info = OperatingSystemInfoText();
}

void TraceDrain::DrainOnce() {
  if (!bounds_usable_) return;
  NoteProcessChange();
  const int32_t write = ring_.LoadWritePos();
  const int32_t read = ring_.LoadReadPos();
  if (write == read || !PositionsSane(write, read)) return;
  if (!sink_->is_open() && !OpenFile()) return;
  Copy();
}

bool TraceDrain::Append(std::span<const std::byte> bytes) {
  int rc = sink_->Append(bytes);
  if (rc == 0) {
    write_failing_ = false;
    return true;
  }
  // The bytes stay in the ring and the next wake writes them to the same
  // file: a file that cannot be written (a full disk) is not rotated, or
  // every wake would open a new empty one and pruning would take the lines
  // that said why. The failure is reported once, when it begins.
  if (!write_failing_) {
    write_failing_ = true;
    Trace(kLogName, kLogLogThreadFailedWriteLogFile, path_.c_str(), platform::SystemErrorText(rc).c_str(), rc);
  }
  return false;
}

bool TraceDrain::Append(const std::string& text) { return Append(std::as_bytes(std::span(text))); }

void TraceDrain::NoteProcessChange() {
  if (!sink_->is_open()) return;
  const uint32_t pid = ring_.ServerProcessId();
  if (pid == known_process_) return;
  if (known_process_ != 0 && !Append(ProcessLine("\r\n\r\nService processid:%d\r\n", pid))) return;
  known_process_ = pid;
}

// A position outside the data area is reported once per wake. A bad read
// position (the drain's own) goes back to the start of the area; a bad
// write position belongs to the server, so nothing is copied until it is
// sane again.
bool TraceDrain::PositionsSane(int32_t write, int32_t read) {
  const bool write_inside = formats::PositionInside(bounds_, write);
  const bool read_inside = formats::PositionInside(bounds_, read);
  if (write_inside && read_inside) return true;
  Trace(kLogName, kLogLogThreadDetectedMemoryDataExceptions, write, read, bounds_.header, bounds_.total);
  if (!read_inside) ring_.StoreReadPos(bounds_.header);
  return write_inside;
}

bool TraceDrain::OpenFile() {
  if (settings_.prune_old_files) settings_.prune_old_files(settings_.log_folder, kTraceLogPrefix);
  const platform::LocalDateTime now = settings_.clock();
  char name[64];
  std::snprintf(name, sizeof name, "%s%04d%02d%02d%02d%02d%02d.log", kTraceLogPrefix, now.year, now.month, now.day,
                now.hour, now.minute, now.second);
  path_ = platform::JoinPath(settings_.log_folder, name);
  int rc = 0;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (attempt > 0) platform::SleepMs(1);
    if ((rc = sink_->Open(path_)) == 0) break;
  }
  if (rc != 0) {
    Trace(kLogName, kLogLogThreadFailedOpenLogFile, path_.c_str());
    return false;
  }
  known_process_ = ring_.ServerProcessId();
  std::string preamble = ProcessLine("Service processid:%d\r\n", known_process_);
  preamble += "Machine Info:" + settings_.machine_info + "\r\nOperating system Info:" + settings_.os_info + "\r\n\r\n";
  preamble += kTraceHeaderLine;
  return Append(preamble);
}

void TraceDrain::Copy() {
  const int32_t write = ring_.LoadWritePos();
  const int32_t read = ring_.LoadReadPos();
  if (!formats::PositionInside(bounds_, write) || !formats::PositionInside(bounds_, read)) return;
  const formats::RingRead plan = formats::PlanRingRead(bounds_, write, read);
  if (plan.first > 0 && !Append(ring_.Bytes(plan.at, plan.first))) return;
  if (plan.second > 0 && !Append(ring_.Bytes(bounds_.header, plan.second))) return;
  ring_.StoreReadPos(plan.new_read);
  // Checked only after a copy that ran over the end: a file may pass the
  // limit by up to one ring of data.
  if (plan.wrapped && sink_->size() > settings_.size_limit) {
    Trace(kLogName, kLogLogThreadFoundLogWritingReached, path_.c_str(), static_cast<unsigned long long>(sink_->size()));
    sink_->Close();
  }
}

}  // namespace trelun::storage_service
