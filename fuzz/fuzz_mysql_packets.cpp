// MySQL packets as a client sends them: the packet reader over a plain byte
// stream (each packet's pieces numbered from 0) or over compressed frames
// (the frames numbered on from 0). Input: a mode byte (bit 0: compressed
// frames; bits 1-7: the payload limit in KiB, 0 = 64 bytes), then the bytes
// on the wire. A packet over the limit is read to its end and dropped, as
// the server does before it answers.
//
// Invariants:
//  - no payload is longer than the limit, and each is followed by a 0 byte;
//  - a plain stream never yields more payload bytes than it holds, and each
//    read (or drop) of a packet ends where that packet ends;
//  - every payload written back by the packet writer (plain or framed)
//    reads back the same, with the same count of sequence numbers used.
#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <vector>

#include "server/protocol/mysql/compressed_source.h"
#include "server/protocol/mysql/packet_reader.h"
#include "server/protocol/mysql/packet_writer.h"
#include "server/protocol/mysql/protocol_constants.h"
#include "support/fuzz_check.h"

namespace trelun::mysql {
namespace {

constexpr ReadDeadline kDeadline{};  // memory never waits

struct Capture : ByteSink {
  IoStatus Send(const void* data, size_t size) override {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
    return IoStatus::kOk;
  }
  std::vector<uint8_t> bytes;
};

void CheckRoundTrip(std::span<const uint8_t> payload, bool framed) {
  Capture sink;
  PacketWriter writer(&sink);
  uint8_t frames = 0;
  if (framed) writer.SetCompression(&frames);
  uint8_t sequence = 0;
  FUZZ_CHECK(writer.Write(payload, &sequence) == IoStatus::kOk);
  MemorySource raw(sink.bytes);
  uint8_t read_frames = 0;
  CompressedSource inflating(&raw, &read_frames);
  PacketReader reader(framed ? static_cast<ByteSource*>(&inflating) : &raw, !framed);
  std::span<const uint8_t> back;
  FUZZ_CHECK(reader.Read(kDeadline, payload.size(), 0, &back) == IoStatus::kOk);
  FUZZ_CHECK(back.size() == payload.size() && std::equal(back.begin(), back.end(), payload.begin()));
  FUZZ_CHECK(reader.next_sequence() == sequence);
  FUZZ_CHECK(!framed || read_frames == frames);
}

// Where the packets of a plain stream end (after their last piece), by a
// walk of the piece headers of their own.
std::set<size_t> PacketEnds(std::span<const uint8_t> stream) {
  std::set<size_t> ends;
  size_t at = 0;
  while (stream.size() - at >= 4) {
    const uint32_t length = stream[at] | stream[at + 1] << 8 | stream[at + 2] << 16;
    if (stream.size() - at - 4 < length) break;
    at += 4 + length;
    if (length < kMaxPacketPiece) ends.insert(at);
  }
  return ends;
}

}  // namespace
}  // namespace trelun::mysql

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun::mysql;
  if (size < 1) return 0;
  const bool compressed = (data[0] & 1) != 0;
  const uint64_t limit = (data[0] >> 1) == 0 ? 64 : static_cast<uint64_t>(data[0] >> 1) * 1024;
  const std::span<const uint8_t> wire(data + 1, size - 1);
  const std::set<size_t> ends = compressed ? std::set<size_t>{} : PacketEnds(wire);
  MemorySource raw(wire);
  uint8_t frames = 0;
  CompressedSource inflating(&raw, &frames);
  PacketReader reader(compressed ? static_cast<ByteSource*>(&inflating) : &raw, !compressed);
  size_t total = 0;
  for (;;) {
    if (compressed) inflating.BeginCommand();
    std::span<const uint8_t> payload;
    const IoStatus status = reader.Read(kDeadline, limit, 0, &payload);
    if (status == IoStatus::kTooLarge) {
      if (reader.DiscardRefused() != IoStatus::kOk) break;
      FUZZ_CHECK(compressed || ends.count(wire.size() - raw.left()) == 1);
      continue;
    }
    if (status != IoStatus::kOk) break;
    FUZZ_CHECK(compressed || ends.count(wire.size() - raw.left()) == 1);
    FUZZ_CHECK(payload.size() <= limit);
    FUZZ_CHECK(payload.data()[payload.size()] == 0);
    total += payload.size();
    FUZZ_CHECK(compressed || total <= size);
    CheckRoundTrip(payload, compressed);
  }
  return 0;
}
