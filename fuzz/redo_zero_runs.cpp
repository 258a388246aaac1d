// The packed form of statement redo records read from the log: tokens of
// any bytes unpack into a document of the length the record states, or are
// refused, never writing past it; a document that unpacks packs again into
// tokens that give it back. Any bytes, packed in two pieces, stay within
// their bound and come back byte for byte.
// Input: the stated document length (2 bytes), a cut point (2 bytes), then
// the bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "formats/redo_zero_runs.h"
#include "support/fuzz_check.h"

namespace {

using namespace trelun;

std::vector<uint8_t> Pack(std::span<const uint8_t> first, std::span<const uint8_t> second) {
  const auto total = static_cast<uint32_t>(first.size() + second.size());
  std::vector<uint8_t> out(formats::ZeroRunPackedBound(total));
  formats::ZeroRunPacker packer(out.data());
  packer.Add(first);
  packer.Add(second);
  const uint32_t size = packer.Finish();
  FUZZ_CHECK(size <= out.size());
  out.resize(size);
  return out;
}

std::string_view Text(std::span<const uint8_t> bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint16_t stated = 0;
  uint16_t cut = 0;
  std::memcpy(&stated, data, sizeof stated);
  std::memcpy(&cut, data + 2, sizeof cut);
  const std::span<const uint8_t> bytes(data + 4, size - 4);

  std::vector<uint8_t> document(stated);
  if (formats::UnpackZeroRuns(bytes, document)) {
    const std::vector<uint8_t> again = Pack(document, {});
    std::vector<uint8_t> back(document.size());
    FUZZ_CHECK(formats::UnpackZeroRuns(again, back) && back == document,
               trelun::fuzz::PrintHex("document", Text(document)));
  }

  const size_t at = cut % (bytes.size() + 1);
  const std::vector<uint8_t> packed = Pack(bytes.first(at), bytes.subspan(at));
  std::vector<uint8_t> back(bytes.size());
  FUZZ_CHECK(formats::UnpackZeroRuns(packed, back) && std::equal(back.begin(), back.end(), bytes.begin()),
             trelun::fuzz::PrintHex("bytes", Text(bytes)));
  return 0;
}
