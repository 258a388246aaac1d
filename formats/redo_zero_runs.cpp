#include "formats/redo_zero_runs.h"

#include <algorithm>
#include <cstring>

namespace trelun::formats {
namespace {

// Shorter runs stay inside the literal: their token would cost as much as
// they save.
constexpr uint32_t kShortestRun = 4;
constexpr uint32_t kLongestLiteral = 128;
constexpr uint32_t kLongestRun = 0x8000;
constexpr uint8_t kRunMark = 0x80;

}  // namespace

void ZeroRunPacker::EndLiteral() { literal_ = 0; }

void ZeroRunPacker::AppendLiteral(const uint8_t* bytes, size_t count) {
  while (count > 0) {
    if (literal_ == 0) literal_at_ = written_++;
    const auto take = static_cast<uint32_t>(std::min<size_t>(count, kLongestLiteral - literal_));
    std::memcpy(out_ + written_, bytes, take);
    written_ += take;
    literal_ += take;
    bytes += take;
    count -= take;
    out_[literal_at_] = static_cast<uint8_t>(literal_ - 1);
    if (literal_ == kLongestLiteral) EndLiteral();
  }
}

void ZeroRunPacker::TakeZeros() {
  if (zeros_ == 0) return;
  if (zeros_ < kShortestRun) {
    static constexpr uint8_t kZeros[kShortestRun] = {};
    AppendLiteral(kZeros, zeros_);
    zeros_ = 0;
    return;
  }
  EndLiteral();
  while (zeros_ > 0) {
    const uint32_t run = std::min(zeros_, kLongestRun);
    out_[written_++] = static_cast<uint8_t>(kRunMark | ((run - 1) >> 8));
    out_[written_++] = static_cast<uint8_t>((run - 1) & 0xFF);
    zeros_ -= run;
  }
}

void ZeroRunPacker::Add(std::span<const uint8_t> bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = at;
    if (bytes[at] == 0) {
      // Whether the zeros become a run is known at the next other byte.
      while (end < bytes.size() && bytes[end] == 0) ++end;
      zeros_ += static_cast<uint32_t>(end - at);
    } else {
      TakeZeros();
      while (end < bytes.size() && bytes[end] != 0) ++end;
      AppendLiteral(bytes.data() + at, end - at);
    }
    at = end;
  }
}

uint32_t ZeroRunPacker::Finish() {
  TakeZeros();
  EndLiteral();
  return written_;
}

bool UnpackZeroRuns(std::span<const uint8_t> packed, std::span<uint8_t> out) {
  size_t in = 0;
  size_t at = 0;
  while (in < packed.size()) {
    const uint8_t token = packed[in++];
    if (token < kRunMark) {
      const size_t count = size_t{token} + 1;
      if (packed.size() - in < count || out.size() - at < count) return false;
      std::memcpy(out.data() + at, packed.data() + in, count);
      in += count;
      at += count;
      continue;
    }
    if (in == packed.size()) return false;
    const size_t run = ((size_t{token} & 0x7F) << 8 | packed[in++]) + 1;
    if (out.size() - at < run) return false;
    std::memset(out.data() + at, 0, run);
    at += run;
  }
  return at == out.size();
}

}  // namespace trelun::formats
