#pragma once
// Reads MySQL packets from a byte source: a payload of 0xFFFFFF bytes or
// more arrives as pieces of exactly 0xFFFFFF bytes and a last, shorter one
// (possibly empty), which are joined. A payload above the limit in force is
// refused from its header, before its body is read; a piece with another
// sequence number than the one due is refused too.
//
// Time: the packet's first byte must come by the deadline's until_ms; from
// that byte on the packet has one deadline, the stall bound plus the
// allowance for the bytes its headers announce, which no later byte moves.
#include <cstddef>
#include <cstdint>
#include <span>

#include "server/protocol/mysql/byte_stream.h"
#include "server/protocol/mysql/receive_buffer.h"

namespace trelun::mysql {

class PacketReader {
 public:
  // The most bytes DiscardRefused drops: MySQL's largest packet.
  static constexpr uint64_t kMostDiscarded = uint64_t{1} << 30;

  // numbered: the pieces' sequence numbers are checked. Inside compressed
  // frames it is the frames that are numbered (and clients leave the pieces
  // of a command at 0), so there they are not.
  explicit PacketReader(ByteSource* source, bool numbered = true) : source_(source), numbered_(numbered) {}
  void SetSource(ByteSource* source, bool numbered) {
    source_ = source;
    numbered_ = numbered;
  }

  // One whole payload, whose first piece carries `sequence` (the pieces
  // after it count on from there). The payload stays valid until the next
  // Read and is followed by a 0 byte, so that a command's text may be used
  // as a terminated string.
  [[nodiscard]] IoStatus Read(const ReadDeadline& deadline, uint64_t limit, uint8_t sequence,
                              std::span<const uint8_t>* payload);
  // The sequence number after the last piece read: the one a reply takes.
  uint8_t next_sequence() const { return next_sequence_; }
  // Whether the last Read got its packet's first byte: a time-out after it
  // is a stalled packet, before it an idle peer.
  bool began() const { return began_; }
  // After kTooLarge: reads and drops what the refused packet still
  // announces (the rest of its piece, and the pieces after a full one),
  // within the packet's deadline and at most kMostDiscarded bytes, so that a
  // client still sending it reads the answer rather than a reset.
  [[nodiscard]] IoStatus DiscardRefused();
  // Drops a buffer that a large payload made grow beyond the kept size.
  void ReleaseLargeBuffer();
  // The payload buffer a connection keeps between commands (the session's
  // packet buffer size); 0 keeps kDefaultKeptPayload.
  static constexpr size_t kDefaultKeptPayload = 64 * 1024;
  void SetKeptPayloadSize(size_t bytes) { kept_payload_ = bytes != 0 ? bytes : kDefaultKeptPayload; }
  size_t kept_payload_size() const { return kept_payload_; }

 private:
  [[nodiscard]] IoStatus ReadPieces(const ReadDeadline& deadline, uint64_t first_ms, uint64_t limit,
                                    uint8_t sequence, uint8_t* header, size_t* total);
  void Refuse(uint32_t piece_left, bool more_pieces, const ReadDeadline& deadline);

  ByteSource* source_;
  bool numbered_;
  ReceiveBuffer payload_;
  size_t kept_payload_ = kDefaultKeptPayload;
  uint8_t next_sequence_ = 0;
  bool began_ = false;
  // What DiscardRefused still has to drop.
  uint32_t refused_left_ = 0;
  bool refused_more_ = false;
  ReadDeadline refused_deadline_;
};

}  // namespace trelun::mysql
