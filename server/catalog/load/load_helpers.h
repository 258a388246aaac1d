#pragma once
// Steps the object and table loaders share: a record's pieces, the
// transaction-slot count, a column's entry in the column-name map.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/common/result_codes.h"
#include "core/maps/map_field_name.h"
#include "formats/system_file.h"
#include "formats/system_file_image.h"
#include "server/catalog/load/load_messages.h"
#include "server/catalog/load/record_range.h"

namespace trelun {

class CDictionaryManage;
struct ObjectInfo;

// The pieces of one variable record's data, in chain order, as writable
// ranges of the mapped block (an upgrade writes converted expressions back
// into them). kOk; 15 when the chain is damaged (a piece outside the variable area, a
// loop); kOutOfMemory.
[[nodiscard]] int32_t CollectRecordPieces(uint8_t* block, int32_t first_piece, std::vector<RecordRange>* pieces);

// The transaction-slot count of a loaded object: the stored one, or the
// system default raised to `floor`; never above the table lock's ceiling.
uint16_t LoadedMaxTrans(uint8_t stored, uint16_t system_default, uint16_t floor);

// One live record of a slot block (objects, tables).
struct SlotRecord {
  const std::vector<RecordRange>& pieces;  // never empty
  DataID data_id;
  int32_t block_number;
  int32_t record_number;
};

// Makes the descriptor of one record into *object (null: the record is
// skipped); on failure nothing is left to free.
using BuildSlotObject = int32_t (*)(const SlotRecord& record, const void* context, ObjectInfo** object);

// The loop of the slot loaders over one block of `kind`: a deleted slot is
// passed (logged when the messages name a code for it), a live one's
// pieces are collected, build makes its descriptor and the dictionary
// registers it. The first failure is returned.
[[nodiscard]] int32_t LoadSlotBlock(CDictionaryManage& dictionary, const SystemBlockRef& block, OBJECTID kind,
                                    const LoaderMessages& messages, BuildSlotObject build, const void* context);

// Enters a stored column name (NUL padded, full without NUL) under its
// number. kOk, or kOutOfMemory; an empty name is left out.
template <size_t N>
[[nodiscard]] int32_t EnterColumnName(CMapFieldName& map, const char (&stored)[N], uint8_t column) {
  char name[N + 1] = {};
  for (size_t i = 0; i < N && stored[i] != '\0'; ++i) name[i] = stored[i];
  return map.Insert(name, column) == kOutOfMemory ? kOutOfMemory : kOk;
}

}  // namespace trelun
