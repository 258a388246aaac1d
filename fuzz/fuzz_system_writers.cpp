// The server's trace-ring and redo writers over rings that another process
// wrote: the input is a ring's bytes (header and data area), whatever they
// hold, used once as a trace ring and once as a redo ring; its last bytes
// also stand for a system-file header whose parameters are read. A ring
// whose header the attach would refuse is not written; nothing may be read
// or written outside the mapping, and a write either completes or fails.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/common/result_codes.h"
#include "core/document/base_bson.h"
#include "core/log/trace.h"
#include "formats/log_ring.h"
#include "formats/log_ring_view.h"
#include "formats/redo_record.h"
#include "formats/system_file.h"
#include "server/system/redo_writer.h"
#include "server/system/system_parameters.h"
#include "server/system/trace_ring_writer.h"

namespace {

using namespace trelun;

constexpr size_t kLargestRing = 1 << 16;

class Silence : public TraceRing {
 public:
  bool Accepts(int32_t) const override { return false; }
  void Write(const char*, uint32_t, int32_t, MessageCode, const char*) override {}
};

void Nowhere(const char*, uint32_t, int32_t, MessageCode, const char*) {}

std::vector<uint64_t> Mapping(const uint8_t* data, size_t size, formats::RingKind kind) {
  std::vector<uint64_t> storage((std::max<size_t>(size, formats::kLogRingHeaderSize) + 7) / 8);
  if (size > 0) std::memcpy(storage.data(), data, size);
  // The kind byte is the one field the attach checks besides the bounds.
  reinterpret_cast<uint8_t*>(storage.data())[offsetof(formats::LogRingHeader, ringKind)] = static_cast<uint8_t>(kind);
  std::memcpy(storage.data(), formats::kLogRingMagic, sizeof formats::kLogRingMagic);
  return storage;
}

void WriteTrace(const uint8_t* data, size_t size) {
  std::vector<uint64_t> storage = Mapping(data, size, formats::RingKind::kTrace);
  formats::LogRingView ring(reinterpret_cast<std::byte*>(storage.data()), storage.size() * 8);
  if (!ring.LooksLike(formats::RingKind::kTrace)) return;
  platform::NamedEvent unopened;
  LockPair lock;
  TraceRingWriter writer(ring, &unopened, lock, nullptr, {1, 0, Nowhere});
  const std::string text(size % 700, 't');
  if (writer.WriteEntry("Fuzz", 1, 1, 1, text.c_str()) > 1) std::abort();
  const formats::RingBounds bounds = ring.Bounds();
  const int32_t write = ring.LoadWritePos();
  if (write < bounds.header || write >= bounds.total) {
    // Only a ring whose positions were outside its area may keep them.
    const auto* original = reinterpret_cast<const formats::LogRingHeader*>(storage.data());
    if (write != original->nWritePos) std::abort();
  }
}

void WriteRedo(const uint8_t* data, size_t size) {
  std::vector<uint64_t> storage = Mapping(data, size, formats::RingKind::kRedo);
  formats::LogRingView ring(reinterpret_cast<std::byte*>(storage.data()), storage.size() * 8);
  if (!ring.LooksLike(formats::RingKind::kRedo)) return;
  platform::NamedEvent unopened;
  LockPair lock;
  RedoWriterOptions options;
  options.stall_limit_ms = 0;  // a blocked write fails at its first wait
  options.wait_ms = 0;
  RedoWriter writer(ring, &unopened, &unopened, formats::StatusBlockView(), lock, options);
  const int32_t rc = writer.WriteRedoControl(11, 0, 0, static_cast<int64_t>(size), 0);
  if (rc != kOk && rc != kServiceWaitTimedOut && rc != kRedoRecordAbandoned && rc != kRedoLogBroken) std::abort();
  CBaseBson document;
  uint32_t offset = 0;
  uint8_t* head = nullptr;
  if (document.AllocBuffer(static_cast<uint32_t>(size % 9000) + 24, offset, head) != kOk) return;
  const uint32_t tag = formats::kRedoRecordTag;
  std::memcpy(head + offsetof(formats::RedoRecordHead, tag), &tag, sizeof tag);
  const int32_t log = writer.WriteLog(document);
  if (log != kOk && log != kServiceWaitTimedOut && log != kRedoRecordAbandoned && log != kRedoLogBroken) std::abort();
}

void ReadParameters(const uint8_t* data, size_t size) {
  std::vector<uint8_t> header(static_cast<size_t>(kSystemFirstBlockOffset));
  std::memcpy(header.data(), data, std::min(size, header.size()));
  const SystemFileImage image(header.data(), header.size());
  for (int32_t n = -1; n <= kSystemParameterCount + 1; ++n) (void)ReadParameterValue(&image, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Silence silence;
  InstallTraceRing(&silence);
  if (size > kLargestRing) return 0;
  WriteTrace(data, size);
  WriteRedo(data, size);
  ReadParameters(data, size);
  return 0;
}
