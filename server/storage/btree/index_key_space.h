#pragma once
// The room the key records of multi-column and common string keys (key
// kinds 16, 18 and 19) take in the key blocks of a cached index file. The
// index's meta block holds a recycle array of 901 words at its data start:
// 0/1 the deleted-record link, 2/3 the current key block, 4..899 the free
// areas of exactly 8 x word bytes, 900 the free areas of 7200 bytes and
// more (searched first fit). A free area is marked by byte 0 = 1 (a record
// starts with 0), keeps its size at 4 and the key offset of the next area
// of its list at 8; every list is a stack.
//
// Every key offset read from the array or a list is checked to name bytes
// already handed out in a key block of this index before it is used. A
// list found damaged is logged, emptied and passed over, so the record goes
// elsewhere; the areas it held stay unused until the index is rebuilt and
// are never handed out twice. Every walk is bounded. The caller holds the
// index's lock pair around each call.
#include <cstdint>

#include "server/storage/btree/meta_key_storage.h"
#include "server/storage/btree/multi_key_records.h"

namespace trelun {

class IndexKeySpace final : public IKeyBlockRetire {
 public:
  IndexKeySpace(IMetaKeyBlocks& blocks, int32_t index_id, const char* index_name)
      : blocks_(blocks), index_id_(index_id), index_name_(index_name != nullptr ? index_name : "") {}

  // An area of list `list` for *size bytes: 0 with *offset (0: the list
  // had none that fits, or was damaged and is now empty), 37 for an exact
  // list's area whose size is not its list's, 1086 for one smaller than
  // asked, 1088 without a meta block. An area whose rest would be below
  // 64 bytes is handed out whole and *size becomes its size; else the
  // rest goes back to the list of its size.
  int32_t GetBufferFromRecycleMap(int32_t list, int32_t* size, int64_t* offset);
  // A zeroed area of at least *size bytes (32 up to a key block's data
  // area): from lists *size / 8 and the next, else carved from the
  // current key block, a new one taken when it has not room. 0 with a
  // non-zero *offset, 1088, 1089 no current key block, 1052 a key block
  // cannot be had, 37.
  int32_t AllocMetaKeySpace(int32_t* size, int64_t* offset);
  // The rest of key block `data` never handed out goes on the list of its
  // size when it is 64 bytes or more; the used end moves past it either
  // way, so that no byte is handed out twice: 0, 37, 1088.
  int32_t RetireTail(uint8_t* data, uint32_t number) override;
  // The free area written at `offset` (a reclaimed record) goes on the
  // list of its size: 0, 37 when it is no free area of this index, 1088.
  int32_t ReturnArea(int64_t offset);

  // The deleted record whose text starts at `tagged` (its key offset + 1)
  // joins the end of the deleted-record link (words 0 and 1): 0, 37 when
  // it names no record of `form` in this index, 1088. A tail that names no
  // record is logged and the link starts over at this record (the records
  // it held stay unused, never handed out twice).
  int32_t LinkDeleted(MultiKeyForm form, int64_t tagged);
  // The oldest deleted record when its stamp is below `bound`: 0 with
  // *tagged (0: none may go yet). A head that names no record drops the
  // link (logged).
  int32_t PopReclaimable(MultiKeyForm form, int64_t bound, int64_t* tagged);
  // The record of `form` whose text starts at `tagged`: its block with the
  // record's start and head, or null.
  uint8_t* FindRecord(MultiKeyForm form, int64_t tagged, int32_t* record, int32_t* head);

  // Views, public for tests.
  int64_t* Map();  // null without a meta block
  // The data of the key block holding [offset, offset + size) among the
  // bytes already handed out: null when it is not in a key block of this
  // index.
  uint8_t* AreaBlock(int64_t offset, int32_t size);

 private:
  int32_t TakeExactArea(int64_t* map, int32_t list, int32_t* size, int64_t* offset);
  int32_t TakeLargeArea(int64_t* map, int32_t* size, int64_t* offset);
  void HandOut(int64_t* map, uint8_t* data, int32_t area_size, int32_t* size, int64_t offset);
  void PushArea(int64_t* map, uint8_t* data, int64_t offset, int32_t size);
  void DropList(int64_t* map, int32_t list, int32_t message);

  IMetaKeyBlocks& blocks_;
  int32_t index_id_;
  const char* index_name_;
};

}  // namespace trelun
