#include "server/storage/btree/meta_key_storage.h"

#include <algorithm>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "server/storage/btree/index_block_head.h"

namespace trelun {
namespace {

constexpr const char* kTakeName = "CDiskMetaKey::GetBufferFromRecycleMap";
constexpr const char* kGiveBackName = "CDiskMetaKey::ClearRecycleLink";
constexpr const char* kRemoveName = "CDiskMetaKeyForLeave::RemoveMetaKey";
constexpr const char* kReclaimName = "CDiskMetaKeyForLeave::ClearRecycleLink";
constexpr const char* kOffsetText = "metadata offset error, Index：%d, Offset:%lld";
constexpr const char* kOffsetTextZh = "元数据偏移错误，Index：%d, Offset:%lld";
// No list can hold more pieces than the largest file has key blocks of
// the smallest piece: a longer walk runs round a damaged chain.
constexpr int64_t kLongestListWalk = int64_t{1} << 24;
// The most key columns a record carries.
constexpr int32_t kMostColumns = 16;

const IndexBlockHead* HeadOf(const uint8_t* data) { return reinterpret_cast<const IndexBlockHead*>(data); }
IndexBlockHead* HeadOf(uint8_t* data) { return reinterpret_cast<IndexBlockHead*>(data); }

uint16_t PieceSize(const uint8_t* data, int32_t offset) {
  uint16_t size = 0;
  std::memcpy(&size, data + offset, sizeof size);
  return size;
}

void LogDamagedList(int32_t list, int64_t address) {
  Trace(kTakeName, 1, list >= kMetaKeyLargeList ? 130009004 : 130009003, LocalText(kOffsetTextZh, kOffsetText), list,
        static_cast<long long>(address));
}

}  // namespace

int32_t KeyBlockAreaEnd(const uint8_t* data) {
  const IndexBlockHead* head = HeadOf(data);
  if (head->DataStart < kMetaKeyRecordsStart || head->UsableEnd > kMetaKeyBlockSize ||
      head->UsableEnd < head->DataStart || head->UsedEnd < head->DataStart || head->UsedEnd > head->UsableEnd) {
    return 0;
  }
  return head->UsableEnd;
}

bool BoundedListWalk::Passes(int64_t at) {
  const int64_t step = walked_++;
  if ((step & (step - 1)) == 0) {
    mark_ = at;
    return step <= kLongestListWalk;
  }
  return at != mark_ && step <= kLongestListWalk;
}

int64_t* CDiskMetaKey::Map() {
  uint8_t* header = blocks_.HeaderBlock();
  if (header == nullptr) return nullptr;
  const int32_t at = kMetaKeyRecordsStart + (form_ == MetaKeyForm::kTrunk ? kMetaKeyTrunkMapOffset : 0);
  return reinterpret_cast<int64_t*>(header + at);
}

uint8_t* CDiskMetaKey::PieceBlock(int64_t address, int32_t size) {
  if (address <= 0 || address >= (int64_t{1} << 48) || size < 8) return nullptr;
  const int32_t offset = MetaKeyOffsetOf(address);
  if (offset % 8 != 0) return nullptr;
  uint8_t* data = blocks_.KeyBlock(MetaKeyBlockOf(address));
  if (data == nullptr || KeyBlockAreaEnd(data) == 0) return nullptr;
  // Only bytes already handed out can be listed or hold a record.
  const IndexBlockHead* head = HeadOf(data);
  if (offset < head->DataStart || static_cast<int64_t>(offset) + size > head->UsedEnd) return nullptr;
  return data;
}

void CDiskMetaKey::PushPiece(int64_t* map, uint8_t* data, int64_t address, int32_t size) {
  const int32_t offset = MetaKeyOffsetOf(address);
  const int32_t list = MetaKeyListOf(size);
  std::memset(data + offset, 0, static_cast<size_t>(size));
  const auto stored = static_cast<uint16_t>(size);
  std::memcpy(data + offset, &stored, sizeof stored);
  StoreMetaKeyLink(data + offset + offsetof(MetaKeyPieceHead, Link), map[list]);
  map[list] = address;
  blocks_.BlockChanged(data);
}

int32_t CDiskMetaKey::SplitTaken(int64_t* map, uint8_t* data, int32_t piece_size, int32_t* size, int64_t address) {
  if (piece_size < *size + kMetaKeySplitRest) {
    *size = piece_size;
  } else {
    PushPiece(map, data, address + *size, piece_size - *size);
  }
  std::memset(data + MetaKeyOffsetOf(address), 0, static_cast<size_t>(*size));
  blocks_.BlockChanged(data);
  blocks_.BlockChanged(blocks_.HeaderBlock());
  return kOk;
}

int32_t CDiskMetaKey::TakeLargePiece(int64_t* map, int32_t* size, int64_t* address) {
  int64_t previous = 0;
  int64_t at = map[kMetaKeyLargeList];
  BoundedListWalk walk;
  while (at != 0) {
    uint8_t* data = PieceBlock(at, 8);
    if (data == nullptr || !walk.Passes(at)) {
      LogDamagedList(kMetaKeyLargeList, at);
      return kInternalDataIncorrect;
    }
    const int32_t offset = MetaKeyOffsetOf(at);
    const int32_t piece_size = PieceSize(data, offset);
    if (piece_size < 8 * kMetaKeyLargeList || PieceBlock(at, piece_size) == nullptr) {
      Trace(kTakeName, 1, 130009001,
            LocalText("元数据信息不正确，Size：%d、Index：%d", "Incorrect metadata information, Size: %d, Index: %d"),
            piece_size, kMetaKeyLargeList);
      return kInternalDataIncorrect;
    }
    const int64_t next = LoadMetaKeyLink(data + offset + offsetof(MetaKeyPieceHead, Link));
    if (piece_size < *size) {
      previous = at;
      at = next;
      continue;
    }
    if (previous == 0) {
      map[kMetaKeyLargeList] = next;
    } else {
      uint8_t* before = PieceBlock(previous, 8);
      StoreMetaKeyLink(before + MetaKeyOffsetOf(previous) + offsetof(MetaKeyPieceHead, Link), next);
      blocks_.BlockChanged(before);
    }
    *address = at;
    return SplitTaken(map, data, piece_size, size, at);
  }
  return kOk;
}

int32_t CDiskMetaKey::TakeExactPiece(int64_t* map, int32_t list, int32_t* size, int64_t* address) {
  const int64_t at = map[list];
  if (at == 0) return kOk;
  uint8_t* data = PieceBlock(at, 8);
  if (data == nullptr) {
    LogDamagedList(list, at);
    return kInternalDataIncorrect;
  }
  const int32_t offset = MetaKeyOffsetOf(at);
  const int32_t piece_size = PieceSize(data, offset);
  if (piece_size != 8 * list || PieceBlock(at, piece_size) == nullptr) {
    Trace(kTakeName, 1, 130009001,
          LocalText("元数据信息不正确，Size：%d、Index：%d", "Incorrect metadata information, Size: %d, Index: %d"),
          piece_size, list);
    return kInternalDataIncorrect;
  }
  if (piece_size < *size) return kRecycleBufferSizeError;
  map[list] = LoadMetaKeyLink(data + offset + offsetof(MetaKeyPieceHead, Link));
  *address = at;
  return SplitTaken(map, data, piece_size, size, at);
}

int32_t CDiskMetaKey::GetBufferFromRecycleMap(int32_t list, int32_t* size, int64_t* address) {
  *address = 0;
  int64_t* map = Map();
  if (map == nullptr) return kRecycleMapNumberError;
  if (list < kMetaKeyFirstSizeList) {
    Trace(kTakeName, 1, 130009002,
          LocalText("回收链损坏，请及时重建索引，索引名：%s(%d)",
                    "Recycle chain is damaged, please rebuild index in time, index name: %s(%d)"),
          "", index_id_);
    return kOk;
  }
  if (list >= kMetaKeyLargeList) return TakeLargePiece(map, size, address);
  return TakeExactPiece(map, list, size, address);
}

int32_t CDiskMetaKey::RetireTail(uint8_t* data, uint32_t number) {
  if (KeyBlockAreaEnd(data) == 0) return kInternalDataIncorrect;
  IndexBlockHead* head = HeadOf(data);
  const int32_t room = (head->UsableEnd - head->UsedEnd) / 8 * 8;
  if (room < kMetaKeySplitRest) return kOk;
  int64_t* map = Map();
  if (map == nullptr) return kRecycleMapNumberError;
  const int64_t tail = MetaKeyAddress(number, head->UsedEnd);
  // Listed bytes count as handed out: should no next block be had, the
  // block stays current and must not cut them again.
  head->UsedEnd += room;
  PushPiece(map, data, tail, room);
  blocks_.BlockChanged(blocks_.HeaderBlock());
  return kOk;
}

int32_t CarveFromCurrentKeyBlock(IMetaKeyBlocks& blocks, IKeyBlockRetire& retire, int64_t* map, int32_t size,
                                 int64_t* address) {
  auto number = static_cast<uint32_t>(map[kMetaKeyCurrentBlock] & 0xFFFFFFFF);
  if (number == 0) return kMetadataBlockNumberIncorrect;
  uint8_t* data = blocks.KeyBlock(number);
  if (data == nullptr) return kBtreeNodeNumberInvalid;
  if (KeyBlockAreaEnd(data) == 0) return kInternalDataIncorrect;
  if (HeadOf(data)->UsableEnd - HeadOf(data)->UsedEnd < size) {
    if (const int32_t rc = retire.RetireTail(data, number); rc != kOk) return rc;
    uint8_t* fresh = nullptr;
    if (const int32_t rc = blocks.NewKeyBlock(&number, &fresh); rc != kOk) return rc;
    if (fresh == nullptr || KeyBlockAreaEnd(fresh) == 0) return kBtreeNodeNumberInvalid;
    data = fresh;
    map[kMetaKeyBlockWord] = number;
    map[kMetaKeyCurrentBlock] = number;
    blocks.BlockChanged(blocks.HeaderBlock());
  }
  IndexBlockHead* head = HeadOf(data);
  if (size < kMetaKeySmallestPiece || head->UsedEnd + size > head->UsableEnd) return kInternalDataIncorrect;
  *address = MetaKeyAddress(number, head->UsedEnd);
  std::memset(data + head->UsedEnd, 0, static_cast<size_t>(size));
  head->UsedEnd += size;
  ++head->PieceCount;
  blocks.BlockChanged(data);
  return kOk;
}

int32_t CDiskMetaKey::AllocMetaKeyBuffer(int32_t* size, int64_t* address) {
  *address = 0;
  int64_t* map = Map();
  if (map == nullptr) return kRecycleMapNumberError;
  if (*size < kMetaKeySmallestPiece || *size > kMetaKeyLargestRecord) return kInternalDataIncorrect;
  const int32_t list = std::min(*size / 8, kMetaKeyLargeList);
  if (const int32_t rc = GetBufferFromRecycleMap(list, size, address); rc != kOk || *address != 0) return rc;
  if (list < kMetaKeyLargeList) {
    if (const int32_t rc = GetBufferFromRecycleMap(list + 1, size, address); rc != kOk || *address != 0) return rc;
  }
  return CarveFromCurrentKeyBlock(blocks_, *this, map, *size, address);
}

int32_t CDiskMetaKey::RecordHead(uint8_t* data, int32_t start, int32_t* head) {
  *head = start;
  if (form_ != MetaKeyForm::kSuffix) return kOk;
  int32_t length = 0;
  const IndexBlockHead* block = HeadOf(data);
  if (FindSuffixHead(data, block->DataStart, block->UsedEnd, start + 1, head, &length) != kOk) {
    return kInternalDataIncorrect;
  }
  // The head found from the text's first byte must name this start.
  MetaKeySuffixHead suffix{};
  std::memcpy(&suffix, data + *head, sizeof suffix);
  return *head - suffix.TextRegion == start ? kOk : kInternalDataIncorrect;
}

uint8_t* CDiskMetaKey::FindRecord(int64_t address, int32_t* head) {
  uint8_t* data = PieceBlock(address, 8);
  if (data == nullptr || RecordHead(data, MetaKeyOffsetOf(address), head) != kOk) return nullptr;
  return data;
}

int32_t CDiskMetaKey::LinkMetaKey(int32_t list, int64_t address) {
  int64_t* map = Map();
  if (map == nullptr) return kRecycleMapNumberError;
  if (list == kMetaKeyBlockWord || list == kMetaKeyCurrentBlock) {
    map[list] = address;  // a key block's number
    blocks_.BlockChanged(blocks_.HeaderBlock());
    return kOk;
  }
  uint8_t* data = PieceBlock(address, 8);
  int32_t head = MetaKeyOffsetOf(address);
  if (data == nullptr) return kInternalDataIncorrect;
  if (list == kMetaKeyChainTail && RecordHead(data, MetaKeyOffsetOf(address), &head) != kOk) {
    return kInternalDataIncorrect;
  }
  if (list != kMetaKeyChainTail) {
    const int32_t to = std::min(list, kMetaKeyLargeList);
    StoreMetaKeyLink(data + head + offsetof(MetaKeyPieceHead, Link), map[to]);
    map[to] = address;
  } else {
    StoreMetaKeyLink(data + head + offsetof(MetaKeyPieceHead, Link), 0);
    const int64_t tail = map[kMetaKeyChainTail];
    int32_t tail_head = 0;
    uint8_t* tail_data = tail != 0 ? FindRecord(tail, &tail_head) : nullptr;
    if (tail_data != nullptr) {
      StoreMetaKeyLink(tail_data + tail_head + offsetof(MetaKeyPieceHead, Link), address);
      blocks_.BlockChanged(tail_data);
    } else if (tail != 0) {
      // A tail that is no record of this index: the chain starts over
      // here; the records it held stay where they are, unlisted.
      LogDamagedList(kMetaKeyChainTail, tail);
      map[kMetaKeyChainHead] = 0;
    }
    map[kMetaKeyChainTail] = address;
    if (map[kMetaKeyChainHead] == 0) map[kMetaKeyChainHead] = address;
  }
  blocks_.BlockChanged(data);
  blocks_.BlockChanged(blocks_.HeaderBlock());
  return kOk;
}

int32_t CDiskMetaKey::ClearRecycleLink(int64_t address) {
  int64_t* map = Map();
  if (map == nullptr) return kRecycleMapNumberError;
  uint8_t* data = PieceBlock(address, 8);
  if (data == nullptr) return kInternalDataIncorrect;
  const int32_t size = PieceSize(data, MetaKeyOffsetOf(address));
  if (size < kMetaKeySmallestPiece) {
    Trace(kGiveBackName, 0, 130010001,
          LocalText("回收元数据时发现原数据大小错误，数据大小为：%d", "Raw data size error found while recovering metadata, data size: %d"),
          size);
    return kOk;
  }
  if (size % 8 != 0 || PieceBlock(address, size) == nullptr) return kInternalDataIncorrect;
  PushPiece(map, data, address, size);
  blocks_.BlockChanged(blocks_.HeaderBlock());
  return kOk;
}

int32_t CDiskMetaKey::StoreMetaKey(const MetaKeyColumn* columns, int64_t* address) {
  *address = 0;
  if (count_ < 1 || count_ > kMostColumns) return kBadArgument;
  const int64_t needed = MetaKeySize(form_, columns, count_);
  if (needed < 0) return kBadArgument;
  // Refused before any block is retired or taken.
  if (needed > kMetaKeyLargestRecord) return kInvalidCacheSize;
  auto size = static_cast<int32_t>(needed);
  int64_t piece = 0;
  if (const int32_t rc = AllocMetaKeyBuffer(&size, &piece); rc != kOk) return rc;
  uint8_t* data = PieceBlock(piece, size);
  if (data == nullptr) return kInternalDataIncorrect;
  const int32_t rc =
      WriteMetaKey(form_, data, HeadOf(data)->UsableEnd, MetaKeyOffsetOf(piece), size, columns, count_, stamp_);
  if (rc != kOk) {
    PushPiece(Map(), data, piece, size);  // the piece goes back unused
    return rc;
  }
  blocks_.BlockChanged(data);
  *address = piece;
  return kOk;
}

int32_t CDiskMetaKey::RemoveMetaKey(int64_t address, int64_t data_id) {
  if (address == 0) return kOk;
  int32_t head = 0;
  uint8_t* data = FindRecord(address, &head);
  if (data == nullptr) {
    TraceText(kRemoveName, 0, 130012001, LocalText("原始关键字块位置错误！", "Original keyword block position error!"));
    return kBlockDataLocationIncorrect;
  }
  if (form_ == MetaKeyForm::kTrunk) return ClearRecycleLink(address);
  MetaKeyColumn row;
  if (ReadMetaKeyColumn(form_, data, HeadOf(data)->UsedEnd, head, types_, count_, count_ - 1, &row) != kOk ||
      row.length != 8) {
    return kBtreeStringKeyPosition;
  }
  int64_t stored = 0;
  std::memcpy(&stored, row.bytes, sizeof stored);
  if (stored != data_id) return kBtreeStringKeyPosition;
  std::memcpy(data + head + offsetof(MetaKeyLeafHead, Stamp), &stamp_, sizeof stamp_);
  return LinkMetaKey(kMetaKeyChainTail, address);
}

int32_t CDiskMetaKey::PopReclaimableMetaKey(int64_t bound, int64_t* address) {
  *address = 0;
  int64_t* map = Map();
  if (map == nullptr) return kOk;
  const int64_t first = map[kMetaKeyChainHead];
  if (first == 0) return kOk;
  int32_t head = 0;
  uint8_t* data = FindRecord(first, &head);
  if (data == nullptr) {
    // A chain that leads out of the index is dropped: its records stay
    // unused until the index is rebuilt, never handed out twice.
    LogDamagedList(kMetaKeyChainHead, first);
    map[kMetaKeyChainHead] = 0;
    map[kMetaKeyChainTail] = 0;
    blocks_.BlockChanged(blocks_.HeaderBlock());
    return kOk;
  }
  int64_t stamp = 0;
  std::memcpy(&stamp, data + head + offsetof(MetaKeyLeafHead, Stamp), sizeof stamp);
  if (stamp >= bound) return kOk;
  const int64_t next = LoadMetaKeyLink(data + head + offsetof(MetaKeyPieceHead, Link));
  map[kMetaKeyChainHead] = next;
  if (next == 0) map[kMetaKeyChainTail] = 0;
  blocks_.BlockChanged(blocks_.HeaderBlock());
  *address = first;
  return kOk;
}

int32_t CDiskMetaKey::RemoveTreeEntries(uint8_t* data, int64_t address, int32_t head, IMetaKeyTreeRemoval& tree) {
  const int32_t end = HeadOf(data)->UsedEnd;
  MetaKeyColumn columns[kMostColumns];
  for (int32_t i = form_ == MetaKeyForm::kSuffix ? 1 : 0; i < count_; ++i) {
    if (ReadMetaKeyColumn(form_, data, end, head, types_, count_, i, &columns[i]) != kOk) {
      return kInternalDataIncorrect;
    }
  }
  if (form_ != MetaKeyForm::kSuffix) {
    if (const int32_t rc = tree.RemoveKey(columns, count_, address); rc != kOk) {
      Trace(kReclaimName, 0, 130011002, LocalText("回收元数据时出现错误：%d", "Error while retrieving metadata: %d"), rc);
    }
    return kOk;
  }
  const uint8_t* text = data + MetaKeyOffsetOf(address) + 1;
  const auto length = static_cast<int32_t>(std::strlen(reinterpret_cast<const char*>(text)));  // ends before head
  columns[0] = MetaKeyColumn{types_[0], text, length};
  bool removed_any = false;
  for (int32_t i = 0; i < length; ++i) {
    if (!IsSuffixStart(text[i])) continue;
    removed_any = true;
    columns[0].bytes = text + i;
    columns[0].length = length - i;
    if (const int32_t rc = tree.RemoveKey(columns, count_, address + 1 + i); rc != kOk) {
      Trace("CDiskSuffixMetaKeyForLeave::ClearRecycleLink", 0, 120021001,
            LocalText("回收元数据时出现错误：%d", "Error while retrieving metadata: %d"), rc);
    }
  }
  if (!removed_any) {
    columns[0] = MetaKeyColumn{};
    if (const int32_t rc = tree.RemoveKey(columns, count_, address + 1); rc != kOk) {
      Trace("CDiskSuffixMetaKeyForLeave::ClearRecycleLink", 0, 120021002,
            LocalText("回收元数据时出现错误：%d", "Error while retrieving metadata: %d"), rc);
    }
  }
  return kOk;
}

int32_t CDiskMetaKey::ReclaimStep(int64_t bound, IMetaKeyTreeRemoval& tree) {
  if (form_ == MetaKeyForm::kTrunk) return kOk;
  if (count_ < 1 || count_ > kMostColumns) return kBadArgument;
  int64_t address = 0;
  if (const int32_t rc = PopReclaimableMetaKey(bound, &address); rc != kOk) return rc;
  if (address == 0) return kMetaKeyNothingToReclaim;
  int32_t head = 0;
  uint8_t* data = FindRecord(address, &head);
  if (data == nullptr) {
    TraceText(kReclaimName, 0, 130011001, LocalText("原始关键字块位置错误！", "Original keyword block position error!"));
    return kBlockDataLocationIncorrect;
  }
  if (const int32_t rc = RemoveTreeEntries(data, address, head, tree); rc != kOk) return rc;
  if (form_ == MetaKeyForm::kSuffix) {
    // The piece's size goes where a free piece keeps it.
    const uint16_t size = PieceSize(data, head);
    const int32_t start = MetaKeyOffsetOf(address);
    if (PieceBlock(address, size) == nullptr) return kInternalDataIncorrect;
    std::memset(data + start, 0, size);
    std::memcpy(data + start, &size, sizeof size);
  }
  return ClearRecycleLink(address);
}

}  // namespace trelun
