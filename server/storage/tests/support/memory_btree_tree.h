#pragma once
// A memory B-tree index over a real memory B-tree file in ordinary memory:
// the tree harness pointed at the file's node slots, and the index object
// over the same file. Shared by the tests, the fuzz target and the
// benchmark.
#include <cstring>
#include <memory>

#include "formats/layout_field.h"
#include "server/storage/btree/testing/tree_harness.h"
#include "server/storage/index/memory_btree_index.h"
#include "server/storage/tests/support/memory_btree_rig.h"

namespace trelun::storage::testing {

inline constexpr uint8_t kIntKeySignature[] = {3, 8};

class MemoryTreeRig {
 public:
  explicit MemoryTreeRig(int32_t padding = 0, size_t image_size = size_t{64} << 20)
      : harness(padding), image_(std::make_unique<ZeroImage>(image_size)) {
    opened = Open();
    if (opened == kOk) {
      opened = file->AddIndexEntry(StampContext(stamp), trelun::testing::kHarnessIndexId,
                                   sizeof kIntKeySignature, kIntKeySignature);
    }
  }

  // The index object over the file, as the key classes drive it.
  CMemoryBTreeIndex Index() {
    return CMemoryBTreeIndex(*file, StampContext(stamp), harness.index, &harness.keys, harness.block_locks);
  }

  // A save and a restart: the image's bytes go to a new image, the file
  // is closed and a new file object opens the copy.
  [[nodiscard]] int32_t SaveAndReopen() {
    auto copy = std::make_unique<ZeroImage>(image_->size());
    std::memcpy(copy->base(), image_->base(), image_->size());
    int32_t code = file->Close();
    if (code != kOk) return code;
    harness.nodes = nullptr;
    nodes_.reset();
    file.reset();
    image_ = std::move(copy);
    return Open();
  }

  uint8_t* image_base() const { return image_->base(); }
  int64_t HeaderNewestChange() const { return LAYOUT_LOAD(file->GetFileHeader(), MemoryFileHeader, newest_change); }

  BTreeFakes fakes;
  trelun::testing::TreeHarness harness;
  std::unique_ptr<CMemoryBTreeFile> file;
  int64_t stamp = 5000;
  int32_t opened = kOk;

 private:
  [[nodiscard]] int32_t Open() {
    if (image_->base() == nullptr) return kOutOfMemory;
    file = std::make_unique<CMemoryBTreeFile>(fakes.services());
    int32_t code = file->SetFileAddr(image_->base(), image_->size());
    if (code != kOk) return code;
    nodes_ = std::make_unique<MemoryBTreeNodeFile>(*file, StampContext(stamp));
    harness.nodes = nodes_.get();
    return kOk;
  }

  std::unique_ptr<ZeroImage> image_;
  std::unique_ptr<MemoryBTreeNodeFile> nodes_;
};

}  // namespace trelun::storage::testing
