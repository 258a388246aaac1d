// TrelunStorage as a real process in a temporary instance.
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "formats/log_ring.h"
#include "formats/log_ring_view.h"
#include "formats/status_block.h"
#include "formats/tests/support/test_objects.h"
#include "platform/clock.h"
#include "platform/service/service_control.h"
#include "platform/service/service_files.h"
#include "platform/service/service_registration.h"
#include "platform/service/service_status.h"
#include "platform/shared_memory.h"
#include "storage_service/tests/shell/storage_service_instance.h"

namespace trelun::storage_service::testing {
namespace {

namespace fs = std::filesystem;
using formats::testing::KillProgram;
using formats::testing::RunProgram;
using formats::testing::StartProgram;
using platform::ServiceResult;
using platform::ServiceState;

constexpr uint32_t kTimeoutMs = 20000;

platform::ServiceStatus Query(const char* name) {
  platform::ServiceStatus status;
  // The ASSERT macros return without a value and so cannot stand in a function that returns one.
  // After a failed query the test is marked as failed and goes on with the status as it is.
  EXPECT_EQ(platform::QueryService(name, &status), ServiceResult::kOk);
  return status;
}

// Kills the running TrelunStorage as a crash would and waits for its end.
void CrashStorage() {
  const platform::ServiceStatus status = Query("TrelunStorage");
  ASSERT_EQ(status.state, ServiceState::kRunning);
  kill(status.process.pid, SIGKILL);
  // Waits at most 1000 x 5 ms = 5 s. The status was taken before the kill, so this asks about the
  // killed process and not about one started later.
  for (int i = 0; i < 1000 && platform::IsProcessAlive(status.process); ++i) platform::SleepMs(5);
  ASSERT_FALSE(platform::IsProcessAlive(status.process));
}

class StorageShell : public StorageServiceInstance {};

// Follows one run from registration to stop. The process id taken from the first query is the
// reference for the rest: the status block, the thread column of the log and the service status
// after the refused copies must all still show it.
TEST_F(StorageShell, StartsRunsRefusesASecondCopyAndStops) {
  WriteConfig();
  ASSERT_EQ(RunProgram(kStorageProgram, {"/RegServer"}), 0);
  ASSERT_EQ(platform::StartService("TrelunStorage", kTimeoutMs), ServiceResult::kOk);
  const platform::ServiceStatus running = Query("TrelunStorage");
  EXPECT_EQ(running.state, ServiceState::kRunning);

  OpenStatusBlock block;
  // Opening works only while the service has its block, so this comes after the start has
  // succeeded.
  ASSERT_TRUE(block.Open());
  // "Running" is reported first, the state word follows once the loop starts.
  for (int i = 0; i < 2000 && block.view.StateByte() != 2; ++i) platform::SleepMs(5);
  EXPECT_EQ(block.view.StateByte(), static_cast<uint8_t>(formats::StorageState::kLoaded));
  EXPECT_EQ(block.view.ProcessId(), running.process.pid);

  ASSERT_TRUE(WaitForLog(LogFolder(), "Trelun storage service started!"));
  const std::string log = OwnLogText(LogFolder());
  // The home is new and OwnLogText joins the files by name, so the text must begin with the
  // heading of the first log file.
  EXPECT_TRUE(log.starts_with("Machine Info:")) << log;
  EXPECT_NE(log.find("\r\nOperating system Info:"), std::string::npos);
  EXPECT_NE(log.find("\r\n\r\nTimestamp Thread Level Code FuncationName Description\r\n"), std::string::npos);
  // The thread column must hold the process id. On Linux that is the id of a process's first
  // thread, so the entry has to come from the main thread.
  const std::regex started("\r\n\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} " +
                           std::to_string(running.process.pid) +
                           "\t 3     10010000 PostMessageLoop Trelun storage service started!");
  EXPECT_TRUE(std::regex_search(log, started)) << log;

  // A second copy, under the dispatcher or not, is refused and logs why.
  EXPECT_NE(RunProgram(kStorageProgram, {"/Service"}), 0);
  EXPECT_NE(RunProgram(kStorageProgram, {}), 0);
  EXPECT_TRUE(WaitForLog(LogFolder(), " 2     10000002 TrelunStorage Trelun Storage Service detected that the same "
                                      "service is running and the program exited"));
  // Compares the process and not just the state: a refused copy that had entered itself in the
  // status would still read as running.
  EXPECT_EQ(Query("TrelunStorage").process, running.process);

  ASSERT_EQ(platform::StopService("TrelunStorage", kTimeoutMs), ServiceResult::kOk);
  const platform::ServiceStatus stopped = Query("TrelunStorage");
  EXPECT_EQ(stopped.state, ServiceState::kStopped);
  EXPECT_FALSE(stopped.ended_unexpectedly);
  EXPECT_EQ(stopped.exit_code, 0);
  // Read once, without WaitForLog: the service has already stopped, so its closing entry must be
  // on disk by now.
  EXPECT_NE(OwnLogText(LogFolder()).find("10010100 PostMessageLoop Trelun storage service closed!"),
            std::string::npos);
  // What the run made is gone with it.
  EXPECT_FALSE(fs::exists(object_folder_ + "StorageMemFile"));
  EXPECT_FALSE(fs::exists(object_folder_ + "TrelunSysTraceFile"));
}

TEST_F(StorageShell, WithoutItsConfigurationTheStartFails) {
  ASSERT_EQ(RunProgram(kStorageProgram, {"/RegServer"}), 0);
  // No WriteConfig came before, so the home holds no TrelunConfig.ini. Registration works without
  // it; only the start fails.
  EXPECT_EQ(platform::StartService("TrelunStorage", kTimeoutMs), ServiceResult::kStartFailed);
  const std::string reason = "Trelun failed to read the configuration " + home_ + "TrelunConfig.ini!";
  // The entry is looked for in home_ and not in LogFolder(), which lies below the database path
  // that only the configuration names.
  EXPECT_NE(OwnLogText(home_).find(" 1     10000000 TrelunStorage " + reason), std::string::npos);
  EXPECT_NE(Query("TrelunStorage").exit_code, 0);
  // The reason is on the service's console too, for whoever started it.
  std::ifstream console(platform::ServiceConsoleLogPath("TrelunStorage"));
  const std::string printed((std::istreambuf_iterator<char>(console)), {});
  EXPECT_NE(printed.find("TrelunStorage: " + reason + "\n"), std::string::npos) << printed;
}

TEST_F(StorageShell, CommandLine) {
  // The rows run in order on one registration, so registered_after depends on the rows before. For
  // example, "/RegServer" registers, the refused pair after it exits with 2 and leaves that
  // registration, and "/UnRegServer" then removes it. A row put in between can change what later
  // rows must expect.
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;  // -1: not 0
    bool registered_after;
  };
  const Case cases[] = {
      {{"-Service"}, 2, false},         {{"/Service x"}, 2, false},   {{"/Service", "x"}, 2, false},
      {{"Service"}, 2, false},          {{"/Servic"}, 2, false},      {{"-RegServer"}, 2, false},
      {{"/regserver"}, 0, true},        {{"/UNREGSERVER"}, 0, false}, {{"/RegServer"}, 0, true},
      {{"/RegServer", "/Service"}, 2, true},  // refused; the registration before stays
      {{"/UnRegServer"}, 0, false},
  };
  for (const Case& c : cases) {
    std::string text;
    // The brackets show where arguments end: {"/Service x"} prints as "[/Service x]", {"/Service",
    // "x"} as "[/Service][x]".
    for (const std::string& argument : c.arguments) text += "[" + argument + "]";
    EXPECT_EQ(RunProgram(kStorageProgram, c.arguments), c.exit_code) << text;
    EXPECT_EQ(fs::exists(home_ + "Services/TrelunStorage.ini"), c.registered_after) << text;
  }
  platform::ServiceConfig config;
  ASSERT_EQ(RunProgram(kStorageProgram, {"/RegServer"}), 0);
  ASSERT_EQ(platform::ReadServiceRegistration("TrelunStorage", &config), ServiceResult::kOk);
  EXPECT_EQ(config.program, kStorageProgram);
  EXPECT_EQ(config.arguments, std::vector<std::string>{"/Service"});
  EXPECT_EQ(config.start_type, platform::ServiceStartType::kAuto);

