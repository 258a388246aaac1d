#include "server/protocol/mysql/compressed_source.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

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

IoStatus CompressedSource::Read(void* buffer, size_t size, const ReadBounds& bounds) {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t got = 0;
  while (got < size) {
    if (begin_ == end_) {
      // The first frame of a read waits as the read may; later ones belong
      // to bytes already begun, so a pause there is a stall.
      const ReadBounds frame_bounds = got == 0 ? bounds : ReadBounds{bounds.stall_ms, bounds.stall_ms};
      IoStatus status = ReadFrame(frame_bounds);
      if (status != IoStatus::kOk) return status;
      continue;
    }
    const size_t take = std::min(size - got, end_ - begin_);
    std::memcpy(out + got, inflated_.data() + begin_, take);
    begin_ += take;
    got += take;
  }
  return IoStatus::kOk;
}

IoStatus CompressedSource::ReadFrame(const ReadBounds& bounds) {
  uint8_t header[kFrameHeaderSize];
  IoStatus status = raw_->Read(header, sizeof header, bounds);
  if (status != IoStatus::kOk) return status;
  const uint32_t body_length = Load24(header);
  const uint32_t inflated_length = Load24(header + 4);
  *frame_sequence_ = static_cast<uint8_t>(header[3] + 1);
  const ReadBounds body_bounds{bounds.stall_ms, bounds.stall_ms};

  if (inflated_length > uint64_t{body_length} * kMostInflation + kInflationSlack) return IoStatus::kBadFrame;
  begin_ = end_ = 0;
  const size_t produced = inflated_length == 0 ? body_length : inflated_length;
  if (!inflated_.Reserve(produced)) return IoStatus::kTooLarge;
  if (inflated_length == 0) {
    status = raw_->Read(inflated_.data(), body_length, body_bounds);
    if (status != IoStatus::kOk) return status;
  } else {
    if (!body_.Reserve(body_length)) return IoStatus::kTooLarge;
    status = raw_->Read(body_.data(), body_length, body_bounds);
    if (status != IoStatus::kOk) return status;
    uLongf length = inflated_length;
    const int rc = uncompress(inflated_.data(), &length, body_.data(), body_length);
    if (rc != Z_OK || length != inflated_length) return IoStatus::kBadFrame;
  }
  end_ = produced;
  return IoStatus::kOk;
}

void CompressedSource::ReleaseLargeBuffers() {
  if (begin_ == end_) inflated_.ShrinkTo(kKeptBufferSize);
  body_.ShrinkTo(kKeptBufferSize);
}

}  // namespace trelun::mysql
