#include "server/protocol/mysql/packet_reader.h"

#include "server/protocol/mysql/protocol_constants.h"
#include "server/protocol/mysql/wire_bytes.h"

namespace trelun::mysql {
namespace {

constexpr size_t kKeptPayloadSize = 64 * 1024;

}  // namespace

IoStatus PacketReader::Read(const ReadBounds& bounds, uint64_t limit, std::span<const uint8_t>* payload) {
  *payload = {};
  const ReadBounds stall{bounds.stall_ms, bounds.stall_ms};
  size_t total = 0;
  for (bool first = true;; first = false) {
    uint8_t header[kPacketHeaderSize];
    IoStatus status = source_->Read(header, sizeof header, first ? bounds : stall);
    if (status != IoStatus::kOk) return status;
    const uint32_t length = Load24(header);
    next_sequence_ = static_cast<uint8_t>(header[3] + 1);
    if (total + length > limit) return IoStatus::kTooLarge;
    if (!payload_.Reserve(total + length + 1, total)) return IoStatus::kTooLarge;
    status = source_->Read(payload_.data() + total, length, stall);
    if (status != IoStatus::kOk) return status;
    total += length;
    if (length < kMaxPacketPiece) break;
  }
  payload_.data()[total] = 0;
  *payload = std::span<const uint8_t>(payload_.data(), total);
  return IoStatus::kOk;
}

void PacketReader::ReleaseLargeBuffer() {
  payload_.ShrinkTo(kKeptPayloadSize);
}

}  // namespace trelun::mysql
