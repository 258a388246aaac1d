// Memory B-tree nodes read from the memory B-tree file's image: the stored
// header fields, counts, links and keys of up to four 8192-byte node
// blocks come from the input; the file's start check of the index's tree
// (CheckIndexTree, with the key class of an INT key) reads them, then the
// tree's searches, scans, estimates, boundary search, insert, removal and
// drop run over them through the file's node slots. Input: a byte with the
// number of blocks (1 to 4; its high bit gives the root back to the file
// as a freed block, and then only the check runs), a byte with the root's
// block number, then for each block (numbered from 1) up to 8192 bytes
// that replace the start of its zeroed image (the block's number and size
// are kept: the file vouches for them).
//
// Invariants: those of RunTreeOperations; the check ends with an answer, a
// tree it passes names no bad block, and a root the file holds free never
// passes; no search reads or writes past its node (the node file refuses
// blocks that are not nodes, the tree checks each node's counts and widths
// against its 8192 bytes).
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "server/storage/tests/support/memory_btree_tree.h"
#include "support/btree_tree_operations.h"
#include "support/fuzz_check.h"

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

// The start's check of the stored tree as the file runs it.
void CheckAsTheStartDoes(storage::testing::MemoryTreeRig& rig, bool root_freed) {
  IndexInfo index{};
  storage::testing::DescribeIntKeyIndex(index, static_cast<int32_t>(testing::kHarnessIndexId), 11);
  uint32_t nodes = 0;
  uint32_t bad = 0;
  const int32_t code = rig.file->CheckIndexTree(storage::testing::StampContext(rig.stamp), &index, &nodes, &bad);
  if (code == kOk) {
    FUZZ_CHECK(bad == 0);
    FUZZ_CHECK(!root_freed);
  }
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  storage::testing::MemoryTreeRig rig(0, size_t{2} << 20);
  if (rig.opened != kOk) return 0;
  Load(rig, data, size);
  const uint32_t root = rig.harness.nodes->GetRootBlock(testing::kHarnessIndexId);
  const bool free_root = size != 0 && (data[0] & 0x80) != 0 && root != 0;
  if (free_root && rig.file->FreeBlock(storage::testing::StampContext(rig.stamp), root, 0) != kOk) return 0;
  CheckAsTheStartDoes(rig, free_root);
  if (free_root) return 0;  // a tree over a freed root is the check's alone
  RunTreeOperations(rig.harness, [] { return true; });  // the memory file holds no pins
  return 0;
}
