// The trace drain and the ring arithmetic over a ring that another process
// wrote: the input is the ring's bytes (header and data area), whatever they
// hold. Nothing may be read or written outside the mapping, and no copy the
// writers' rules plan may leave the data area.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/log/trace.h"
#include "formats/log_ring.h"
#include "formats/log_ring_room.h"
#include "formats/log_ring_view.h"
#include "storage_service/trace_drain.h"
#include "storage_service/trace_sink.h"

namespace {

using namespace trelun;

constexpr size_t kLargestRing = 1 << 16;

// A planned copy must lie inside the data area.
void CheckCopy(formats::RingBounds bounds, const formats::RingCopy& copy) {
  if (copy.first == 0 && copy.second == 0) return;
  const bool inside = copy.at >= bounds.header && copy.first >= 0 && copy.second >= 0 &&
                      static_cast<int64_t>(copy.at) + copy.first <= bounds.total &&
                      static_cast<int64_t>(bounds.header) + copy.second <= bounds.total &&
                      copy.new_write >= bounds.header && copy.new_write < bounds.total;
  if (!inside) std::abort();
}

void CheckRead(formats::RingBounds bounds, const formats::RingRead& read) {
  if (read.first == 0 && read.second == 0) return;
  const bool inside = read.at >= bounds.header && static_cast<int64_t>(read.at) + read.first <= bounds.total &&
                      static_cast<int64_t>(bounds.header) + read.second <= bounds.total;
  if (!inside) std::abort();
}

// Log lines about bad positions are expected here; they go nowhere.
class Silence : public TraceRing {
 public:
  bool Accepts(int32_t) const override { return false; }
  void Write(const char*, uint32_t, int32_t, MessageCode, const char*) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Silence silence;
  InstallTraceRing(&silence);
  if (size > kLargestRing) return 0;
  // A mapping is aligned and at least a header long.
  std::vector<uint64_t> storage((std::max<size_t>(size, formats::kLogRingHeaderSize) + 7) / 8);
  auto* bytes = reinterpret_cast<std::byte*>(storage.data());
  if (size > 0) std::memcpy(bytes, data, size);
  const size_t mapping = storage.size() * 8;
  formats::LogRingView ring(bytes, mapping);

  const formats::RingBounds bounds = ring.Bounds();
  if (formats::BoundsUsable(bounds, mapping)) {
    const int32_t write = ring.LoadWritePos();
    const int32_t read = ring.LoadReadPos();
    int32_t length = 0;
    std::memcpy(&length, bytes + offsetof(formats::LogRingHeader, redoSkipBytes), sizeof length);
    formats::EntryPlacement entry = formats::PlaceTraceEntry(bounds, write, read, length);
    if (entry.fits) CheckCopy(bounds, entry.copy);
    formats::RedoStep step = formats::PlanRedoCopy(bounds, write, read, length);
    CheckCopy(bounds, step.copy);
    CheckRead(bounds, formats::PlanRingRead(bounds, write, read));
  }

  storage_service::TraceDrainSettings settings;
  settings.log_folder = "/nonexistent";
  settings.size_limit = 4096;
  settings.machine_info = "fuzz";
  settings.os_info = "fuzz";
  storage_service::TraceDrain drain(ring, std::make_unique<storage_service::MemoryTraceSink>(4096), settings);
  for (int pass = 0; pass < 3; ++pass) drain.DrainOnce();
  return 0;
}
