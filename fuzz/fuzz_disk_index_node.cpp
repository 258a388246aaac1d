// Disk index nodes read from an index file: the input's first bytes become
// the start of a 16 KiB block (header and entries), the rest its end (the
// key data area, where key records lie). On a node whose header passes the
// check the tree makes before it trusts a node, every entry's key is read,
// compared with its neighbour and with a search key, tested as a range
// scan does, copied into a rebuilt node, and the old-key area purged.
// Key columns: VARCHAR, INT, DECIMAL(10), the DataID.
//
// Invariants:
//  - no read or write leaves the block (the sanitizers watch), and a text
//    read in place lies inside the block;
//  - a key compares equal to itself, and two keys compare with opposite
//    signs each way round.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "server/storage/btree/disk_comm_index.h"
#include "server/storage/btree/disk_node_builder.h"
#include "support/fuzz_check.h"

namespace trelun {
namespace {

constexpr int32_t kBlockSize = 16384;
constexpr size_t kHead = 1024;

DiskKeyColumns Columns() {
  DiskKeyColumns columns;
  columns.count = 4;
  columns.columns[0] = {ValueType::Varchar, TextOrder::kCollation};
  columns.columns[1] = {ValueType::Int, TextOrder::kCollation};
  columns.columns[2] = {ValueType::Decimal, TextOrder::kCollation};
  columns.columns[3] = {ValueType::Bigint, TextOrder::kCollation};
  return columns;
}

void CheckInside(const ValueCell& cell, const uint8_t* block) {
  if (cell.type != ValueType::Varchar) return;
  const uint8_t* text = reinterpret_cast<const uint8_t*>(cell.Text());
  FUZZ_CHECK(text >= block && text + cell.length <= block + kBlockSize, );
}

void ReadEveryKey(const CDiskCommIndex& keys, const DiskIndexNode* node) {
  const char prefix[] = "k";
  KeyConditionList search;
  search.count = 2;
  search.items[0].kind = kKindEqual;
  search.items[0].low = BytesCell(ValueType::Varchar, prefix, 1);
  search.items[0].high = search.items[0].low;
  search.items[1].kind = kKindGreater;
  search.items[1].low = IntCell(7);
  search.items[1].high = IntCell(9);
  for (int32_t i = 0; i < node->EntryEnd(); ++i) {
    const uint8_t* key = node->Entry(i);
    for (int32_t column = 0; column < 4; ++column) {
      ValueCell cell;
      if (keys.GetKeyValue(node, key, column, cell) == kOk) CheckInside(cell, node->Bytes());
    }
    (void)keys.GetKeyDataID(node, key);
    KeyConditionList values;
    (void)keys.GetMultiKeyValue(node, key, values);
    int32_t sign = 0;
    int32_t bound_end = 0;
    (void)keys.Compare(search, node, key, kSearchModeLower, 1, &bound_end, &sign);
    bool go_on = true;
    bool match = true;
    (void)keys.CheckRangeKey(search, node, key, 0, &go_on, &match);
    if (keys.CompareLeaveKeyPtr(node, key, node, key, 0, &sign) == kOk) FUZZ_CHECK(sign == 0, );
    if (i > 0) {
      int32_t back = 0;
      const uint8_t* before = node->Entry(i - 1);
      if (keys.CompareLeaveKeyPtr(node, before, node, key, 0, &sign) == kOk &&
          keys.CompareLeaveKeyPtr(node, key, node, before, 0, &back) == kOk) {
        FUZZ_CHECK(sign == -back, std::fprintf(stderr, "entries %d, %d: %d and %d\n", i - 1, i, sign, back));
      }
    }
  }
  if (node->IsLeaf()) (void)keys.IsContinueScan(search, AsTreeNode(node), kScanForward);
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  std::unique_ptr<uint8_t[]> block(new uint8_t[kBlockSize]());
  size_t head = std::min(size, kHead);
  std::memcpy(block.get(), data, head);
  size_t tail = std::min(size - head, static_cast<size_t>(kBlockSize) - kHead);
  std::memcpy(block.get() + kBlockSize - tail, data + head, tail);
  DiskIndexNode* node = AsDiskNode(block.get());
  node->BlockSize = kBlockSize;  // what the index file itself vouches for
  if (!DiskNodeIsSound(node, kBlockSize)) return 0;
  DiskKeyColumns columns = Columns();
  CDiskCommIndex keys(&columns);
  ReadEveryKey(keys, node);
  std::unique_ptr<uint8_t[]> scratch = NewScratchBlock(kBlockSize);
  DiskNodeBuilder builder(scratch.get(), node, node);
  if (builder.CopyEntries(columns, node, 0, node->NewKeyCount - 1, kNewKeyArea) == kOk &&
      builder.CopyEntries(columns, node, node->OldAreaFirst(), node->OldAreaLast(), kOldKeyArea) == kOk &&
      builder.FinishMaxKey(columns) == kOk) {
    FUZZ_CHECK(DiskNodeIsSound(builder.node(), kBlockSize), );
    ReadEveryKey(keys, builder.node());
  }
  (void)keys.PurgeOldKeyArea(node, INT64_MAX);
  FUZZ_CHECK(DiskNodeIsSound(node, kBlockSize), );
  return 0;
}
