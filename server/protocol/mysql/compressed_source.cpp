/*
 * Serves reads of an exact size from inflated frames. Read copies out of inflated_ between begin_
 * and end_, and calls ReadFrame once that window is empty; ReadFrame checks a header and lets
 * ReadBody fetch and inflate the body. The window opens only after the whole body has passed its
 * checks, so a refused frame leaves nothing to read.
 */
#include "server/protocol/mysql/compressed_source.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "server/protocol/mysql/protocol_constants.h"
#include "server/protocol/mysql/wire_bytes.h"

namespace trelun::mysql {
namespace {

constexpr size_t kKeptBufferSize = 64 * 1024;
// Deflate expands at most 1032 times (plus its few bytes of framing): a
// frame that claims more is false, and would only make us allocate for it.
constexpr uint64_t kMostInflation = 1032;
constexpr uint64_t kInflationSlack = 64;

}  // namespace

IoStatus CompressedSource::Read(void* buffer, size_t size, const ReadDeadline& deadline) {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t got = 0;
  while (got < size) {
    if (begin_ == end_) {
      IoStatus status = ReadFrame(deadline);
      if (status != IoStatus::kOk) return status;
      // A frame with an empty body leaves the window empty, so the loop goes round for another
      // frame.
      continue;
    }
    const size_t take = std::min(size - got, end_ - begin_);
    std::memcpy(out + got, inflated_.data() + begin_, take);
    begin_ += take;
    got += take;
  }
  return IoStatus::kOk;
}

IoStatus CompressedSource::ReadFrame(const ReadDeadline& deadline) {
  uint8_t header[kFrameHeaderSize];
  IoStatus status = raw_->Read(header, 1, deadline);
  if (status != IoStatus::kOk) return status;
  const uint64_t first_ms = platform::MonotonicMs();
  status = raw_->Read(header + 1, sizeof header - 1, deadline.Begun(first_ms, 0));
  if (status != IoStatus::kOk) return status;
  if (header[3] != *frame_sequence_) return IoStatus::kOutOfOrder;
  *frame_sequence_ = static_cast<uint8_t>(header[3] + 1);
  const uint32_t body_length = Load24(header);
  const uint32_t inflated_length = Load24(header + 4);
  // The product needs 64 bits: the largest body, 16777215 bytes, times 1032 passes 32 bits. A body
  // of 10 bytes may claim up to 10 * 1032 + 64 = 10384.
  if (inflated_length > uint64_t{body_length} * kMostInflation + kInflationSlack) return IoStatus::kBadFrame;
  begin_ = end_ = 0;
  // Counted from the first byte's time, not from now, so a slow header uses up part of the body's
  // time.
  status = ReadBody(body_length, inflated_length, deadline.Begun(first_ms, body_length));
  if (status != IoStatus::kOk) return status;
  end_ = inflated_length == 0 ? body_length : inflated_length;
  return IoStatus::kOk;
}

IoStatus CompressedSource::ReadBody(uint32_t body_length, uint32_t inflated_length, const ReadDeadline& deadline) {
  if (inflated_length == 0) {
    if (!inflated_.Reserve(body_length)) return IoStatus::kTooLarge;
    return raw_->Read(inflated_.data(), body_length, deadline);
  }
  if (!inflated_.Reserve(inflated_length) || !body_.Reserve(body_length)) return IoStatus::kTooLarge;
  const IoStatus status = raw_->Read(body_.data(), body_length, deadline);
  if (status != IoStatus::kOk) return status;
  // One zlib stream that fills the stated length and uses the whole body:
  // bytes after the stream's end would be read by nobody.
  uLongf length = inflated_length;
  // Both lengths go in as the room and bytes available and come back as the bytes produced and
  // consumed.
  uLong used = body_length;
  const int rc = uncompress2(inflated_.data(), &length, body_.data(), &used);
  if (rc != Z_OK || length != inflated_length || used != body_length) return IoStatus::kBadFrame;
  return IoStatus::kOk;
}

void CompressedSource::ReleaseLargeBuffers() {
  // Bytes not yet read still lie in inflated_, so it may shrink only when the window is empty;
  // body_ is scratch for one frame.
  if (begin_ == end_) inflated_.ShrinkTo(kKeptBufferSize);
  body_.ShrinkTo(kKeptBufferSize);
}

}  // namespace trelun::mysql
