#pragma once
// Writes MySQL packets to a byte sink: payloads of 0xFFFFFF bytes or more
// are split into full pieces and a last, shorter one (possibly empty), each
// taking the next sequence number. With compression on, the packets form a
// byte stream carried in stored frames (inflated length 0) of at most
// 0xFFFFFF bytes, each taking the next frame sequence number. Small packets
// leave in one send.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "server/protocol/mysql/byte_stream.h"

namespace trelun::mysql {

class PacketWriter {
 public:
  explicit PacketWriter(ByteSink* sink) : sink_(sink) {}

  // frame_sequence: the counter of compressed frames (shared with the
  // reader, which sets it from each frame read); null turns compression off.
  void SetCompression(uint8_t* frame_sequence) { frame_sequence_ = frame_sequence; }
  bool compressing() const { return frame_sequence_ != nullptr; }

  // Writes payload as one or more packets, from *sequence on; *sequence is
  // advanced past them.
  [[nodiscard]] IoStatus Write(std::span<const uint8_t> payload, uint8_t* sequence);
  // Whole packets, headers and sequence numbers already in place (a result
  // set encoded by its writer).
  [[nodiscard]] IoStatus WritePackets(std::span<const uint8_t> packets);
  void ReleaseLargeBuffer();

 private:
  // Appends the packets of payload (headers included) to out_.
  void AppendPackets(std::span<const uint8_t> payload, uint8_t* sequence);
  [[nodiscard]] IoStatus WritePlain(std::span<const uint8_t> payload, uint8_t* sequence);
  [[nodiscard]] IoStatus WriteFrames(std::span<const uint8_t> payload, uint8_t* sequence);
  // Sends out_ from kFrameHeaderSize on as frames.
  [[nodiscard]] IoStatus SendFrames();

  ByteSink* sink_;
  uint8_t* frame_sequence_ = nullptr;
  std::vector<uint8_t> out_;
};

}  // namespace trelun::mysql
