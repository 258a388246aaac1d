// The start-up check of a system file over a damaged image cut to a length:
// it never reads outside the file's bytes, refuses every file shorter than
// its header states, and a file it takes is one the readers walk without
// meeting a block outside the file or a broken chain (code 4).
// Input: a 4-byte little-endian length (modulo the image size plus one
// block, so that longer files occur too), then the patch list of
// support/system_file_sample.h.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/layout_field.h"
#include "formats/system_file_results.h"
#include "formats/system_file_start_check.h"
#include "formats/system_file_walk.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"
#include "support/system_file_sample.h"

namespace {

using namespace trelun;

// The readers' walk of every kind meets no damaged map or chain.
bool EveryKindWalks(const SystemFileImage& image) {
  for (OBJECTID kind = 1; kind < kObjectMapEntries; ++kind) {
    KindBlockWalk walk(image, kind);
    SystemBlockRef block;
    int32_t rc;
    while ((rc = walk.Next(&block)) == kOk && block.data != nullptr) {
    }
    if (rc == kSystemImageDamaged) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<uint8_t> patched(fuzz::kSampleImageSize);
  fuzz::FuzzInput input(data, size);
  const size_t length = input.Number<uint32_t>() % (fuzz::kSampleImageSize + kSystemBlockSize + 1);
  const std::string_view patches = input.Rest();
  std::copy(fuzz::PristineSystemFile().begin(), fuzz::PristineSystemFile().end(), patched.begin());
  fuzz::ApplySystemFilePatches(patched.data(), reinterpret_cast<const uint8_t*>(patches.data()), patches.size());
  // Exactly the file's bytes, so that a read past them is caught.
  std::unique_ptr<uint8_t[]> file(new uint8_t[length]());
  std::memcpy(file.get(), patched.data(), std::min(length, patched.size()));
  const SystemFileImage image(file.get(), length);
  if (!CheckSystemFileAtStart(image).sound()) return 0;
  FUZZ_CHECK(image.valid() && CheckSystemFileHeader(image) == kOk);
  const int64_t stated = LAYOUT_LOAD(image.header(), SystemFileHeader, file_size);
  FUZZ_CHECK(stated <= static_cast<int64_t>(length), std::fprintf(stderr, "stated %lld, length %zu\n",
                                                                   static_cast<long long>(stated), length));
  FUZZ_CHECK(EveryKindWalks(image));
  return 0;
}
