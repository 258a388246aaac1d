#pragma once
// A memory B-tree index file over an image in ordinary memory (zero pages
// from an anonymous mapping, so large images cost only what is touched),
// with fakes of the stamp source, the catalogue's descriptors, the space
// report and the key classes' release of an index's blocks.
#include <sys/mman.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/values/cell/value_cell.h"
#include "formats/layout_field.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/storage/index/memory_btree_file.h"
#include "server/storage/tests/support/memory_file_fakes.h"

namespace trelun::storage::testing {

// Zero-filled memory that the kernel gives page by page.
class ZeroImage {
 public:
  explicit ZeroImage(size_t size) : size_(size) {
    void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    base_ = at == MAP_FAILED ? nullptr : static_cast<uint8_t*>(at);
  }
  ~ZeroImage() {
    if (base_ != nullptr) ::munmap(base_, size_);
  }
  ZeroImage(const ZeroImage&) = delete;
  ZeroImage& operator=(const ZeroImage&) = delete;
  uint8_t* base() const { return base_; }
  size_t size() const { return size_; }

 private:
  uint8_t* base_ = nullptr;
  size_t size_ = 0;
};

// Descriptors the tests own: the stand-in only finds them.
struct BorrowedDescriptors : IIndexDescriptors {
  std::map<int32_t, IndexInfo*> by_id;
  std::vector<int32_t> dropped;
  IndexInfo* FindIndex(int32_t id) override {
    auto it = by_id.find(id);
    return it == by_id.end() ? nullptr : it->second;
  }
  int32_t DropIndex(SessionTransaction*, int32_t id, int64_t) override {
    dropped.push_back(id);
    return kOk;
  }
};

// Frees the root block alone (a tree of one node) and records the call.
struct FakeRelease : IMemoryIndexRelease {
  std::vector<uint32_t> roots;
  int32_t ReleaseIndexBlocks(CMemoryBTreeFile& file, const IndexFileContext& context, IndexInfo*,
                             uint32_t root) override {
    roots.push_back(root);
    return file.FreeBlock(context, root, 0);
  }
};

struct BTreeFakes {
  FakeStamps stamps;
  BorrowedDescriptors descriptors;
  FakeSpace space;
  FakeRelease release;
  MemoryIndexFileServices services() { return {&stamps, &descriptors, &space, &release}; }
};

// The catalogue's description of an index of `kind` over one INT column,
// the row's DataID last: what the start check reads a tree with.
inline void DescribeIntKeyIndex(IndexInfo& index, int32_t index_id, uint8_t kind) {
  index.m_nIndexID = index_id;
  index.m_nIndexType = kind;
  index.m_nKeyPartNum = 2;
  index.m_nKeyType[0] = static_cast<uint8_t>(ValueType::Int);
  index.m_nKeyType[1] = static_cast<uint8_t>(ValueType::Bigint);
}

inline IndexFileContext StampContext(int64_t stamp) {
  IndexFileContext context;
  context.stamp = stamp;
  return context;
}

inline int64_t HeaderField64(const CMemoryBTreeFile& file, size_t offset) {
  int64_t value = 0;
  std::memcpy(&value, file.GetFileHeader() + offset, sizeof value);
  return value;
}

// The block numbers on the recycle chain, head first.
inline std::vector<int32_t> RecycleChain(const CMemoryBTreeFile& file) {
  std::vector<int32_t> numbers;
  const int64_t head = LAYOUT_LOAD(file.GetFileHeader(), MemoryFileHeader, recycle_chain_head);
  const int32_t rc = WalkMapChain(file.image(), head, [&](const MappedBlock& b) { numbers.push_back(b.block_number); });
  if (rc != kOk) numbers.push_back(-rc);
  return numbers;
}

}  // namespace trelun::storage::testing
