// The other process of the persistence-service tests, in the instance of
// TRELUN_HOME.
//   storage_peer initialize             CFlashbackManage::Initialize here; exit
//                                       100 * result + 1 when it adopted the block
//   storage_peer attach-server          a server: its pid at trace-ring offset 60,
//                                       then waits to be killed
//   storage_peer ring-writer <seed> <entries> [kill-mid]
//                                       writes the entries into the trace ring by
//                                       the server's rule; with kill-mid it then
//                                       copies half of one more entry and dies
//   storage_peer slot-service           runs ClusterCommand until killed: job 40
//                                       checkpoints, then ends with result 7;
//                                       job 42 never ends
// Exit 3 from ring-writer: the writer came within the gap behind the reader;
// 4: the ring stayed full for 30 s.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "formats/log_ring.h"
#include "formats/log_ring_view.h"
#include "formats/status_block.h"
#include "platform/clock.h"
#include "platform/named_event.h"
#include "platform/shared_memory.h"
#include "storage_service/cluster_command.h"
#include "storage_service/flashback_manage.h"
#include "storage_service/tests/support/ring_entries.h"

namespace {

using namespace trelun;
using namespace trelun::storage_service;

int Initialize() {
  CFlashbackManage manage;
  int32_t rc = manage.Initialize();
  return rc * 100 + (manage.adopted_existing_block() ? 1 : 0);
}

struct TraceRing {
  platform::SharedMemory memory;
  platform::NamedEvent event;
  formats::LogRingView view;
  bool Open() {
    if (memory.Open(formats::kTraceRingName) != 0 || event.Open(formats::kTraceEventName) != 0) return false;
    view = formats::LogRingView(static_cast<std::byte*>(memory.data()), memory.size());
    return view.valid() && view.LooksLike(formats::RingKind::kTrace);
  }
};

int AttachServer() {
  platform::SharedMemory ring;
  if (ring.Open(formats::kTraceRingName) != 0) return 10;
  formats::LogRingView view(static_cast<std::byte*>(ring.data()), ring.size());
  if (!view.valid()) return 10;
  view.SetServerProcessId(static_cast<uint32_t>(getpid()));
  for (;;) pause();
}

// Free bytes from the write position forward to the read position: what
// separates the writer from the reader (all of the area when the reader has
// taken everything).
int64_t GapAhead(formats::RingBounds bounds, int32_t write, int32_t read) {
  const int64_t area = bounds.total - bounds.header;
  if (read == write) return area;
  return ((read - write) % area + area) % area;
}

// A payload that makes the entry end exactly at the end of the data area,
// when the writer's rule lets one in there; else 0.
size_t PayloadEndingAtTheEnd(formats::RingBounds bounds, int32_t write, int32_t read) {
  const int32_t to_end = bounds.total - write;
  if (to_end <= static_cast<int32_t>(testing::kEntryHeadLength)) return 0;
  if (!formats::PlaceTraceEntry(bounds, write, read, to_end).fits) return 0;
  return static_cast<size_t>(to_end) - testing::kEntryHeadLength;
}

// Copies half of an entry where the writer's rule puts it, without
// publishing it, and dies: the reader must never see these bytes.
[[noreturn]] void DieMidEntry(const TraceRing& ring, formats::RingBounds bounds, const std::string& entry) {
  formats::EntryPlacement placement;
  do {
    placement = formats::PlaceTraceEntry(bounds, ring.view.LoadWritePos(), ring.view.LoadReadPos(),
                                         static_cast<int32_t>(entry.size()));
    if (!placement.fits) platform::SleepMs(1);
  } while (!placement.fits);
  const auto half = std::min(static_cast<int32_t>(entry.size() / 2), placement.copy.first);
  std::memcpy(ring.view.Bytes(placement.copy.at, half).data(), entry.data(), static_cast<size_t>(half));
  raise(SIGKILL);
  _exit(9);
}

int RingWriter(unsigned seed, int entries, bool kill_mid) {
  TraceRing ring;
  if (!ring.Open()) return 10;
  ring.view.SetServerProcessId(static_cast<uint32_t>(getpid()));
  const formats::RingBounds bounds = ring.view.Bounds();
  std::mt19937 random(seed);
  for (int index = 0; index < entries; ++index) {
    size_t payload = random() % 6000;
    if (random() % 8 == 0) {
      if (size_t exact = PayloadEndingAtTheEnd(bounds, ring.view.LoadWritePos(), ring.view.LoadReadPos())) payload = exact;
    }
    const std::string entry = testing::MakeEntry(index, payload);
    const auto bytes = std::as_bytes(std::span(entry));
    const uint64_t give_up = platform::MonotonicMs() + 30000;
    for (;;) {
      formats::EntryPlacement placement = formats::TryAppendTraceEntry(ring.view, bounds, {bytes});
      if (placement.copy.signal) ring.event.Set();
      if (placement.fits) {
        // The reader only moves forward, so the gap seen now is at most the
        // gap the writer had when it placed the entry.
        if (GapAhead(bounds, placement.copy.new_write, ring.view.LoadReadPos()) < formats::kRingGap) return 3;
        break;
      }
      if (platform::MonotonicMs() > give_up) return 4;
      platform::SleepMs(1);
    }
  }
  ring.event.Set();
  if (kill_mid) DieMidEntry(ring, bounds, testing::MakeEntry(entries, 4000));
  return 0;
}

int SlotService() {
  CFlashbackManage manage;
  if (manage.Initialize() != 0) return 10;  // the block exists: this adopts it and claims ProcessId
  ClusterCommandTable table;
  auto checkpointed = [](const SlotJob& job) {
    job.MarkCheckpoint();
    platform::SleepMs(30);
    return SlotJobOutcome{SlotJobEnd::kDone, 7};
  };
  auto endless = [](const SlotJob&) -> SlotJobOutcome {
    for (;;) pause();
  };
  if (table.Register(40, checkpointed) != 0 || table.Register(42, endless) != 0) return 11;
  for (;;) {
    if (table.ClusterCommand(manage.status_block()) != 0) return 12;
    platform::SleepMs(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  if (mode == "initialize") return Initialize();
  if (mode == "attach-server") return AttachServer();
  if (mode == "ring-writer" && argc >= 4) {
    return RingWriter(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)), std::atoi(argv[3]),
                      argc > 4 && std::string(argv[4]) == "kill-mid");
  }
  if (mode == "slot-service") return SlotService();
  return 2;
}
