#pragma once
// Test helpers: the persistence service's shared objects made inside the
// test process (which then plays TrelunStorage: its own pid in the status
// block and in the service status), a log capture, and the stand-in
// program for tests with two processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/log/trace.h"
#include "formats/log_ring.h"
#include "formats/log_ring_view.h"
#include "formats/status_block.h"
#include "formats/status_block_view.h"
#include "formats/storage_command.h"
#include "formats/system_file_image.h"
#include "formats/system_file_mapping.h"
#include "formats/tests/support/shared_system_file.h"
#include "formats/tests/support/test_objects.h"
#include "platform/named_event.h"
#include "platform/service/service_status.h"
#include "platform/shared_memory.h"

namespace trelun::testing {

using formats::testing::ParameterValue;
using formats::testing::TestInstance;

// Collects what is logged while it lives.
class LogCapture : public TraceRing {
 public:
  LogCapture() { InstallTraceRing(this); }
  ~LogCapture() override { InstallTraceRing(nullptr); }
  bool Accepts(int32_t) const override { return true; }
  void Write(const char*, uint32_t, int32_t, MessageCode code, const char* text) override {
    std::lock_guard<std::mutex> hold(mutex_);
    codes_.push_back(code);
    texts_.push_back(text);
  }
  int Count(MessageCode code) const {
    std::lock_guard<std::mutex> hold(mutex_);
    int count = 0;
    for (MessageCode logged : codes_) count += logged == code;
    return count;
  }
  std::vector<std::string> TextsOf(MessageCode code) const {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<std::string> texts;
    for (size_t i = 0; i < codes_.size(); ++i) {
      if (codes_[i] == code) texts.push_back(texts_[i]);
    }
    return texts;
  }
  size_t Total() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return codes_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<MessageCode> codes_;
  std::vector<std::string> texts_;
};

// What the persistence service makes at its start, made here.
struct StorageObjects {
  struct Options {
    bool loading = false;
    std::vector<ParameterValue> parameters;
    int32_t trace_ring_size = formats::kTraceRingSize;
    int32_t redo_ring_size = formats::kRedoRingSize;
    bool bad_trace_magic = false;
    bool bad_system_magic = false;
    const char* missing_event = nullptr;  // an event not made
    int32_t record_blocks = 0;            // room for record blocks after the maps
  };

  platform::SharedMemory status_memory;
  formats::StatusBlockView status;
  platform::SharedMemory trace_memory;
  platform::SharedMemory redo_memory;
  platform::SharedMemory system_memory;
  std::vector<platform::NamedEvent> events = std::vector<platform::NamedEvent>(6);

  void Create(const Options& options) {
    platform::ServiceStatus running;
    running.state = platform::ServiceState::kRunning;
    running.process = platform::CurrentProcessIdentity();
    ASSERT_EQ(platform::WriteServiceStatus("TrelunStorage", running), platform::ServiceResult::kOk);
    auto block = formats::NewStatusBlockImage(static_cast<int32_t>(getpid()));
    ASSERT_EQ(status_memory.CreateOrOpen(formats::kStatusBlockName, formats::kStatusBlockSize, block), 0);
    status = formats::StatusBlockView(static_cast<std::byte*>(status_memory.data()), status_memory.size());
    status.SetState(formats::StorageState::kLoaded);
    status.SetRedoDrainRunning(true);
    auto trace = formats::NewLogRingImage(formats::RingKind::kTrace, options.trace_ring_size);
    if (options.bad_trace_magic) trace[0] = std::byte{'X'};
    ASSERT_EQ(trace_memory.CreateOrOpen(formats::kTraceRingName, static_cast<size_t>(options.trace_ring_size), trace), 0);
    auto redo = formats::NewLogRingImage(formats::RingKind::kRedo, options.redo_ring_size);
    ASSERT_EQ(redo_memory.CreateOrOpen(formats::kRedoRingName, static_cast<size_t>(options.redo_ring_size), redo), 0);
    auto header = formats::testing::NewSharedSystemFileHeader(options.loading, options.parameters);
    if (options.bad_system_magic) header[0] = std::byte{'X'};
    const int64_t file_size =
        static_cast<int64_t>(formats::testing::kSharedSystemFileSize) + int64_t{options.record_blocks} * kSystemBlockSize;
    LAYOUT_STORE(reinterpret_cast<uint8_t*>(header.data()), SystemFileHeader, file_size, file_size);
    ASSERT_EQ(system_memory.CreateOrOpen(kSystemFileMappingName, static_cast<size_t>(file_size), header), 0);
    const char* names[] = {formats::kTraceEventName,           formats::kRedoDataEventName,
                           formats::kRedoRoomEventName,        kStorageEventName,
                           formats::kFlashbackRequestEventName, formats::kFlashbackAnswerEventName};
    for (size_t i = 0; i < events.size(); ++i) {
      if (options.missing_event != nullptr && std::string(options.missing_event) == names[i]) continue;
      ASSERT_EQ(events[i].CreateOrOpen(names[i], platform::ResetMode::kAuto), 0);
    }
  }

  formats::LogRingView Trace() const {
    return formats::LogRingView(static_cast<std::byte*>(trace_memory.data()), trace_memory.size());
  }
  formats::LogRingView Redo() const {
    return formats::LogRingView(static_cast<std::byte*>(redo_memory.data()), redo_memory.size());
  }
  SystemFileImage SystemFile() const {
    return SystemFileImage(static_cast<uint8_t*>(system_memory.data()), system_memory.size());
  }
  uint8_t* Header() const { return static_cast<uint8_t*>(system_memory.data()); }
};

#ifdef TRELUN_STORAGE_STANDIN
// The stand-in TrelunStorage, started in the current instance.
class StandIn {
 public:
  explicit StandIn(std::string home) : home_(std::move(home)) {}
  ~StandIn() { Kill(); }
  void Start(const std::vector<std::string>& arguments) {
    pid_ = formats::testing::StartProgram(TRELUN_STORAGE_STANDIN, arguments);
    ASSERT_GT(pid_, 0);
  }
  // Waits until it has made everything; false when it ended first.
  bool WaitReady(uint32_t bound_ms = 20000) {
    const auto ready = std::filesystem::path(home_) / "standin.ready";
    for (uint32_t waited = 0; waited < bound_ms; waited += 5) {
      if (std::filesystem::exists(ready)) return true;
      usleep(5000);
    }
    return false;
  }
  void Kill() {
    if (pid_ > 0) formats::testing::KillProgram(pid_);
    pid_ = -1;
  }
  // SIGTERM: it stops its threads after draining; its exit code.
  int Stop() {
    kill(pid_, SIGTERM);
    const int code = platform::testing::WaitChild(pid_);
    pid_ = -1;
    return code;
  }
  pid_t pid() const { return pid_; }

 private:
  std::string home_;
  pid_t pid_ = -1;
};
#endif

}  // namespace trelun::testing
