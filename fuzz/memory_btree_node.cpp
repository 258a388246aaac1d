// Memory B-tree nodes read from the memory B-tree file's image: the stored
// header fields, counts, links and keys of up to four 8192-byte node
// blocks come from the input, and the tree's searches, scans, estimates,
// boundary search, insert, removal and drop run over them through the
// file's node slots. Input: a byte with the number of blocks (1 to 4), a
// byte with the root's block number, then for each block (numbered from 1)
// up to 8192 bytes that replace the start of its zeroed image (the block's
// number and size are kept: the file vouches for them).
//
// Invariants: those of RunTreeOperations; no search reads or writes past
// its node (the node file refuses blocks that are not nodes, the tree
// checks each node's counts and widths against its 8192 bytes).
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "server/storage/tests/support/memory_btree_tree.h"
#include "support/btree_tree_operations.h"

namespace trelun {
namespace {

void Load(storage::testing::MemoryTreeRig& rig, const uint8_t* data, size_t size) {
  size_t blocks = size == 0 ? 1 : 1 + data[0] % 4;
  uint32_t root = size < 2 ? 1 : 1 + data[1] % blocks;
  size_t at = size < 2 ? size : 2;
  IIndexNodeFile* nodes = rig.harness.nodes;
  for (size_t b = 0; b < blocks; ++b) {
    uint32_t number = 0;
    if (nodes->AllocBlock(testing::kHarnessIndexId, kLeafLevel, &number) != kOk) return;
    uint8_t* block = rig.file->ConvertBlockNotoAddr(storage::testing::StampContext(rig.stamp), nullptr, number,
                                                    kBTreeNodeKind);
    if (block == nullptr) return;
    size_t take = size > at ? std::min<size_t>(kBTreeNodeSize, size - at) : 0;
    TableBTreeNode kept;
    std::memcpy(&kept, block, sizeof kept);
    std::memcpy(block, data + at, take);
    at += take;
    AsNode(block)->BlockNumber = kept.BlockNumber;
    AsNode(block)->BlockSize = kept.BlockSize;
    if (number == root) (void)nodes->SetRootBlock(testing::kHarnessIndexId, number);
  }
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  storage::testing::MemoryTreeRig rig(0, size_t{2} << 20);
  if (rig.opened != kOk) return 0;
  Load(rig, data, size);
  RunTreeOperations(rig.harness, [] { return true; });  // the memory file holds no pins
  return 0;
}
