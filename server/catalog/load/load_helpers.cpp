/*
 * Walks one block of variable-length records and turns each live slot into a registered dictionary
 * object. LoadSlotBlock checks the block, gathers a slot's scattered pieces through
 * CollectRecordPieces, hands them to the caller's build function and passes the result to the
 * dictionary. The pieces point into the block itself, so they are valid only as long as it is.
 * LoadedMaxTrans stands apart and settles an object's transaction-slot count.
 */
#include "server/catalog/load/load_helpers.h"

#include <cstring>
#include <new>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "formats/system_data_id.h"
#include "formats/system_file_pieces.h"
#include "formats/system_file_walk.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/table_lock_fields.h"

namespace trelun {

int32_t CollectRecordPieces(uint8_t* block, int32_t first_piece, std::vector<RecordRange>* pieces) {
  pieces->clear();
  PieceCursor cursor(block, first_piece);
  const uint8_t* data = nullptr;
  int32_t length = 0;
  int32_t rc;
  while ((rc = cursor.Next(&data, &length)) == kOk && data != nullptr) {
    try {
      // The cursor yields read-only pointers; adding the offset to `block` gives the same place as
      // a writable one.
      pieces->push_back(RecordRange{block + (data - block), length});
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    }
  }
  return rc;
}

int32_t LoadSlotBlock(CDictionaryManage& dictionary, const SystemBlockRef& block, OBJECTID kind,
                      const LoaderMessages& messages, BuildSlotObject build, const void* context) {
  if (int32_t rc = CheckLoaderBlock(block.data, kind, sizeof(VariableRecordSlot), messages); rc != kOk) return rc;
  const uint8_t file_number = block.data[offsetof(SystemBlockHead, file_number)];
  BlockRecords records(block.data);
  // One vector serves the whole loop and is refilled for each slot, so a SlotRecord's `pieces`
  // must not be kept after build returns.
  std::vector<RecordRange> pieces;
  for (int32_t i = 0; i < records.count(); ++i) {
    VariableRecordSlot slot;
    std::memcpy(&slot, records.At(i), sizeof slot);
    if (slot.first_piece == 0) {
      if (messages.deleted != 0) {
        Trace(messages.operation, 21, messages.deleted,
              LocalText("发现删除的对象数据，对象编号：%d", "Found deleted object data, object number: %d"),
              slot.record_number);
      }
      continue;
    }
    const int32_t collected = CollectRecordPieces(block.data, slot.first_piece, &pieces);
    if (collected == kOutOfMemory) return collected;
    // An empty chain on a live slot counts as damage, which keeps the promise that build never
    // sees an empty `pieces`.
    if (collected != kOk || pieces.empty()) {
      return ReportOutOfRange(messages, block.number, slot.record_number, "record pieces");
    }
    const SlotRecord record{pieces, MakeDataID(block.number, static_cast<uint32_t>(slot.record_number), file_number),
                            block.number, slot.record_number};
    ObjectInfo* object = nullptr;
    if (int32_t rc = build(record, context, &object); rc != kOk) return rc;
    if (object == nullptr) continue;
    // Until registration succeeds the object belongs to this loop, which therefore frees it on
    // failure.
    if (int32_t rc = dictionary.RegisterLoadedObject(object); rc != kOk) {
      FreeObjectInfo(object);
      return rc;
    }
  }
  return kOk;
}

uint16_t LoadedMaxTrans(uint8_t stored, uint16_t system_default, uint16_t floor) {
  uint16_t slots = stored;
  // The floor applies only to the default: stored 0 with default 2 and floor 3 gives 3, while a
  // stored 1 stays 1.
  if (slots == 0) slots = system_default < floor ? floor : system_default;
  return slots > kMaxTableTransSlots ? kMaxTableTransSlots : slots;
}

}  // namespace trelun