  // The switch in lower case runs the service.
  WriteConfig();
  // config still holds what was read back above, so registering it again changes nothing but the
  // switch.
  config.arguments = {"/service"};
  ASSERT_EQ(platform::RegisterService("TrelunStorage", config), ServiceResult::kOk);
  ASSERT_EQ(platform::StartService("TrelunStorage", kTimeoutMs), ServiceResult::kOk);
  EXPECT_EQ(platform::StopService("TrelunStorage", kTimeoutMs), ServiceResult::kOk);
}

// Markers in the status block's copy area and in the trace ring's data,
// with both ring positions moved past the ring header.
constexpr char kMarker[] = "MARK";
constexpr int32_t kMarkerAt = 100;
// Must differ from kLogRingHeaderSize: that is the position expected in a ring made afresh, and
// this one the position expected in an adopted ring.
constexpr int32_t kMovedPosition = 200;

// Call it while TrelunStorage runs, since it opens the existing objects and makes none. The 4
// bytes copied are the letters of kMarker without its closing zero, and ReadMarkers compares the
// same 4.
void LeaveMarkers() {
  OpenStatusBlock block;
  ASSERT_TRUE(block.Open());
  std::memcpy(block.view.CopyArea().data(), kMarker, 4);
  platform::SharedMemory ring;
  ASSERT_EQ(ring.Open(formats::kTraceRingName), 0);
  formats::LogRingView view(static_cast<std::byte*>(ring.data()), ring.size());
  std::memcpy(view.Bytes(kMarkerAt, 4).data(), kMarker, 4);
  view.StoreReadPos(kMovedPosition);
  view.StoreWritePos(kMovedPosition);
}

// The defaults remain for whatever ReadMarkers could not reach. If the block does not open,
// in_block is false as for a fresh block, but the test has already failed through EXPECT_TRUE.
struct Markers {
  bool in_block = false;
  bool in_ring = false;
  int32_t read = 0;
  int32_t write = 0;
  int32_t process_id = 0;
};

Markers ReadMarkers() {
  Markers markers;
  OpenStatusBlock block;
  EXPECT_TRUE(block.Open());
  // EXPECT_TRUE does not stop the function, so this check keeps CopyArea and ProcessId from being
  // used on a view that is not valid.
  if (!block.view.valid()) return markers;
  markers.in_block = std::memcmp(block.view.CopyArea().data(), kMarker, 4) == 0;
  markers.process_id = block.view.ProcessId();
  platform::SharedMemory ring;
  EXPECT_EQ(ring.Open(formats::kTraceRingName), 0);
  formats::LogRingView view(static_cast<std::byte*>(ring.data()), ring.size());
  if (!view.valid()) return markers;
  markers.in_ring = std::memcmp(view.Bytes(kMarkerAt, 4).data(), kMarker, 4) == 0;
  markers.read = view.LoadReadPos();
  markers.write = view.LoadWritePos();
  return markers;
}

// SIGKILL gives the service no chance to remove its objects, so the second start comes after a run
// that never cleaned up. TrelunService is not even registered here, so no server is alive, and the
// contents must be new: no markers, and both positions back at the end of the ring header.
TEST_F(StorageShell, ACrashedRunsObjectsAreMadeAfresh) {
  WriteConfig();
  ASSERT_EQ(RunProgram(kStorageProgram, {"/RegServer"}), 0);
  ASSERT_EQ(platform::StartService("TrelunStorage", kTimeoutMs), ServiceResult::kOk);
  LeaveMarkers();
  CrashStorage();
  ASSERT_EQ(platform::StartService("TrelunStorage", kTimeoutMs), ServiceResult::kOk);
  const Markers markers = ReadMarkers();
  EXPECT_FALSE(markers.in_block);
  EXPECT_FALSE(markers.in_ring);
  EXPECT_EQ(markers.read, formats::kLogRingHeaderSize);
  EXPECT_EQ(markers.write, formats::kLogRingHeaderSize);
  // The id of the second process shows that the block was filled in by the new run and not left
  // from the killed one.
  EXPECT_EQ(markers.process_id, Query("TrelunStorage").process.pid);
}

// Same steps as in the test before, except that TrelunService is running and outlives the crash.
// That alone turns the expected result round: the markers and the moved read position must survive
// the restart.
TEST_F(StorageShell, ALiveServersObjectsAreAdopted) {
  WriteConfig();
  RegisterBoth();
  // Starting the server starts TrelunStorage first, as its dependency.
  ASSERT_EQ(platform::StartService("TrelunService", kTimeoutMs), ServiceResult::kOk);
  LeaveMarkers();
  CrashStorage();
  ASSERT_EQ(platform::StartService("TrelunStorage", kTimeoutMs), ServiceResult::kOk);
  const Markers markers = ReadMarkers();
  EXPECT_TRUE(markers.in_block);
  EXPECT_TRUE(markers.in_ring);
  EXPECT_EQ(markers.read, kMovedPosition);
  // Adopting keeps the contents but not the owner: the process id in the block must be that of the
  // restarted service.
  EXPECT_EQ(markers.process_id, Query("TrelunStorage").process.pid);
  EXPECT_TRUE(WaitForLog(LogFolder(), " 3     50001003 "));
}

TEST_F(StorageShell, ACrashLeavesADumpAndTheEntry) {
  const std::string program = TRELUN_TEST_PROGRAM_DIR "/storage_crasher";
  struct Case {
    const char* dump_switch;
    bool dump;
  };
  for (const Case& c : {Case{"1", true}, Case{"0", false}}) {
    // Each case has its own folder, "crash1/" or "crash0/", so the dump and log of the first are
    // not counted in the second.
    const std::string folder = home_ + "crash" + c.dump_switch + "/";
    fs::create_directories(folder);
    const int status = RunProgram(program, {folder, c.dump_switch});
    // SIGSEGV is 11 on Linux, so the expected status is 139, the form in which shells report a
    // process ended by that signal.
    EXPECT_EQ(status, 128 + SIGSEGV) << c.dump_switch;
    int dumps = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (!name.ends_with(".dmp")) continue;
      ++dumps;
      // regex_match has to fit the whole name, so 13 or 15 digits, or anything after ".dmp", would
      // fail.
      EXPECT_TRUE(std::regex_match(name, std::regex("TrelunStorage\\d{14}\\.dmp"))) << name;
      std::ifstream in(entry.path());
      const std::string dump((std::istreambuf_iterator<char>(in)), {});
      EXPECT_NE(dump.find("ExceptionName:SIGSEGV"), std::string::npos);
    }
    EXPECT_EQ(dumps, c.dump ? 1 : 0) << c.dump_switch;
    const std::string log = OwnLogText(folder);
    EXPECT_NE(log.find("about to crash"), std::string::npos);
    // Expected in both cases: the switch decides only about the dump file, never about the log
    // entry.
    EXPECT_NE(log.find(" 100000000 ExceptionHandler ExceptionName:SIGSEGV"), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace trelun::storage_service::testing
