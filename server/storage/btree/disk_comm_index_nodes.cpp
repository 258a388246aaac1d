/*
 * Inserts, deletes, splits and merges keys in disk index nodes. An insert writes its record below
 * FreeTop and shifts entries, a leaf delete moves just an entry, and the rebuilding edits assemble
 * a scratch block that is copied over the node at the end. New-key entries ascend while the
 * old-key area behind them descends, so splits and merges handle the two in opposite orders.
 * SplitAndInsert drives SplitOnce, which takes both halves from BuildHalves before it changes any
 * link. The entry helpers work up to the node's current entry end, so a count changes only after
 * the entries it covers have moved.
 */
#include <cstring>

#include "core/common/result_codes.h"
#include "core/log/language.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "core/session/statement_records.h"
#include "server/storage/btree/disk_comm_index.h"
#include "server/storage/btree/disk_node_builder.h"

namespace trelun {
namespace {

// Moves entries [from, end) of the node one entry up (delta 1) or down (-1).
void ShiftEntries(DiskIndexNode* node, int32_t from, int32_t delta) {
  int32_t end = node->EntryEnd();
  size_t bytes = static_cast<size_t>(end - from) * node->EntryWidth;
  // The ranges overlap, hence memmove. Moving up leaves the old bytes in slot `from`, which the
  // caller must overwrite, and needs one free entry width behind the last entry.
  std::memmove(node->Entry(from + delta), node->Entry(from), bytes);
}

// Call this before lowering a key count: the end must still include the entry being removed, or
// the last one would be neither moved nor cleared.
void RemoveEntry(DiskIndexNode* node, int32_t entry) {
  int32_t end = node->EntryEnd();
  ShiftEntries(node, entry + 1, -1);
  std::memset(node->Entry(end - 1), 0, node->EntryWidth);
}

}  // namespace

// Reads the high cells of the list. Compare stops after the first condition that is not an
// equality, so the list must hold equalities for the whole key to count. A maximal key in the node
// gives -1 and so ranks above the list.
int32_t CDiskCommIndex::KeyVersusList(const DiskIndexNode* node, const uint8_t* key, const KeyConditionList& list,
                                      int32_t* sign) const {
  int32_t bound_end = 0;
  return Compare(list, node, key, kSearchModeUpper, list.count - 1, &bound_end, sign);
}

int32_t CDiskCommIndex::InsertLeafKey(DiskIndexNode* node, int32_t position, const KeyConditionList& key) const {
  return InsertTrunkKey(node, position, &key, 0);
}

int32_t CDiskCommIndex::InsertTrunkKey(DiskIndexNode* node, int32_t position, const KeyConditionList* key,
                                       uint32_t child) const {
  if (position < 0 || position > node->NewKeyCount) return kKeyInsertPositionIncorrect;
  // Only an inner node may hold the maximal key; a leaf entry needs a record.
  if (key == nullptr && node->IsLeaf()) return kKeyIsNull;
  int32_t length = 0;
  if (key != nullptr) {
    int32_t code = GetKeyRecordLength(*columns_, *key, &length);
    if (code != kOk) return code;
  }
  // Asks for one entry width more than the insert uses: with 6-byte entries and a 40-byte record,
  // 52 bytes must be free although 46 are taken.
  if (DiskFreeSpace(node) < length + 2 * node->EntryWidth) return kOutOfMemory;
  uint16_t offset = 0;
  if (key != nullptr) {
    // Records grow downwards: with FreeTop 4000 and length 40 the record fills bytes 3960 to 3999
    // and FreeTop becomes 3960. FreeTop moves only once the record is built, so after a failure
    // clearing those bytes is enough to undo the attempt.
    offset = static_cast<uint16_t>(node->FreeTop - length);
    int32_t code = BuildKeyRecord(*columns_, *key, node->Bytes() + offset, length);
    if (code != kOk) {
      std::memset(node->Bytes() + offset, 0, static_cast<size_t>(length));
      return code;
    }
    node->FreeTop = offset;
  }
  ShiftEntries(node, position, 1);
  uint8_t* entry = node->Entry(position);
  // For the maximal key the offset is still 0, which is exactly how that key is stored.
  StoreRecord(entry, offset);
  if (node->EntryWidth == kDiskTrunkEntryWidth) StoreRecord(entry + 2, child);
  ++node->NewKeyCount;
  return kOk;
}

int32_t CDiskCommIndex::OldEntriesAbove(const DiskIndexNode* node, const KeyConditionList* key,
                                        int32_t* count) const {
  *count = 0;
  if (key == nullptr) return kOk;  // nothing lies above the maximal key
  // The old-key area descends, so the keys above `key` form its front and the first one at or
  // below ends the count. With old keys 9, 7, 4 and the key 6 the count is 2.
  for (int32_t i = node->OldAreaFirst(); i <= node->OldAreaLast(); ++i) {
    int32_t sign = 0;
    int32_t code = KeyVersusList(node, node->Entry(i), *key, &sign);
    if (code != kOk) return code;
    if (sign >= 0) break;
    ++*count;
  }
  return kOk;
}

// The split point is the new key: the keys above it go right. The new key
// stays left when what moves right takes more room than the key itself,
// so ascending inserts leave full left nodes.
int32_t CDiskCommIndex::BuildHalves(const DiskIndexNode* node, int32_t position, const KeyConditionList* key,
                                    uint32_t child, uint8_t* left_block, uint8_t* right_block) const {
  int32_t length = 0;
  if (key != nullptr) {
    int32_t code = GetKeyRecordLength(*columns_, *key, &length);
    if (code != kOk) return code;
  }
  int32_t old_above = 0;
  int32_t code = OldEntriesAbove(node, key, &old_above);
  if (code != kOk) return code;
  int32_t first_old = node->OldAreaFirst();
  // Adds up the bytes that must move right, entries and records: the new keys from `position` on
  // and the old keys above the split key. A maximal key has no record and adds only its entry.
  int64_t tail = 0;
  for (int32_t i = position; i < node->NewKeyCount; ++i) tail += node->EntryWidth;
  for (int32_t i = 0; i < old_above; ++i) tail += node->EntryWidth;
  auto record_bytes = [&](int32_t i) -> int32_t {
    uint16_t offset = LoadRecord<uint16_t>(node->Entry(i));
    if (offset == 0 || !IsDiskRecordOffset(node, offset)) return 0;
    return StoredRecordLength(*columns_, node->Bytes() + offset, node->BlockSize - offset);
  };
  for (int32_t i = position; i < node->NewKeyCount; ++i) tail += record_bytes(i);
  for (int32_t i = first_old; i < first_old + old_above; ++i) tail += record_bytes(i);
  // An insert behind the last key with no old key above it has tail 0, so the new key goes right
  // alone and the left node keeps its entries. With 300 bytes above a key that needs 46, the key
  // stays left.
  bool stays_left = tail > node->EntryWidth + length;

  DiskNodeBuilder right(right_block, node, node);
  DiskNodeBuilder left(left_block, node, nullptr);
  // The order of the calls is the order of the entries. The new key is the lowest of the right
  // half, so it goes in before the copied keys; on the left it is the highest and follows them. In
  // both halves the old keys come last.
  if (!stays_left) code = right.AppendKey(*columns_, key, length, child);
  if (code == kOk) code = right.CopyEntries(*columns_, node, position, node->NewKeyCount - 1, kNewKeyArea);
  if (code == kOk) code = right.CopyEntries(*columns_, node, first_old, first_old + old_above - 1, kOldKeyArea);
  if (code == kOk) code = right.FinishMaxKey(*columns_);
  if (code == kOk) code = left.CopyEntries(*columns_, node, 0, position - 1, kNewKeyArea);
  if (code == kOk && stays_left) code = left.AppendKey(*columns_, key, length, child);
  if (code == kOk) code = left.CopyEntries(*columns_, node, first_old + old_above, node->OldAreaLast(), kOldKeyArea);
  if (code != kOk) return code;
  // A new key that stayed left is the largest there. Otherwise the largest entry has to be looked
  // up, and a left half without one cannot serve, as it would have no separator.
  int32_t largest = stays_left ? left.node()->NewKeyCount - 1 : NodeMaxEntry(AsTreeNode(left.node()), false);
  if (largest < 0) return kKeyIsNull;
  left.SetMaxKeyToEntry(largest);
  // A left half whose largest key is the maximal key is refused: offset 0 names no record that
  // could separate it from its right sibling.
  if (left.node()->MaxKey == 0) return kKeyIsNull;
  return kOk;
}

int32_t CDiskCommIndex::SplitOnce(IIndexNodeFile* file, uint32_t index_id, DiskIndexNode* node, uint32_t block,
                                  int32_t position, const KeyConditionList* key, uint32_t child,
                                  uint32_t* right_block) const {
  // Both scratch blocks are obtained before the file block, so running out of memory here leaves
  // nothing to give back.
  std::unique_ptr<uint8_t[]> left = NewScratchBlock(node->BlockSize);
  std::unique_ptr<uint8_t[]> right = NewScratchBlock(node->BlockSize);
  if (left == nullptr || right == nullptr) return kOutOfMemory;
  uint32_t fresh = 0;
  int32_t code = file->AllocBlock(index_id, node->Level, &fresh);
  if (code != kOk) return code;
  NodeGuard fresh_guard;
  NodeGuard neighbour;
  code = fresh_guard.Pin(file, fresh, node->Level);
  // The node's cache block may have been replaced while the block was had.
  if (code == kOk && node->BlockNumber != block) code = kCacheExpired;
  if (code == kOk) code = BuildHalves(node, position, key, child, left.get(), right.get());
  // The last step that can fail: the right neighbour is pinned while the node and its links are
  // still untouched. From here on the split only writes.
  if (code == kOk && node->RightLink != 0) code = neighbour.Pin(file, node->RightLink, node->Level);
  // The pin on the new block is released before the block is returned to the file.
  if (code != kOk) {
    fresh_guard.Release();
    (void)file->FreeBlock(index_id, fresh);  // the split's own failure is what counts
    return code;
  }
  DiskIndexNode* right_node = AsDiskNode(right.get());
  DiskIndexNode* left_node = AsDiskNode(left.get());
  DiskIndexNode* fresh_node = AsDiskNode(fresh_guard.data);
  // The new node keeps its own block identity.
  right_node->BlockNumber = fresh_node->BlockNumber;
  right_node->FileNumber = fresh_node->FileNumber;
  // Block 12 split off from block 5, whose right neighbour is 9, gives the chain 5, 12, 9: the new
  // node takes over the link to 9 and points back to 5, and 9 then points back to 12.
  right_node->RightLink = node->RightLink;
  right_node->LeftLink = block;
  right_node->SplitPending = 0;
  left_node->RightLink = fresh;
  left_node->SplitPending = 0;
  if (neighbour.Holds()) {
    AsDiskNode(neighbour.data)->LeftLink = fresh;
    // Must come before the node is overwritten: afterwards its RightLink names the new block, and
    // the neighbour would not be reported as modified.
    file->AddModifiedBlock(node->FileNumber, node->RightLink);
  }
  std::memcpy(fresh_node, right.get(), static_cast<size_t>(node->BlockSize));
  std::memcpy(node, left.get(), static_cast<size_t>(node->BlockSize));
  file->AddModifiedBlock(node->FileNumber, block);
  file->AddModifiedBlock(fresh_node->FileNumber, fresh);
  *right_block = fresh;
  return kOk;
}

int32_t CDiskCommIndex::SplitAndInsert(IIndexNodeFile* file, uint32_t index_id, NodeGuard& guard, uint32_t block,
                                       int32_t position, const KeyConditionList* key, uint32_t child,
                                       uint32_t* right_block) const {
  // The length itself is not used: measuring the key here refuses a bad one before a block is
  // allocated.
  int32_t length = 0;
  if (key != nullptr) {
    int32_t code = GetKeyRecordLength(*columns_, *key, &length);
    if (code != kOk) return code;
  }
  // Taken before the first attempt, since after kCacheExpired the guard's data may belong to
  // another block, while pinning again needs the level of this one.
  uint8_t level = AsDiskNode(guard.data)->Level;
  int32_t code = SplitOnce(file, index_id, AsDiskNode(guard.data), block, position, key, child, right_block);
  if (code != kCacheExpired) return code;
  code = guard.Pin(file, block, level);
  if (code != kOk) return code;
  code = SplitOnce(file, index_id, AsDiskNode(guard.data), block, position, key, child, right_block);
  if (code == kCacheExpired) {
    Trace(level == kLeafLevel ? "CDiskCommIndex::InsertLeaveStruct" : "CDiskCommIndex::InsertTrunkStruct",
          kLogIndexSplitFoundCacheMissingRetryInDiskCommIndexNodes, static_cast<int>(block));
  }
  return code;
}

// Rebuilds the node from its new-key entries alone. This drops the old-key area and wins back the
// bytes of records no entry points at any more.
int32_t CDiskCommIndex::Compact(DiskIndexNode* node) const {
  std::unique_ptr<uint8_t[]> scratch = NewScratchBlock(node->BlockSize);
  if (scratch == nullptr) return kOutOfMemory;
  DiskNodeBuilder builder(scratch.get(), node, node);
  int32_t code = builder.CopyEntries(*columns_, node, 0, node->NewKeyCount - 1, kNewKeyArea);
  if (code == kOk) code = builder.FinishMaxKey(*columns_);
  if (code != kOk) return code;
  std::memcpy(node, scratch.get(), static_cast<size_t>(node->BlockSize));
  return kOk;
}

int32_t CDiskCommIndex::PurgeOldKeyArea(DiskIndexNode* node, int64_t oldest_active) const {
  // The stamp must be strictly below the oldest active transaction: old keys stamped 90 stay while
  // that is 90 and go once it is 91.
  if (node->OldKeyCount == 0 || node->OldKeyStamp >= oldest_active) return kOk;
  return Compact(node);
}

int32_t CDiskCommIndex::DeleteKeyFromNode(DiskIndexNode* node, int32_t entry, int64_t stamp,
                                          int64_t oldest_active) const {
  if (entry < 0 || entry >= node->NewKeyCount) return kBtreeKeyOffsetError;
  if (!node->IsLeaf()) {
    if (entry == node->EntryEnd() - 1) return kBtreeKeyOffsetError;
    RemoveEntry(node, entry);
    --node->NewKeyCount;
    // Taking out the entry leaves its record behind; the rebuild frees those bytes.
    return Compact(node);
  }
  int32_t code = PurgeOldKeyArea(node, oldest_active);
  if (code != kOk) return code;
  // Read after the purge, because a rebuild may place the record elsewhere. The index `entry`
  // still fits, as the rebuild copies the new keys in their order.
  uint16_t offset = LoadRecord<uint16_t>(node->Entry(entry));
  // The old-key area stays descending: the key goes after every old key
  // at or above it.
  int32_t at = node->OldAreaFirst();
  for (; at <= node->OldAreaLast(); ++at) {
    int32_t sign = 0;
    code = CompareLeaveKeyPtr(node, node->Entry(at), node, node->Entry(entry), 0, &sign);
    if (code != kOk) return code;
    if (sign < 0) break;
  }
  RemoveEntry(node, entry);
  --node->NewKeyCount;
  // Removing the entry moved the old-key area down by one, and the insert position with it. With 5
  // new and 3 old keys, the old area 5 to 7 becomes 4 to 6. A key that belongs behind the first
  // old one had `at` 6 and now goes to 5, and the area ends as 4 to 7.
  --at;
  ShiftEntries(node, at, 1);
  StoreRecord(node->Entry(at), offset);
  ++node->OldKeyCount;
  // One stamp covers the whole old-key area, so it keeps the latest: a lower one would let a purge
  // drop this key too early.
  if (stamp > node->OldKeyStamp) node->OldKeyStamp = stamp;
  return kOk;
}

// The keys of `left` are the lower ones, so they come first among the ascending new keys and last
// among the descending old keys. `right` is written only at the end, and `left` not at all.
int32_t CDiskCommIndex::MergeNode(const DiskIndexNode* left, DiskIndexNode* right) const {
  std::unique_ptr<uint8_t[]> scratch = NewScratchBlock(right->BlockSize);
  if (scratch == nullptr) return kOutOfMemory;
  DiskNodeBuilder builder(scratch.get(), right, right);
  int32_t code = builder.CopyEntries(*columns_, left, 0, left->NewKeyCount - 1, kNewKeyArea);
  if (code == kOk) code = builder.CopyEntries(*columns_, right, 0, right->NewKeyCount - 1, kNewKeyArea);
  if (code == kOk) code = builder.CopyEntries(*columns_, right, right->OldAreaFirst(), right->OldAreaLast(), kOldKeyArea);
  if (code == kOk) code = builder.CopyEntries(*columns_, left, left->OldAreaFirst(), left->OldAreaLast(), kOldKeyArea);
  if (code == kOk) code = builder.FinishMaxKey(*columns_);
  if (code != kOk) return code;
  // The merged area holds old keys of both nodes and takes the later stamp: 120 on the left and 80
  // on the right give 120. Keeping 80 would let the left node's keys be purged too soon.
  if (left->OldKeyStamp > builder.node()->OldKeyStamp) builder.node()->OldKeyStamp = left->OldKeyStamp;
  std::memcpy(right, scratch.get(), static_cast<size_t>(right->BlockSize));
  return kOk;
}

}  // namespace trelun
