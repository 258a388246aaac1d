// The redo log in the running TrelunStorage: records written into the ring
// are made durable, and after SIGKILL in the middle of a group the next
// start seals that group at its last valid entry.
#include <signal.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "formats/log_ring.h"
#include "formats/log_ring_view.h"
#include "formats/redo_log_header.h"
#include "formats/redo_record.h"
#include "formats/system_file.h"
#include "platform/clock.h"
#include "platform/named_event.h"
#include "platform/service/service_control.h"
#include "platform/service/service_status.h"
#include "platform/shared_memory.h"
#include "storage_service/redo/redo_group_setup.h"
#include "storage_service/tests/shell/storage_service_instance.h"
#include "storage_service/tests/support/persistence_files.h"

namespace trelun::storage_service::testing {
namespace {

using platform::ServiceResult;

constexpr uint32_t kTimeoutMs = 20000;

void SetParameter(std::vector<uint8_t>& file, int32_t n, int32_t value) {
  std::memcpy(file.data() + SystemParameterOffset(n), &value, sizeof value);
}

// Waits, within a generous bound, until the status block shows the state.
template <typename Ready>
bool WaitFor(OpenStatusBlock& block, Ready ready) {
  for (int i = 0; i < 4000; ++i) {
    if ((block.memory.is_open() || block.Open()) && ready(block.view)) return true;
    platform::SleepMs(5);
  }
  return false;
}

class RedoProcesses : public StorageServiceInstance {
 protected:
  void SetUp() override {
    StorageServiceInstance::SetUp();
    WriteConfig("persistenceintervals=300");
    std::vector<uint8_t> system = ReadBytes(DatabaseFolder() + "System.dbf");
    SetParameter(system, kParamRedoOnlineGroups, 3);
    SetParameter(system, kParamRedoMaxSize, 64 * 1024);
    WriteBytes(DatabaseFolder() + "System.dbf", system);
    RegisterBoth();
  }
  // Copies entries into the running service's redo ring as the server does
  // and asks for a flush; the ring's end count after them.
  uint64_t WriteEntries(const std::vector<std::pair<uint32_t, int64_t>>& entries) {
    platform::SharedMemory memory;
    EXPECT_EQ(memory.Open(formats::kRedoRingName), 0);
    const formats::LogRingView ring(static_cast<std::byte*>(memory.data()), memory.size());
    platform::NamedEvent data;
    EXPECT_EQ(data.CreateOrOpen(formats::kRedoDataEventName, platform::ResetMode::kAuto), 0);
    int32_t write = ring.LoadWritePos();
    uint64_t bytes = 0;
    for (auto [length, stamp] : entries) {
      std::vector<uint8_t> entry(length, 0x3C);
      formats::RedoRecordHead head{};
      head.length = length;
      head.tag = formats::kRedoRecordTag;
      head.kind = length == 24 ? 11 : 3;
      head.stamp = stamp;
      std::memcpy(entry.data(), &head, sizeof head);
      if (length > 24) {
        const uint32_t end = formats::kRedoEndTag;
        std::memcpy(entry.data() + length - 4, &end, 4);
      }
      std::memcpy(ring.Bytes(write, static_cast<int32_t>(length)).data(), entry.data(), length);
      write += static_cast<int32_t>(length);
      bytes += length;
    }
    ring.StoreWritePos(write);
    std::atomic_ref<uint8_t>(*reinterpret_cast<uint8_t*>(ring.base() + offsetof(formats::LogRingHeader, redoRequest)))
        .store(1, std::memory_order_release);
    data.Set();
    return bytes;
  }
  formats::RedoLogHeader GroupHeader(int index) {
    const std::vector<uint8_t> file = ReadBytes(DatabaseFolder() + "Redo/Redo" + std::to_string(index) + ".log");
    formats::RedoLogHeader header{};
    if (file.size() >= sizeof header) std::memcpy(&header, file.data(), sizeof header);
    return header;
  }
};

TEST_F(RedoProcesses, AKillInTheMiddleOfAGroupIsRepairedAtTheNextStart) {
  ASSERT_EQ(platform::StartService("TrelunStorage", kTimeoutMs), ServiceResult::kOk);
  {
    OpenStatusBlock block;
    ASSERT_TRUE(WaitFor(block, [](const formats::StatusBlockView& view) { return view.RedoDrainRunning(); }));
    const uint64_t end = WriteEntries({{24, 5000000000}, {300, 5000000001}, {24, 5000000002}});
    ASSERT_EQ(end, 348u);
    ASSERT_TRUE(WaitFor(block, [&](const formats::StatusBlockView& view) { return view.RedoDurableBytes() >= end; }));
    EXPECT_EQ(block.view.RedoDurableBytes(), end);
  }
  EXPECT_EQ(+GroupHeader(0).state, static_cast<int>(formats::RedoGroupState::kOpen));
  platform::ServiceStatus status;
  ASSERT_EQ(platform::QueryService("TrelunStorage", &status), ServiceResult::kOk);
  kill(status.process.pid, SIGKILL);
  for (int i = 0; i < 1000 && platform::IsProcessAlive(status.process); ++i) platform::SleepMs(5);
  ASSERT_FALSE(platform::IsProcessAlive(status.process));

  ASSERT_EQ(platform::StartService("TrelunStorage", kTimeoutMs), ServiceResult::kOk);
  OpenStatusBlock block;
  ASSERT_TRUE(WaitFor(block, [](const formats::StatusBlockView& view) { return view.RedoDrainRunning(); }));
  EXPECT_TRUE(WaitForLog(LogFolder(), "has fixed the sealing, size: 398"));
  const formats::RedoLogHeader sealed = GroupHeader(0);
  EXPECT_EQ(+sealed.state, static_cast<int>(formats::RedoGroupState::kArchived));
  EXPECT_EQ(+sealed.size, 50 + 348);
  EXPECT_EQ(+sealed.end_stamp, 5000000002);
  // The first data after the restart opens the following group.
  const uint64_t end = WriteEntries({{24, 5000000003}});
  ASSERT_TRUE(WaitFor(block, [&](const formats::StatusBlockView& view) { return view.RedoDurableBytes() >= end; }));
  EXPECT_EQ(+GroupHeader(1).state, static_cast<int>(formats::RedoGroupState::kOpen));
  EXPECT_EQ(+GroupHeader(1).sequence, +sealed.sequence + 1);
}

}  // namespace
}  // namespace trelun::storage_service::testing
