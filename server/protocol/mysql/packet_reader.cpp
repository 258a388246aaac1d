#include "server/protocol/mysql/packet_reader.h"

#include <algorithm>

#include "platform/clock.h"
#include "server/protocol/mysql/protocol_constants.h"
#include "server/protocol/mysql/wire_bytes.h"

namespace trelun::mysql {
namespace {

constexpr size_t kDiscardChunk = 64 * 1024;

}  // namespace

IoStatus PacketReader::Read(const ReadDeadline& deadline, uint64_t limit, uint8_t sequence,
                            std::span<const uint8_t>* payload) {
  *payload = {};
  began_ = false;
  next_sequence_ = sequence;  // what a reply to a packet that never came takes
  refused_left_ = 0;
  refused_more_ = false;
  uint8_t header[kPacketHeaderSize];
  IoStatus status = source_->Read(header, 1, deadline);
  if (status != IoStatus::kOk) return status;
  began_ = true;
  const uint64_t first_ms = platform::MonotonicMs();
  status = source_->Read(header + 1, sizeof header - 1, deadline.Begun(first_ms, 0));
  if (status != IoStatus::kOk) return status;
  size_t total = 0;
  status = ReadPieces(deadline, first_ms, limit, sequence, header, &total);
  if (status != IoStatus::kOk) return status;
  payload_.data()[total] = 0;
  *payload = std::span<const uint8_t>(payload_.data(), total);
  return IoStatus::kOk;
}

// From the first piece's header on: each piece's body, and the header of
// the piece after a full one.
IoStatus PacketReader::ReadPieces(const ReadDeadline& deadline, uint64_t first_ms, uint64_t limit, uint8_t sequence,
                                  uint8_t* header, size_t* total) {
  for (;;) {
    const uint32_t length = Load24(header);
    next_sequence_ = static_cast<uint8_t>(header[3] + 1);
    if (numbered_ && header[3] != sequence) return IoStatus::kOutOfOrder;
    sequence = next_sequence_;
    const ReadDeadline packet = deadline.Begun(first_ms, *total + length);
    if (*total + length > limit || !payload_.Reserve(*total + length + 1, *total)) {
      Refuse(length, length == kMaxPacketPiece, packet);
      return IoStatus::kTooLarge;
    }
    IoStatus status = source_->Read(payload_.data() + *total, length, packet);
    if (status != IoStatus::kOk) return status;
    *total += length;
    if (length < kMaxPacketPiece) return IoStatus::kOk;
    status = source_->Read(header, kPacketHeaderSize, packet);
    if (status != IoStatus::kOk) return status;
  }
}

void PacketReader::Refuse(uint32_t piece_left, bool more_pieces, const ReadDeadline& deadline) {
  refused_left_ = piece_left;
  refused_more_ = more_pieces;
  refused_deadline_ = deadline;
}

IoStatus PacketReader::DiscardRefused() {
  uint64_t dropped = 0;
  while (refused_left_ > 0 || refused_more_) {
    if (refused_left_ == 0) {
      uint8_t header[kPacketHeaderSize];
      const IoStatus status = source_->Read(header, sizeof header, refused_deadline_);
      if (status != IoStatus::kOk) return status;
      next_sequence_ = static_cast<uint8_t>(header[3] + 1);
      refused_left_ = Load24(header);
      refused_more_ = refused_left_ == kMaxPacketPiece;
      continue;
    }
    const size_t chunk = std::min<size_t>(refused_left_, kDiscardChunk);
    if (dropped + chunk > kMostDiscarded || !payload_.Reserve(chunk)) return IoStatus::kTooLarge;
    const IoStatus status = source_->Read(payload_.data(), chunk, refused_deadline_);
    if (status != IoStatus::kOk) return status;
    refused_left_ -= static_cast<uint32_t>(chunk);
    dropped += chunk;
  }
  return IoStatus::kOk;
}

void PacketReader::ReleaseLargeBuffer() {
  payload_.ShrinkTo(kept_payload_);
}

}  // namespace trelun::mysql
