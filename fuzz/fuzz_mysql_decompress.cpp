// Compressed frames of the MySQL protocol, inflated as a byte stream.
// Input: a chunk-size byte, then frames (numbered from the byte's value
// modulo 4, so that frames out of turn are met as well as in turn).
//
// Invariants:
//  - reading the stream in chunks of the given size gives the same bytes,
//    in the same order, as reading it one byte at a time (up to the last
//    whole chunk), and both end with the same outcome;
//  - the frame counter follows the last frame read in turn.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "server/protocol/mysql/compressed_source.h"
#include "support/fuzz_check.h"

namespace trelun::mysql {
namespace {

constexpr ReadDeadline kDeadline{};  // memory never waits

// The bytes the stream yields in reads of `chunk`, and how it ended (a
// last read it could not fill delivers nothing).
IoStatus Drain(std::span<const uint8_t> frames, size_t chunk, std::vector<uint8_t>* out, uint8_t* counter) {
  MemorySource raw(frames);
  CompressedSource source(&raw, counter);
  std::vector<uint8_t> buffer(chunk);
  for (;;) {
    const IoStatus status = source.Read(buffer.data(), chunk, kDeadline);
    if (status != IoStatus::kOk) return status;
    out->insert(out->end(), buffer.begin(), buffer.end());
  }
}

}  // namespace
}  // namespace trelun::mysql

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun::mysql;
  if (size < 1) return 0;
  const size_t chunk = 1 + data[0] % 64;
  const std::span<const uint8_t> frames(data + 1, size - 1);
  std::vector<uint8_t> chunked;
  std::vector<uint8_t> bytewise;
  uint8_t chunked_counter = data[0] / 64;
  uint8_t bytewise_counter = chunked_counter;
  const IoStatus a = Drain(frames, chunk, &chunked, &chunked_counter);
  const IoStatus b = Drain(frames, 1, &bytewise, &bytewise_counter);
  FUZZ_CHECK(a == b);
  FUZZ_CHECK(chunked.size() == bytewise.size() / chunk * chunk);
  FUZZ_CHECK(std::equal(chunked.begin(), chunked.end(), bytewise.begin()));
  FUZZ_CHECK(chunked_counter == bytewise_counter);
  return 0;
}
