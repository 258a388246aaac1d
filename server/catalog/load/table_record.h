#pragma once
// The table record (kind 10) as its first piece's data holds it: a 244-byte
// head, one 72-byte entry per column, then the column extensions at the
// offsets the entries give. An extension starts with a 40-byte directory of
// its parts; every offset in entries and directories counts from the start
// of the record data (in a further piece of a chained record, from that
// piece's first entry).
#include <cstddef>
#include <cstdint>

namespace trelun {

#pragma pack(push, 1)

struct TableRecordHead {
  int32_t table_id;             // 0: not loaded
  uint8_t kind;                 // 7
  uint8_t max_trans;            // 0: the system default
  uint8_t database_no;
  uint8_t row_format;
  char name[64];                // NUL padded
  uint8_t reserved_72[4];
  uint8_t column_count;         // 0: not loaded
  uint8_t first_piece_entries;  // chained records only
  uint8_t file_no;
  uint8_t implement_class;      // 0 stands for 2
  uint8_t option0;
  uint8_t option1;
  uint8_t option2;
  uint8_t option3;
  uint8_t reserved_84;
  uint8_t entries_to_consume;   // chained records only
  uint8_t option4;
  uint8_t charset;
  uint64_t option_value1;
  uint64_t option_value2;
  int32_t checksum;
  double create_time;
  double update_time;
  double check_time;
  uint8_t reserved_132[32];
  uint64_t option_value3;
  uint64_t option_value4;
  char option_text[64];
};

struct TableColumnEntry {
  uint8_t column_no;            // 1-based
  uint8_t mysql_type;
  uint8_t dropped;
  uint8_t position;
  uint8_t nullable;
  uint8_t primary_key;
  uint8_t charset;
  uint8_t collation;
  char name[32];                // NUL padded
  uint8_t has_default;
  uint8_t zerofill;
  uint8_t is_unsigned;
  uint8_t value_type;           // 0: derived from the MySQL type
  uint8_t scale;
  uint8_t binary;
  uint8_t auto_increment;
  uint8_t reserved_47;
  int32_t length;
  int32_t extension;            // 0: none
  uint8_t reserved_56;
  uint8_t generated;
  uint8_t reserved_58[14];
};

// 0 in any offset: the part is absent.
struct ColumnExtensionDirectory {
  int32_t size;                 // directory included
  int32_t reserved_4;
  int32_t default_text;         // length-prefixed
  int32_t default_expr;         // length-prefixed
  int32_t default_root;         // within the default expression
  int32_t comment;              // length byte (text + NUL), text, NUL
  int32_t members_or_generated; // ENUM/SET list, or the generated part
  int32_t on_update_text;       // length-prefixed
  int32_t on_update_expr;       // length-prefixed
  int32_t on_update_root;       // within the ON UPDATE expression
};

struct GeneratedPartHead {
  int32_t storage;              // low byte taken; 0 VIRTUAL
  int32_t expr_length;
  int32_t root;
  int32_t text_length;          // NUL included
  int32_t text;                 // from the start of the expression bytes
};

struct MemberListEntry {
  int32_t length;               // no NUL stored; 0 for the empty text
  int32_t text;                 // from the start of the list; 0 for the empty text
};

#pragma pack(pop)

// The one-byte length of a length-prefixed part that says an int32 length
// follows.
inline constexpr uint8_t kLongPartLength = 255;
// A comment is kept when its length byte (text and NUL) is at most this.
inline constexpr uint8_t kLongestComment = 64;
inline constexpr uint8_t kMySqlTypeEnum = 247;

static_assert(sizeof(TableRecordHead) == 244);
static_assert(offsetof(TableRecordHead, table_id) == 0);
static_assert(offsetof(TableRecordHead, kind) == 4);
static_assert(offsetof(TableRecordHead, max_trans) == 5);
static_assert(offsetof(TableRecordHead, database_no) == 6);
static_assert(offsetof(TableRecordHead, row_format) == 7);
static_assert(offsetof(TableRecordHead, name) == 8);
static_assert(offsetof(TableRecordHead, reserved_72) == 72);
static_assert(offsetof(TableRecordHead, column_count) == 76);
static_assert(offsetof(TableRecordHead, first_piece_entries) == 77);
static_assert(offsetof(TableRecordHead, file_no) == 78);
static_assert(offsetof(TableRecordHead, implement_class) == 79);
static_assert(offsetof(TableRecordHead, option0) == 80);
static_assert(offsetof(TableRecordHead, option1) == 81);
static_assert(offsetof(TableRecordHead, option2) == 82);
static_assert(offsetof(TableRecordHead, option3) == 83);
static_assert(offsetof(TableRecordHead, reserved_84) == 84);
static_assert(offsetof(TableRecordHead, entries_to_consume) == 85);
static_assert(offsetof(TableRecordHead, option4) == 86);
static_assert(offsetof(TableRecordHead, charset) == 87);
static_assert(offsetof(TableRecordHead, option_value1) == 88);
static_assert(offsetof(TableRecordHead, option_value2) == 96);
static_assert(offsetof(TableRecordHead, checksum) == 104);
static_assert(offsetof(TableRecordHead, create_time) == 108);
static_assert(offsetof(TableRecordHead, update_time) == 116);
static_assert(offsetof(TableRecordHead, check_time) == 124);
static_assert(offsetof(TableRecordHead, reserved_132) == 132);
static_assert(offsetof(TableRecordHead, option_value3) == 164);
static_assert(offsetof(TableRecordHead, option_value4) == 172);
static_assert(offsetof(TableRecordHead, option_text) == 180);

static_assert(sizeof(TableColumnEntry) == 72);
static_assert(offsetof(TableColumnEntry, column_no) == 0);
static_assert(offsetof(TableColumnEntry, mysql_type) == 1);
static_assert(offsetof(TableColumnEntry, dropped) == 2);
static_assert(offsetof(TableColumnEntry, position) == 3);
static_assert(offsetof(TableColumnEntry, nullable) == 4);
static_assert(offsetof(TableColumnEntry, primary_key) == 5);
static_assert(offsetof(TableColumnEntry, charset) == 6);
static_assert(offsetof(TableColumnEntry, collation) == 7);
static_assert(offsetof(TableColumnEntry, name) == 8);
static_assert(offsetof(TableColumnEntry, has_default) == 40);
static_assert(offsetof(TableColumnEntry, zerofill) == 41);
static_assert(offsetof(TableColumnEntry, is_unsigned) == 42);
static_assert(offsetof(TableColumnEntry, value_type) == 43);
static_assert(offsetof(TableColumnEntry, scale) == 44);
static_assert(offsetof(TableColumnEntry, binary) == 45);
static_assert(offsetof(TableColumnEntry, auto_increment) == 46);
static_assert(offsetof(TableColumnEntry, reserved_47) == 47);
static_assert(offsetof(TableColumnEntry, length) == 48);
static_assert(offsetof(TableColumnEntry, extension) == 52);
static_assert(offsetof(TableColumnEntry, reserved_56) == 56);
static_assert(offsetof(TableColumnEntry, generated) == 57);
static_assert(offsetof(TableColumnEntry, reserved_58) == 58);

static_assert(sizeof(ColumnExtensionDirectory) == 40);
static_assert(offsetof(ColumnExtensionDirectory, size) == 0);
static_assert(offsetof(ColumnExtensionDirectory, reserved_4) == 4);
static_assert(offsetof(ColumnExtensionDirectory, default_text) == 8);
static_assert(offsetof(ColumnExtensionDirectory, default_expr) == 12);
static_assert(offsetof(ColumnExtensionDirectory, default_root) == 16);
static_assert(offsetof(ColumnExtensionDirectory, comment) == 20);
static_assert(offsetof(ColumnExtensionDirectory, members_or_generated) == 24);
static_assert(offsetof(ColumnExtensionDirectory, on_update_text) == 28);
static_assert(offsetof(ColumnExtensionDirectory, on_update_expr) == 32);
static_assert(offsetof(ColumnExtensionDirectory, on_update_root) == 36);

static_assert(sizeof(GeneratedPartHead) == 20);
static_assert(offsetof(GeneratedPartHead, storage) == 0);
static_assert(offsetof(GeneratedPartHead, expr_length) == 4);
static_assert(offsetof(GeneratedPartHead, root) == 8);
static_assert(offsetof(GeneratedPartHead, text_length) == 12);
static_assert(offsetof(GeneratedPartHead, text) == 16);

static_assert(sizeof(MemberListEntry) == 8);
static_assert(offsetof(MemberListEntry, length) == 0);
static_assert(offsetof(MemberListEntry, text) == 4);

}  // namespace trelun
