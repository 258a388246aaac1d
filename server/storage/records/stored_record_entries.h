#pragma once
// Finding one column's entry in a stored record: the directory leads to the
// column's group, and the walk inside the group skips at most the entries
// of the other slots of that group. Every offset and length is checked
// against the group's end before it is followed, so a damaged record is
// reported, never read past.
#include <cstdint>

#include "core/encoding/log_field_value.h"
#include "core/json/json_key_index_layout.h"
#include "server/storage/records/stored_record_layout.h"

namespace trelun {

// The 12 bytes in front of a stored JSON document: its root container's
// header, whose end offset is where the JSON text starts (after the key
// index).
using StoredJsonHeader = JsonContainerHeader;

// The long form of a text entry's length: this byte, then 32 bits.
inline constexpr uint8_t kLongTextMarker = 255;
// Texts from this length on take the long form.
inline constexpr uint32_t kLongTextFrom = 250;

// The JSON document at `document` with `available` bytes to the group's
// end, or false when its header is unsound (too short, the zero word set,
// a negative or overlapping offset or length, or a document running past
// the group): such a value reads as absent.
[[nodiscard]] bool ReadStoredJsonHeader(const uint8_t* document, uint32_t available, StoredJsonHeader* header);

// What a lookup found.
struct EntryLookup {
  int32_t code = 0;                // kOk, or a SET column's code met on the way
  bool damaged = false;            // the record points past its bounds
  const uint8_t* entry = nullptr;  // the entry (column byte first); null when absent
  uint32_t size = 0;               // its bytes, column byte included
};

// Column 1..253, or 254 for the extra JSON column (looked up in the last
// group). A column the table does not have is absent.
EntryLookup FindColumnEntry(const ObjectColumns& columns, RecordView record, uint32_t column);

// The number of bytes the entry at `entry` takes for its column (column
// byte included), within `available` bytes: kOk with *size set; the SET
// codes (kInvalidFieldNumber, kNullArgument, kInvalidData); kIncorrectDataFormat
// when the entry runs past the bytes available or names a column the table
// does not have; kRecordSectionsInvalid never. A JSON entry with an unsound
// header answers kOk with *size 0.
[[nodiscard]] int32_t MeasureEntry(const ObjectColumns& columns, const uint8_t* entry, uint32_t available,
                                   uint32_t* size);

}  // namespace trelun
