#include "server/protocol/mysql/packet_writer.h"

#include <algorithm>
#include <cstring>

#include "server/protocol/mysql/protocol_constants.h"
#include "server/protocol/mysql/wire_bytes.h"

namespace trelun::mysql {
namespace {

// Payloads up to this size are copied behind their header and sent once;
// larger ones are sent from where they are.
constexpr size_t kCopyLimit = 16 * 1024;
constexpr size_t kKeptBufferSize = 64 * 1024;

}  // namespace

IoStatus PacketWriter::Write(std::span<const uint8_t> payload, uint8_t* sequence) {
  return compressing() ? WriteFrames(payload, sequence) : WritePlain(payload, sequence);
}

void PacketWriter::AppendPackets(std::span<const uint8_t> payload, uint8_t* sequence) {
  size_t at = 0;
  for (;;) {
    const size_t piece = std::min<size_t>(payload.size() - at, kMaxPacketPiece);
    const size_t start = out_.size();
    out_.resize(start + kPacketHeaderSize + piece);
    Store24(out_.data() + start, static_cast<uint32_t>(piece));
    out_[start + 3] = (*sequence)++;
    if (piece > 0) std::memcpy(out_.data() + start + kPacketHeaderSize, payload.data() + at, piece);
    at += piece;
    if (piece < kMaxPacketPiece) return;
  }
}

IoStatus PacketWriter::WritePlain(std::span<const uint8_t> payload, uint8_t* sequence) {
  if (payload.size() <= kCopyLimit) {
    out_.clear();
    AppendPackets(payload, sequence);
    return sink_->Send(out_.data(), out_.size());
  }
  size_t at = 0;
  for (;;) {
    const size_t piece = std::min<size_t>(payload.size() - at, kMaxPacketPiece);
    uint8_t header[kPacketHeaderSize];
    Store24(header, static_cast<uint32_t>(piece));
    header[3] = (*sequence)++;
    IoStatus status = sink_->Send(header, sizeof header);
    if (status == IoStatus::kOk && piece > 0) status = sink_->Send(payload.data() + at, piece);
    if (status != IoStatus::kOk) return status;
    at += piece;
    if (piece < kMaxPacketPiece) return IoStatus::kOk;
  }
}

IoStatus PacketWriter::WriteFrames(std::span<const uint8_t> payload, uint8_t* sequence) {
  // The packet stream is built behind room for the first frame header, so
  // that a stream that fits one frame leaves in one send.
  out_.assign(kFrameHeaderSize, 0);
  AppendPackets(payload, sequence);
  return SendFrames();
}

IoStatus PacketWriter::WritePackets(std::span<const uint8_t> packets) {
  if (!compressing()) return packets.empty() ? IoStatus::kOk : sink_->Send(packets.data(), packets.size());
  out_.assign(kFrameHeaderSize, 0);
  out_.insert(out_.end(), packets.begin(), packets.end());
  return SendFrames();
}

IoStatus PacketWriter::SendFrames() {
  const size_t stream = out_.size() - kFrameHeaderSize;
  if (stream <= kMaxPacketPiece) {
    Store24(out_.data(), static_cast<uint32_t>(stream));
    out_[3] = (*frame_sequence_)++;
    Store24(out_.data() + 4, 0);
    return sink_->Send(out_.data(), out_.size());
  }
  for (size_t at = kFrameHeaderSize; at < out_.size();) {
    const size_t body = std::min<size_t>(out_.size() - at, kMaxPacketPiece);
    uint8_t header[kFrameHeaderSize];
    Store24(header, static_cast<uint32_t>(body));
    header[3] = (*frame_sequence_)++;
    Store24(header + 4, 0);
    IoStatus status = sink_->Send(header, sizeof header);
    if (status == IoStatus::kOk) status = sink_->Send(out_.data() + at, body);
    if (status != IoStatus::kOk) return status;
    at += body;
  }
  return IoStatus::kOk;
}

void PacketWriter::ReleaseLargeBuffer() {
  if (out_.capacity() > kKeptBufferSize) std::vector<uint8_t>().swap(out_);
}

}  // namespace trelun::mysql
