// Table B-tree nodes read from an index file: the stored header fields,
// counts, links and keys of up to four blocks come from the input, and a
// lookup, an edge path, a walk along the leaves, range scans, estimates, a
// boundary search, the check of the whole tree, an insert, a removal and
// the drop of the tree run over them. Input: a byte with the number of
// blocks (1 to 4), a byte with the root's block number, then for each
// block (numbered from 1) up to 1024 bytes that replace the start of its
// zeroed 16 KiB image (the block's number and size are kept).
//
// Invariants:
//  - every operation ends with an answer code and no pin left held;
//  - a walk along the right links ends (high keys rise along a level);
//  - no read or write leaves the blocks (the sanitizers watch).
// Keys out of order inside a damaged node are not detected (that would
// cost a pass over every node read), so what a lookup finds after an
// insert into such a node is not checked.
#include <cstdint>
#include <cstring>

#include "server/storage/btree/testing/tree_harness.h"
#include "support/btree_tree_operations.h"
#include "support/fuzz_check.h"

namespace trelun {
namespace {

constexpr size_t kChunk = 1024;

void Load(testing::TreeHarness& h, const uint8_t* data, size_t size) {
  size_t blocks = size == 0 ? 1 : 1 + data[0] % 4;
  uint32_t root = size < 2 ? 1 : 1 + data[1] % blocks;
  size_t at = size < 2 ? size : 2;
  for (size_t b = 0; b < blocks; ++b) {
    uint32_t number = 0;
    if (h.file.AllocBlock(testing::kHarnessIndexId, kLeafLevel, &number) != kOk) return;
    uint8_t* block = h.file.Block(number);
    size_t take = size > at ? std::min(kChunk, size - at) : 0;
    TableBTreeNode kept;
    std::memcpy(&kept, block, sizeof kept);
    std::memcpy(block, data + at, take);
    at += take;
    // What the index file itself vouches for.
    AsNode(block)->BlockNumber = kept.BlockNumber;
    AsNode(block)->BlockSize = std::min(AsNode(block)->BlockSize, kept.BlockSize);
    if (number == root) (void)h.file.SetRootBlock(testing::kHarnessIndexId, number);
  }
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  testing::TreeHarness h(0, 11, 64);
  Load(h, data, size);
  RunTreeOperations(h, [&h] { return h.file.PinsHeld() == 0; });
  return 0;
}
