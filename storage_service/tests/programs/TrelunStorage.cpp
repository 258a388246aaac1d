// A stand-in for the persistence service, for the server's attach tests: it
// makes the shared objects with the persistence service's own code (status
// block, log rings and events, trace drain) plus a shared system file and
// the storage event, reports itself as the running TrelunStorage service,
// and empties the redo ring into a file. Runs in the instance of
// TRELUN_HOME until SIGTERM (then stops its threads, drains, exits 0).
//   TrelunStorage [--delay-ms N] [--loading] [--param N=V]...
// Files in TRELUN_HOME: "standin.ready" once everything is made; the drain
// writes "Log/TrelunService*.log"; the redo ring goes to "redo.bin"; while
// "redo.pause" exists the redo drain takes nothing.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/log_ring_room.h"
#include "formats/storage_command.h"
#include "formats/system_file_flags.h"
#include "formats/system_file_mapping.h"
#include "formats/tests/support/shared_system_file.h"
#include "platform/file.h"
#include "platform/clock.h"
#include "platform/named_event.h"
#include "platform/paths.h"
#include "platform/service/service_status.h"
#include "platform/shared_memory.h"
#include "storage_service/flashback_manage.h"
#include "storage_service/log_manager.h"

namespace {

using namespace trelun;
using namespace trelun::storage_service;

std::atomic<bool> stop_requested{false};

void OnTerm(int) { stop_requested.store(true); }

struct Options {
  uint32_t delay_ms = 0;
  bool loading = false;
  std::vector<formats::testing::ParameterValue> parameters;
};

bool Parse(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--loading") {
      options->loading = true;
    } else if (arg == "--delay-ms" && i + 1 < argc) {
      options->delay_ms = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--param" && i + 1 < argc) {
      const std::string pair = argv[++i];
      const size_t eq = pair.find('=');
      if (eq == std::string::npos) return false;
      options->parameters.push_back({std::atoi(pair.substr(0, eq).c_str()), std::atoi(pair.substr(eq + 1).c_str())});
    } else {
      return false;
    }
  }
  return true;
}

// Empties the redo ring into a file, as the redo writer thread does, with
// the drain flag of the status block up while it runs: the taken count is
// stored before the read position moves, the durable count after the
// file's fdatasync returned.
void DrainRedo(LogRings& rings, formats::StatusBlockView status, const std::string& home,
               const std::atomic<bool>& stop) {
  platform::File out;
  if (out.Open(platform::JoinPath(home, "redo.bin"), platform::FileAccess::kReadWrite,
               platform::FileCreation::kCreateIfMissing) != 0) {
    return;
  }
  uint64_t size = 0;
  if (out.ReadSize(&size) != 0) return;
  const std::string pause = platform::JoinPath(home, "redo.pause");
  const formats::LogRingView ring = rings.redo();
  const formats::RingBounds bounds = ring.Bounds();
  uint64_t taken = status.RedoTakenBytes();
  status.SetRedoDrainRunning(true);
  auto take = [&] {
    const formats::RingRead read = formats::PlanRingRead(bounds, ring.LoadWritePos(), ring.LoadReadPos());
    if (read.first + read.second == 0) return;
    auto bytes = [&](int32_t at, int32_t length) { return ring.Bytes(at, length).data(); };
    if (out.WriteAt(size, bytes(read.at, read.first), static_cast<size_t>(read.first)) != 0) return;
    if (out.WriteAt(size + static_cast<uint64_t>(read.first), bytes(bounds.header, read.second),
                    static_cast<size_t>(read.second)) != 0) {
      return;
    }
    const auto count = static_cast<uint64_t>(read.first) + static_cast<uint64_t>(read.second);
    size += count;
    taken += count;
    status.SetRedoTakenBytes(taken);
    ring.StoreReadPos(read.new_read);
    rings.redo_room_event().Set();
    if (out.SyncData() == 0) status.PublishRedoDurableBytes(taken);
  };
  while (!stop.load()) {
    rings.redo_data_event().Wait(16);
    if (!std::filesystem::exists(pause)) take();
  }
  if (!std::filesystem::exists(pause)) take();
  status.SetRedoDrainRunning(false);
}

int Run(const Options& options) {
  platform::SleepMs(options.delay_ms);
  const std::string home = platform::ProgramFolder();
  platform::ServiceStatus running;
  running.state = platform::ServiceState::kRunning;
  running.process = platform::CurrentProcessIdentity();
  if (platform::WriteServiceStatus("TrelunStorage", running) != platform::ServiceResult::kOk) return 10;

  CFlashbackManage flashback;
  if (flashback.Initialize() != 0) return 11;
  const formats::StatusBlockView status = flashback.status_block();

  platform::SharedMemory system_file;
  if (system_file.CreateOrOpen(kSystemFileMappingName, formats::testing::kSharedSystemFileSize,
                               formats::testing::NewSharedSystemFileHeader(true, options.parameters)) != 0) {
    return 12;
  }
  platform::NamedEvent storage_event;
  if (storage_event.CreateOrOpen(kStorageEventName, platform::ResetMode::kAuto) != 0) return 13;

  CLogManager logs;
  LogThreadSettings settings;
  settings.drain.log_folder = platform::JoinPath(home, "Log");
  std::filesystem::create_directories(settings.drain.log_folder);
  settings.drain_first_sleep_ms = 0;
  settings.drain_wake_ms = 50;
  LogRings* rings = nullptr;
  settings.redo_writer = [&rings, status, home](const std::atomic<bool>& stop) {
    DrainRedo(*rings, status, home, stop);
  };
  if (!logs.InitLogEnvironment()) return 14;
  rings = &logs.rings();
  if (!logs.StartLogThreads(settings)) return 15;
  status.SetState(formats::StorageState::kLoaded);
  // As in the service, the system file reads "loading" until every shared
  // object is made, so a server that attaches early waits for them.
  if (!options.loading) {
    PublishHeaderFlag(static_cast<uint8_t*>(system_file.data()), HeaderFlag::kLoading, 0);
  }
  std::ofstream(platform::JoinPath(home, "standin.ready")) << getpid();

  while (!stop_requested.load()) platform::SleepMs(5);
  logs.StopLogThreads();
  running.state = platform::ServiceState::kStopped;
  (void)platform::WriteServiceStatus("TrelunStorage", running);  // the test reads only the exit code now
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGTERM, OnTerm);
  Options options;
  if (!Parse(argc, argv, &options)) return 2;
  return Run(options);
}
