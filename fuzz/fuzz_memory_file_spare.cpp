// Damages a memory data file image with the input, opens it with
// CMemoryFile and, when the file accepts it, takes spare blocks from its
// recycle chain (within a horizon the input picks) and from free space.
// Nothing may read or write outside the image, hand out a block twice or
// give an address outside [data start, file size).
//
// Input: one byte for the horizon (its value x 64), then the patches of
// support/memory_image_patches.h.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>

#include "formats/layout_field.h"
#include "formats/row_block.h"
#include "formats/tests/support/memory_image_builder.h"
#include "server/storage/memfile/memory_file.h"
#include "support/dropped_log.h"
#include "support/memory_image_patches.h"
#include "support/fuzz_check.h"

namespace {

using namespace trelun;
using formats::testing::TestMemoryImage;

constexpr size_t kImageSize = 2 << 20;
constexpr int32_t kBlocks = 6;

struct Stamps : IStampSource {
  int64_t NewStamp() override { return 1000; }
};

// Six blocks of two sizes, changed at stamps 64 to 384; four on the
// recycle chain.
const TestMemoryImage& Pristine() {
  static TestMemoryImage* image = [] {
    auto* built = new TestMemoryImage(kImageSize);
    built->Initialise();
    for (int32_t n = 1; n <= kBlocks; ++n) {
      built->AddBlock(n % 2 == 0 ? 8192 : 4096);
      LAYOUT_STORE(built->base() + built->BlockOffset(n), BlockHeader, ChangeStamp, int64_t{64} * n);
    }
    int64_t head = 0;
    built->Chain({2, 5, 3, 6}, &head);
    LAYOUT_STORE(built->base(), MemoryFileHeader, recycle_chain_head, head);
    return built;
  }();
  return *image;
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DropTraceMessages();
  if (size == 0) return 0;
  const int64_t horizon = int64_t{data[0]} * 64;
  const TestMemoryImage& pristine = Pristine();
  std::unique_ptr<uint8_t[]> work(new uint8_t[kImageSize]);
  fuzz::ApplyPatches(pristine, kBlocks, work.get(), data + 1, size - 1);
  Stamps stamps;
  CMemoryFile file(MemoryFileServices{&stamps, nullptr, nullptr});
  if (file.SetFileAddr(work.get(), kImageSize) != kOk) return 0;
  const int64_t data_start = LAYOUT_LOAD(work.get(), MemoryFileHeader, data_start);
  const int64_t file_size = LAYOUT_LOAD(work.get(), MemoryFileHeader, file_size);
  std::set<uint32_t> taken;
  for (int32_t request_size : {4096, 8192, 4096, 65536, 8192, 4096}) {
    BlockAllocation request;
    request.horizon = horizon;
    if (file.AllocBlockOfSize(StorageCallContext{2000, nullptr, nullptr}, request_size, &request) != kOk) continue;
    FUZZ_CHECK(taken.insert(request.block_number).second);
    const int64_t at = request.address - work.get();
    FUZZ_CHECK(at >= data_start && at + request_size <= file_size);
  }
  (void)file.Close();
  return 0;
}
