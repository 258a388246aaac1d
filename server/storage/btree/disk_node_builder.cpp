/*
 * Assembles a node in scratch memory from copied entries and freshly built keys. Every entry goes
 * through Append, which takes record space from the top and adds the entry at the bottom, so the
 * records end up without gaps. Entries keep the order in which they are appended, new keys before
 * old ones. The largest key is settled last, by FinishMaxKey or SetMaxKeyToEntry.
 */
#include "server/storage/btree/disk_node_builder.h"

#include <cstring>
#include <new>

#include "core/common/result_codes.h"
#include "core/session/statement_records.h"

namespace trelun {

std::unique_ptr<uint8_t[]> NewScratchBlock(int32_t block_size) {
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[static_cast<size_t>(block_size)]);
}

DiskNodeBuilder::DiskNodeBuilder(uint8_t* scratch, const DiskIndexNode* header, const DiskIndexNode* max_source)
    : node_(AsDiskNode(scratch)), max_source_(max_source) {
  // `header` must not lie in the scratch block, which is cleared before the header is copied.
  std::memset(scratch, 0, static_cast<size_t>(header->BlockSize));
  std::memcpy(scratch, header, kDiskEntryArrayOffset);
  // Runs after the copy because it derives FreeTop from BlockSize; it also zeroes the stamp and
  // links, which are therefore restored below.
  InitDiskNode(node_, header->EntryWidth, header->Level);
  node_->OldKeyStamp = header->OldKeyStamp;
  node_->RightLink = header->RightLink;
  node_->LeftLink = header->LeftLink;
}

int32_t DiskNodeBuilder::Append(const uint8_t* record, int32_t length, uint32_t child, uint8_t area,
                                uint16_t* offset) {
  // Entries are added at the very end, so a new key would land behind the old-key area.
  if (area == kNewKeyArea && node_->OldKeyCount != 0) return kAreaTypeError;
  if (DiskFreeSpace(node_) < length + node_->EntryWidth) return kOutOfMemory;
  *offset = 0;
  if (length > 0) {
    node_->FreeTop = static_cast<uint16_t>(node_->FreeTop - length);
    *offset = node_->FreeTop;
    // A null record only reserves the space, which AppendKey then fills in place.
    if (record != nullptr) std::memcpy(node_->Bytes() + *offset, record, static_cast<size_t>(length));
  }
  uint8_t* entry = node_->Entry(node_->EntryEnd());
  StoreRecord(entry, *offset);
  if (node_->EntryWidth == kDiskTrunkEntryWidth) StoreRecord(entry + 2, child);
  if (area == kNewKeyArea) {
    ++node_->NewKeyCount;
  } else {
    ++node_->OldKeyCount;
  }
  return kOk;
}

int32_t DiskNodeBuilder::CopyEntry(const DiskKeyColumns& columns, const DiskIndexNode* source, int32_t entry,
                                   uint8_t area) {
  const uint8_t* from = source->Entry(entry);
  uint16_t offset = LoadRecord<uint16_t>(from);
  uint32_t child = source->EntryWidth == kDiskTrunkEntryWidth ? LoadRecord<uint32_t>(from + 2) : 0;
  int32_t length = 0;
  // Offset 0 is a valid unbounded entry in an inner node, but in a leaf it goes on to the check
  // and is refused.
  if (offset != 0 || node_->IsLeaf()) {
    if (!IsDiskRecordOffset(source, offset)) return kBtreeKeyOffsetError;
    length = StoredRecordLength(columns, source->Bytes() + offset, source->BlockSize - offset);
    if (length == 0) return kBtreeKeyOffsetError;
  }
  uint16_t target = 0;
  int32_t code = Append(length > 0 ? source->Bytes() + offset : nullptr, length, child, area, &target);
  // Remembers where the largest key's record landed, so that FinishMaxKey can point to it instead
  // of storing it twice.
  if (code == kOk && source == max_source_ && offset != 0 && offset == source->MaxKey) max_target_ = target;
  return code;
}

int32_t DiskNodeBuilder::CopyEntries(const DiskKeyColumns& columns, const DiskIndexNode* source, int32_t first,
                                     int32_t last, uint8_t area) {
  for (int32_t i = first; i <= last; ++i) {
    int32_t code = CopyEntry(columns, source, i, area);
    if (code != kOk) return code;
  }
  return kOk;
}

int32_t DiskNodeBuilder::AppendKey(const DiskKeyColumns& columns, const KeyConditionList* key, int32_t length,
                                   uint32_t child) {
  uint16_t offset = 0;
  int32_t code = Append(nullptr, key != nullptr ? length : 0, child, kNewKeyArea, &offset);
  if (code != kOk || key == nullptr) return code;
  // The entry is already counted here, so if building the record fails the scratch node must be
  // discarded.
  return BuildKeyRecord(columns, *key, node_->Bytes() + offset, length);
}

void DiskNodeBuilder::SetMaxKeyToEntry(int32_t entry) {
  // Dropping the source keeps a later FinishMaxKey from replacing this choice.
  max_source_ = nullptr;
  node_->MaxKey = LoadRecord<uint16_t>(node_->Entry(entry));
}

int32_t DiskNodeBuilder::FinishMaxKey(const DiskKeyColumns& columns) {
  if (max_source_ == nullptr) return kOk;
  uint16_t offset = max_source_->MaxKey;
  // With a source MaxKey of 0 no target was ever recorded, so the maximal key carries over as 0.
  if (offset == 0 || max_target_ != 0) {
    node_->MaxKey = max_target_;
    return kOk;
  }
  if (!IsDiskRecordOffset(max_source_, offset)) return kBtreeKeyOffsetError;
  int32_t length = StoredRecordLength(columns, max_source_->Bytes() + offset, max_source_->BlockSize - offset);
  if (length == 0) return kBtreeKeyOffsetError;
  // Only the record needs room, because no entry will point to it.
  if (DiskFreeSpace(node_) < length) return kOutOfMemory;
  node_->FreeTop = static_cast<uint16_t>(node_->FreeTop - length);
  std::memcpy(node_->Bytes() + node_->FreeTop, max_source_->Bytes() + offset, static_cast<size_t>(length));
  node_->MaxKey = node_->FreeTop;
  return kOk;
}

}  // namespace trelun
