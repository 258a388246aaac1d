#pragma once
// The view record (kind 5): 188 fixed bytes; its data lies in the block's
// variable area as one piece (a loader also takes a chain): the text of
// the statement that made the view, a plan part of `plan_length` bytes
// (views are bound again from their text at every use, so writers store
// none), then one 40-byte ViewColumnEntry per column.
#include <cstddef>
#include <cstdint>

namespace trelun {

#pragma pack(push, 1)

struct ViewRecord {
  uint32_t record_number;
  uint8_t reserved_4;
  uint8_t written;              // 1
  uint8_t database_no;
  uint8_t query_database_no;    // the database the SELECT's names are read in
  uint8_t reserved_8;
  uint16_t select_offset;       // of the SELECT in the text
  uint8_t reserved_11;
  int32_t piece;                // block offset of the first piece; 0 deleted
  int32_t data_length;
  uint32_t view_id;
  char name[64];                // NUL padded
  uint32_t select_length;       // bytes of the SELECT from its offset
  uint8_t reserved_92[60];
  int32_t text_length;
  int32_t column_list_size;     // 40 x the column count
  uint32_t text_offset;         // in the data: 0
  uint8_t reserved_164[12];
  int32_t plan_length;
  uint32_t plan_offset;         // text length
  uint32_t column_list_offset;  // text length + plan length
};

// An entry of the plan part: the name a query item gave when the view was
// made with a column list, NUL padded (a name of 32 bytes has no NUL).
inline constexpr size_t kViewItemNameSize = 32;

struct ViewColumnEntry {
  uint8_t column_number;        // 1-based; 0 leaves it out of the name map
  uint8_t value_type;
  uint8_t reserved_2[2];
  uint8_t nullable;
  uint8_t reserved_5[3];
  char name[32];                // NUL padded; a full field has no NUL
};

#pragma pack(pop)

static_assert(sizeof(ViewRecord) == 188);
static_assert(offsetof(ViewRecord, written) == 5);
static_assert(offsetof(ViewRecord, database_no) == 6);
static_assert(offsetof(ViewRecord, query_database_no) == 7);
static_assert(offsetof(ViewRecord, select_offset) == 9);
static_assert(offsetof(ViewRecord, piece) == 12);
static_assert(offsetof(ViewRecord, data_length) == 16);
static_assert(offsetof(ViewRecord, view_id) == 20);
static_assert(offsetof(ViewRecord, name) == 24);
static_assert(offsetof(ViewRecord, select_length) == 88);
static_assert(offsetof(ViewRecord, text_length) == 152);
static_assert(offsetof(ViewRecord, column_list_size) == 156);
static_assert(offsetof(ViewRecord, text_offset) == 160);
static_assert(offsetof(ViewRecord, plan_length) == 176);
static_assert(offsetof(ViewRecord, plan_offset) == 180);
static_assert(offsetof(ViewRecord, column_list_offset) == 184);
static_assert(sizeof(ViewColumnEntry) == 40);
static_assert(offsetof(ViewColumnEntry, nullable) == 4);
static_assert(offsetof(ViewColumnEntry, name) == 8);

inline constexpr int32_t kViewColumnNameSize = 32;

}  // namespace trelun
