#pragma once
// Reading single columns of a stored record. The readers are pure functions
// of the record's bytes and the table's columns; they take no lock. Cells of
// text and BLOB columns refer into the record and are valid only while the
// record's bytes are; a JSON text is copied (zero-terminated) from the
// caller's pool.
#include <cstdint>

#include "core/encoding/log_field_value.h"
#include "core/memory/arena_pool.h"
#include "core/values/cell/value_cell.h"
#include "server/storage/records/stored_record_layout.h"

namespace trelun {

struct ObjectInfo;

// Decodes column 1..253 into the cell. kOk, also for an absent column (the
// cell is NULL); kIncorrectDataFormat for a damaged record; kOutOfMemory
// when the pool has no room for a JSON text; the SET codes (a SET column
// whose definition is missing, is no SET or has more than 64 members), also
// when met while skipping to the column. A text of length 0 reads as ''.
[[nodiscard]] int32_t GetFieldValue(const ObjectColumns& columns, RecordView record, uint32_t column,
                                    ValueCell& cell, CTrelunBufferPool& pool);
[[nodiscard]] int32_t GetFieldValue(const ObjectInfo& object, RecordView record, uint32_t column, ValueCell& cell,
                                    CTrelunBufferPool& pool);

// The stored JSON document of a JSON column (or 254, the extra JSON
// column): the byte after its column number, or null when the column is
// absent or its document's header is unsound. kOk; kFailed for a damaged
// record; the SET codes met while skipping.
[[nodiscard]] int32_t GetJsonFieldData(const ObjectColumns& columns, RecordView record, uint32_t column,
                                       const uint8_t** document);

// The JSON text of a JSON column's document, or of the extra JSON column's
// (254), as GetFieldValue reads a JSON column: copied with a NUL behind it
// from the pool, a VARCHAR whose length counts the NUL; NULL when the
// column is absent or its document's header is unsound. kOk;
// kIncorrectDataFormat for a damaged record; kOutOfMemory; the SET codes
// met while skipping.
[[nodiscard]] int32_t GetJsonFieldText(const ObjectColumns& columns, RecordView record, uint32_t column,
                                       ValueCell& cell, CTrelunBufferPool& pool);

// The text of a JSON value in the stored form a JSON column keeps (as the
// record builder fits a value to its column), as GetJsonFieldText gives a
// column's: copied into the pool; NULL when the header is unsound. kOk;
// kOutOfMemory.
[[nodiscard]] int32_t StoredJsonValueText(const ValueCell& stored, ValueCell& cell, CTrelunBufferPool& pool);

// The whole entry of a column (column byte included), to be copied
// unchanged into another record; null and 0 when absent. kOk;
// kRecordSectionsInvalid for a damaged record; the SET codes.
[[nodiscard]] int32_t GetFieldEntry(const ObjectColumns& columns, RecordView record, uint32_t column,
                                    const uint8_t** entry, uint32_t* size);
// The same for the extra JSON column.
[[nodiscard]] int32_t GetExtraJsonEntry(const ObjectColumns& columns, RecordView record, const uint8_t** entry,
                                        uint32_t* size);

// The record head (the bytes between the directory and the first group),
// or an empty view for a damaged record.
RecordView RecordHeadOf(RecordView record);

}  // namespace trelun
