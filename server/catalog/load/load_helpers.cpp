#include "server/catalog/load/load_helpers.h"

#include <new>

#include "core/common/result_codes.h"
#include "formats/system_file_pieces.h"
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
      pieces->push_back(RecordRange{block + (data - block), length});
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    }
  }
  return rc;
}

uint16_t LoadedMaxTrans(uint8_t stored, uint16_t system_default, uint16_t floor) {
  uint16_t slots = stored;
  if (slots == 0) slots = system_default < floor ? floor : system_default;
  return slots > kMaxTableTransSlots ? kMaxTableTransSlots : slots;
}

}  // namespace trelun
