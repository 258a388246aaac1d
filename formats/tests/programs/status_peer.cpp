// The other process of the status-block and ring tests, in the instance of
// TRELUN_HOME. It opens what the test created, never creates it.
//   status_peer check-block <pid>          exit 0 when the block has a new block's fields
//   status_peer check-ring <trace|redo>    exit 0 when the ring has a new ring's header
//   status_peer wait-storage <ms>          exit with the storage-ready wait's outcome
//   status_peer wait-server <ms>           the same for server-ready
//   status_peer server <serve-ms>          a server: attached, answers requests and
//                                          pings, detaches cleanly after serve-ms
//   status_peer silent-server              attached, never answers (until killed)
//   status_peer slot-service               serves slot jobs until killed (see below)
// Wait outcomes: 0 reached, 1 timed out, 2 service not running, 3 other.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/common/result_codes.h"
#include "formats/command_slot.h"
#include "formats/flashback_exchange.h"
#include "formats/log_ring.h"
#include "formats/log_ring_view.h"
#include "formats/status_block.h"
#include "formats/status_block_view.h"
#include "formats/storage_state_wait.h"
#include "platform/clock.h"
#include "platform/named_event.h"
#include "platform/shared_memory.h"

namespace {

using namespace trelun;
using namespace trelun::formats;

struct Block {
  platform::SharedMemory memory;
  StatusBlockView view;
  bool Open() {
    if (memory.Open(kStatusBlockName) != 0) return false;
    view = StatusBlockView(static_cast<std::byte*>(memory.data()), memory.size());
    return view.valid();
  }
};

struct Events {
  platform::NamedEvent request;
  platform::NamedEvent answer;
  bool Open() { return request.Open(kFlashbackRequestEventName) == 0 && answer.Open(kFlashbackAnswerEventName) == 0; }
  FlashbackEvents Pair() { return {&request, &answer}; }
};

int CheckBlock(int32_t pid) {
  Block block;
  if (!block.Open()) return 10;
  StorageMemFile header;
  std::memcpy(&header, block.memory.data(), sizeof header);
  const bool ok = block.memory.size() == static_cast<size_t>(kStatusBlockSize) && header.TotalSize == 0x40400 &&
                  header.HeaderSize == 487 && header.CopyAreaOffset == 487 && header.WaitMillis == 100 &&
                  header.Progress.StorageState == 1 && header.ProcessId == pid && header.ServerPresence == 0 &&
                  header.FlashbackCommand == 0 && header.RedoDrainRunning == 0 &&
                  header.CommandSlot.SlotCommand == 0 && header.LastBackupNumber == 0;
  return ok ? 0 : 11;
}

int CheckRing(const std::string& which) {
  const bool trace = which == "trace";
  platform::SharedMemory memory;
  if (memory.Open(trace ? kTraceRingName : kRedoRingName) != 0) return 10;
  LogRingHeader header;
  std::memcpy(&header, memory.data(), sizeof header);
  const int32_t total = trace ? kTraceRingSize : kRedoRingSize;
  const bool ok = std::memcmp(header.magic, "QKMT", 4) == 0 && header.nFileTotalSize == total &&
                  header.nFileHeaderSize == 68 && header.ringKind == (trace ? 1 : 2) && header.nWritePos == 68 &&
                  header.nReadPos == 68 && header.serverProcessId == 0 && header.redoRequest == 0 &&
                  memory.size() == static_cast<size_t>(total);
  return ok ? 0 : 11;
}

int WaitOutcome(int32_t rc) {
  if (rc == kOk) return 0;
  if (rc == kServiceWaitTimedOut) return 1;
  if (rc == kServiceNotRunning) return 2;
  return 3;
}

// The head copy answers with "HEAD" and the file number, and 1612 for file 99.
int32_t CopyHead(uint8_t file, int64_t, std::span<std::byte> area) {
  if (file == 99) return kFlashbackAreaTooSmall;
  const char head[5] = {'H', 'E', 'A', 'D', static_cast<char>(file)};
  if (area.size() < sizeof head) return kFlashbackAreaTooSmall;
  std::memcpy(area.data(), head, sizeof head);
  return 0;
}

int Server(uint32_t serve_ms) {
  Block block;
  Events events;
  if (!block.Open() || !events.Open()) return 10;
  MarkServerAttached(block.view);
  const uint64_t end = platform::MonotonicMs() + serve_ms;
  while (platform::MonotonicMs() < end) ServeFlashbackRound(block.view, events.Pair(), CopyHead);
  MarkServerDetached(block.view, events.Pair());
  return 0;
}

int SilentServer() {
  Block block;
  if (!block.Open()) return 10;
  MarkServerAttached(block.view);
  for (;;) pause();
}

// Slot jobs: 40 marks the checkpoint, then ends with result = PeerPort % 251
// + file; 41 consumes itself; 42 never ends.
int SlotService() {
  Block block;
  if (!block.Open()) return 10;
  block.view.SetProcessId(static_cast<int32_t>(getpid()));
  for (;;) {
    uint8_t job = PendingSlotJob(block.view);
    if (job == 40) {
      SlotArguments arguments = ReadSlotArguments(block.view);
      MarkSlotCheckpoint(block.view);
      platform::SleepMs(30);
      CompleteSlotJob(block.view, static_cast<uint8_t>(arguments.peer_port % 251 + arguments.file));
    } else if (job == 41) {
      ConsumeSlotJob(block.view);
    }
    platform::SleepMs(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  const long value = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 0;
  if (mode == "check-block") return CheckBlock(static_cast<int32_t>(value));
  if (mode == "check-ring" && argc > 2) return CheckRing(argv[2]);
  if (mode == "wait-storage") return WaitOutcome(WaitForStorageReady({static_cast<uint32_t>(value), 16, {}}));
  if (mode == "wait-server") return WaitOutcome(WaitForServerReady({static_cast<uint32_t>(value), 16, {}}));
  if (mode == "server") return Server(static_cast<uint32_t>(value));
  if (mode == "silent-server") return SilentServer();
  if (mode == "slot-service") return SlotService();
  return 2;
}
