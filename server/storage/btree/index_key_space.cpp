#include "server/storage/btree/index_key_space.h"

#include <algorithm>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "server/storage/btree/index_block_head.h"
#include "server/storage/btree/multi_key_records.h"

namespace trelun {
namespace {

constexpr const char* kTakeName = "CCacheIndexFile::GetBufferFromRecycleMap";
constexpr const char* kDamagedText = "Recycle chain is damaged, please rebuild index in time, index name: %s(%d)";
constexpr const char* kDamagedTextZh = "回收链损坏，请及时重建索引，索引名：%s(%d)";
constexpr int32_t kExactListDamaged = 120001005;
constexpr int32_t kLargeListDamaged = 120001003;
constexpr int32_t kListBelowSizes = 120001007;
constexpr uint8_t kFreeMark = 1;

IndexBlockHead* HeadOf(uint8_t* data) { return reinterpret_cast<IndexBlockHead*>(data); }

bool AreaIsSound(const uint8_t* data) { return KeyBlockAreaEnd(data) != 0; }

size_t LinkOffset(MultiKeyForm form) {
  return form == MultiKeyForm::kMultiKey ? offsetof(MultiKeyHead, Link) : offsetof(CommonStringHead, Link);
}
size_t StampOffset(MultiKeyForm form) {
  return form == MultiKeyForm::kMultiKey ? offsetof(MultiKeyHead, Stamp) : offsetof(CommonStringHead, Stamp);
}
int64_t LoadInt64(const uint8_t* at) {
  int64_t value = 0;
  std::memcpy(&value, at, sizeof value);
  return value;
}

KeyBlockFreePiece ReadArea(const uint8_t* data, int64_t offset) {
  KeyBlockFreePiece area{};
  std::memcpy(&area, data + MetaKeyOffsetOf(offset), sizeof area);
  return area;
}

}  // namespace

int64_t* IndexKeySpace::Map() {
  uint8_t* meta = blocks_.HeaderBlock();
  return meta == nullptr ? nullptr : reinterpret_cast<int64_t*>(meta + kKeyStorageDataStart);
}

uint8_t* IndexKeySpace::AreaBlock(int64_t offset, int32_t size) {
  if (offset <= 0 || offset >= (int64_t{1} << 48) || size < 8) return nullptr;
  const int32_t at = MetaKeyOffsetOf(offset);
  if (at % 8 != 0) return nullptr;
  uint8_t* data = blocks_.KeyBlock(MetaKeyBlockOf(offset));
  if (data == nullptr || !AreaIsSound(data)) return nullptr;
  const IndexBlockHead* head = HeadOf(data);
  if (at < head->DataStart || static_cast<int64_t>(at) + size > head->UsedEnd) return nullptr;
  return data;
}

void IndexKeySpace::PushArea(int64_t* map, uint8_t* data, int64_t offset, int32_t size) {
  const int32_t list = MetaKeyListOf(size);
  KeyBlockFreePiece area{};
  area.Mark = kFreeMark;
  area.Size = size;
  area.Link = map[list];
  std::memcpy(data + MetaKeyOffsetOf(offset), &area, sizeof area);
  map[list] = offset;
  blocks_.BlockChanged(data);
}

void IndexKeySpace::DropList(int64_t* map, int32_t list, int32_t message) {
  Trace(kTakeName, 1, message, LocalText(kDamagedTextZh, kDamagedText), index_name_, index_id_);
  map[list] = 0;
  blocks_.BlockChanged(blocks_.HeaderBlock());
}

void IndexKeySpace::HandOut(int64_t* map, uint8_t* data, int32_t area_size, int32_t* size, int64_t offset) {
  if (area_size < *size + kMetaKeySplitRest) {
    *size = area_size;
  } else {
    PushArea(map, data, offset + *size, area_size - *size);
  }
  std::memset(data + MetaKeyOffsetOf(offset), 0, static_cast<size_t>(*size));
  blocks_.BlockChanged(data);
  blocks_.BlockChanged(blocks_.HeaderBlock());
}

int32_t IndexKeySpace::TakeExactArea(int64_t* map, int32_t list, int32_t* size, int64_t* offset) {
  const int64_t at = map[list];
  if (at == 0) return kOk;
  uint8_t* data = AreaBlock(at, sizeof(KeyBlockFreePiece));
  const KeyBlockFreePiece area = data != nullptr ? ReadArea(data, at) : KeyBlockFreePiece{};
  if (data == nullptr || area.Mark != kFreeMark) {
    DropList(map, list, kExactListDamaged);
    return kOk;
  }
  if (area.Size != 8 * list || AreaBlock(at, area.Size) == nullptr) {
    Trace(kTakeName, 1, 120001001,
          LocalText("元数据信息不正确，Size：%d、Index：%d", "Incorrect metadata information, Size: %d, Index: %d"),
          area.Size, list);
    return kInternalDataIncorrect;
  }
  if (area.Size < *size) return kRecycleBufferSizeError;
  map[list] = area.Link;
  *offset = at;
  HandOut(map, data, area.Size, size, at);
  return kOk;
}

int32_t IndexKeySpace::TakeLargeArea(int64_t* map, int32_t* size, int64_t* offset) {
  int64_t previous = 0;
  int64_t at = map[kMetaKeyLargeList];
  BoundedListWalk walk;
  while (at != 0) {
    uint8_t* data = AreaBlock(at, sizeof(KeyBlockFreePiece));
    const KeyBlockFreePiece area = data != nullptr ? ReadArea(data, at) : KeyBlockFreePiece{};
    if (data == nullptr || area.Mark != kFreeMark || !walk.Passes(at) ||
        area.Size < 8 * kMetaKeyLargeList || area.Size % 8 != 0 || AreaBlock(at, area.Size) == nullptr) {
      DropList(map, kMetaKeyLargeList, kLargeListDamaged);
      return kOk;
    }
    if (area.Size < *size) {
      previous = at;
      at = area.Link;
      continue;
    }
    if (previous == 0) {
      map[kMetaKeyLargeList] = area.Link;
    } else {
      uint8_t* before = AreaBlock(previous, sizeof(KeyBlockFreePiece));  // checked when it was passed
      std::memcpy(before + MetaKeyOffsetOf(previous) + offsetof(KeyBlockFreePiece, Link), &area.Link,
                  sizeof area.Link);
      blocks_.BlockChanged(before);
    }
    *offset = at;
    HandOut(map, data, area.Size, size, at);
    return kOk;
  }
  return kOk;
}

int32_t IndexKeySpace::GetBufferFromRecycleMap(int32_t list, int32_t* size, int64_t* offset) {
  *offset = 0;
  int64_t* map = Map();
  if (map == nullptr) return kRecycleMapNumberError;
  if (list < kMetaKeyFirstSizeList || *size < kMetaKeySmallestPiece) {
    Trace(kTakeName, 1, kListBelowSizes, LocalText(kDamagedTextZh, kDamagedText), index_name_, index_id_);
    return kOk;
  }
  if (list >= kMetaKeyLargeList) return TakeLargeArea(map, size, offset);
  return TakeExactArea(map, list, size, offset);
}

int32_t IndexKeySpace::RetireTail(uint8_t* data, uint32_t number) {
  if (!AreaIsSound(data)) return kInternalDataIncorrect;
  IndexBlockHead* head = HeadOf(data);
  const int32_t room = (head->UsableEnd - head->UsedEnd) / 8 * 8;
  const int64_t tail = MetaKeyAddress(number, head->UsedEnd);
  if (room < kMetaKeySplitRest) {
    // Too short for an area: never carved from again either.
    head->UsedEnd = head->UsableEnd;
    blocks_.BlockChanged(data);
    return kOk;
  }
  int64_t* map = Map();
  if (map == nullptr) return kRecycleMapNumberError;
  // Listed bytes count as handed out: should no next block be had, the
  // block stays current and must not carve them again.
  head->UsedEnd += room;
  std::memset(data + MetaKeyOffsetOf(tail), 0, sizeof(KeyBlockFreePiece));
  PushArea(map, data, tail, room);
  blocks_.BlockChanged(blocks_.HeaderBlock());
  return kOk;
}

int32_t IndexKeySpace::ReturnArea(int64_t offset) {
  int64_t* map = Map();
  if (map == nullptr) return kRecycleMapNumberError;
  uint8_t* data = AreaBlock(offset, sizeof(KeyBlockFreePiece));
  if (data == nullptr) return kInternalDataIncorrect;
  const KeyBlockFreePiece area = ReadArea(data, offset);
  if (area.Mark != kFreeMark || area.Size < kMetaKeySmallestPiece || area.Size % 8 != 0 ||
      AreaBlock(offset, area.Size) == nullptr) {
    return kInternalDataIncorrect;
  }
  PushArea(map, data, offset, area.Size);
  blocks_.BlockChanged(blocks_.HeaderBlock());
  return kOk;
}

int32_t IndexKeySpace::AllocMetaKeySpace(int32_t* size, int64_t* offset) {
  *offset = 0;
  int64_t* map = Map();
  if (map == nullptr) return kRecycleMapNumberError;
  if (*size < kMetaKeySmallestPiece || *size > kMetaKeyLargestRecord || *size % 8 != 0) {
    return kInternalDataIncorrect;
  }
  const int32_t list = std::min(*size / 8, kMetaKeyLargeList);
  if (const int32_t rc = GetBufferFromRecycleMap(list, size, offset); rc != kOk || *offset != 0) return rc;
  if (list < kMetaKeyLargeList) {
    if (const int32_t rc = GetBufferFromRecycleMap(list + 1, size, offset); rc != kOk || *offset != 0) return rc;
  }
  return CarveFromCurrentKeyBlock(blocks_, *this, map, *size, offset);
}

uint8_t* IndexKeySpace::FindRecord(MultiKeyForm form, int64_t tagged, int32_t* record, int32_t* head) {
  if (tagged <= 0 || tagged >= (int64_t{1} << 48) || MetaKeyOffsetOf(tagged) % 8 != 1) return nullptr;
  uint8_t* data = AreaBlock(tagged - 1, kMetaKeySmallestPiece);
  if (data == nullptr) return nullptr;
  const IndexBlockHead* block = HeadOf(data);
  if (FindMultiKeyRecord(form, data, block->DataStart, block->UsedEnd, MetaKeyOffsetOf(tagged), record, head) != kOk ||
      *record != MetaKeyOffsetOf(tagged) - 1) {
    return nullptr;
  }
  return data;
}

int32_t IndexKeySpace::LinkDeleted(MultiKeyForm form, int64_t tagged) {
  int64_t* map = Map();
  if (map == nullptr) return kRecycleMapNumberError;
  int32_t record = 0;
  int32_t head = 0;
  uint8_t* data = FindRecord(form, tagged, &record, &head);
  if (data == nullptr) return kInternalDataIncorrect;
  // Linked already: linking it again would make the link run in a circle.
  if (tagged == map[kMetaKeyChainTail]) return kOk;
  const int64_t none = 0;
  std::memcpy(data + head + LinkOffset(form), &none, sizeof none);
  blocks_.BlockChanged(data);
  const int64_t tail = map[kMetaKeyChainTail];
  int32_t tail_record = 0;
  int32_t tail_head = 0;
  uint8_t* tail_data = tail != 0 ? FindRecord(form, tail, &tail_record, &tail_head) : nullptr;
  if (tail_data != nullptr) {
    std::memcpy(tail_data + tail_head + LinkOffset(form), &tagged, sizeof tagged);
    blocks_.BlockChanged(tail_data);
  } else if (tail != 0) {
    DropList(map, kMetaKeyChainHead, kExactListDamaged);
  }
  map[kMetaKeyChainTail] = tagged;
  if (map[kMetaKeyChainHead] == 0) map[kMetaKeyChainHead] = tagged;
  blocks_.BlockChanged(blocks_.HeaderBlock());
  return kOk;
}

int32_t IndexKeySpace::PopReclaimable(MultiKeyForm form, int64_t bound, int64_t* tagged) {
  *tagged = 0;
  int64_t* map = Map();
  if (map == nullptr) return kOk;
  const int64_t first = map[kMetaKeyChainHead];
  if (first == 0) return kOk;
  int32_t record = 0;
  int32_t head = 0;
  uint8_t* data = FindRecord(form, first, &record, &head);
  if (data == nullptr) {
    DropList(map, kMetaKeyChainHead, kExactListDamaged);
    map[kMetaKeyChainTail] = 0;
    return kOk;
  }
  if (LoadInt64(data + head + StampOffset(form)) >= bound) return kOk;
  const int64_t next = LoadInt64(data + head + LinkOffset(form));
  map[kMetaKeyChainHead] = next;
  if (next == 0) map[kMetaKeyChainTail] = 0;
  blocks_.BlockChanged(blocks_.HeaderBlock());
  *tagged = first;
  return kOk;
}

}  // namespace trelun
