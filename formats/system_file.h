#pragma once
// The byte layout of the system file "System.dbf": the header, the table of
// record kinds (OBJECTMAP), the map block and its entries, the record block
// head, the variable-record slot and the record piece. The creator, the
// persistence service and the server all read these structs; nobody derives
// an offset by hand. The file is addressed by byte offset, so the mapped
// image and the disk image are identical; every field is read and written
// through memcpy (layout_field.h), never through a cast pointer, because most
// fields sit at unaligned offsets.
//
//   file offset   size            content
//   0             0x4000          SystemFileHeader
//   0x4000        0x40000         map block (SystemMapBlockHead + entries)
//   0x44000       0x40000         shadow copy of the map block
//   0x84000       0x40000 each    record blocks, numbered from 1
#include <cstddef>
#include <cstdint>

namespace trelun {

// The name of a dictionary record: block number in bits 32..63, the system
// file's number in bits 24..31, the record number (or, for database records,
// the slot) in bits 0..19.
using DataID = uint64_t;
// A record kind, the index of its OBJECTMAP entry (1 to 99 carry blocks).
using OBJECTID = int32_t;

// Geometry of the format. One map block, one shadow, fixed-size blocks.
inline constexpr int64_t kSystemHeaderSize = 0x4000;
inline constexpr int64_t kSystemMapBlockOffset = 0x4000;
inline constexpr int64_t kSystemMapBlockSize = 0x40000;
inline constexpr int64_t kSystemFirstBlockOffset = 0x84000;
inline constexpr int32_t kSystemBlockSize = 0x40000;
inline constexpr int32_t kSystemMapEntrySize = 20;
inline constexpr int32_t kSystemMapHeadSize = 32;
// The allocator zeroes this much of a new map block and counts it against
// the entries' room (the head as first laid out, before entries overlapped).
inline constexpr int32_t kSystemMapLayoutHead = 52;
// Entries 0 .. 13104: the allocator refuses a new one once the count exceeds
// (map block size - 52) / 20.
inline constexpr int32_t kSystemMaxMapEntries = (kSystemMapBlockSize - kSystemMapLayoutHead) / kSystemMapEntrySize + 1;
inline constexpr int32_t kObjectMapOffset = 1222;
inline constexpr int32_t kObjectMapEntries = 100;
inline constexpr int32_t kSystemParameterCount = 59;
inline constexpr int32_t kBlockRecordsOffset = 60;
inline constexpr uint32_t kSystemFileFormatVersion = 0x05000000;
inline constexpr uint8_t kSystemFileNumber = 1;
inline constexpr int32_t kPendingStampCapacity = 512;

// Magic words as the four bytes read from the file.
inline constexpr char kSystemFileMagic[4] = {'Q', 'K', 'S', 'F'};
inline constexpr char kSystemMapMagic[4] = {'Q', 'K', 'M', 'B'};
inline constexpr char kSystemBlockMagic[4] = {'Q', 'K', 'D', 'B'};
inline constexpr char kRecordPieceMagic[4] = {'Q', 'K', 'B', 'V'};

#pragma pack(push, 1)

// One record kind: its two chains of blocks (map-entry offsets from the
// file start, 0 = empty) and its change stamp.
struct ObjectMapEntry {
  int32_t object_id;           // 0 while the kind has never been used
  int64_t full_chain;          // blocks that take no more records
  int64_t free_chain;          // blocks that still take records
  int64_t last_change;         // highest change stamp of the kind
  int64_t reserved_28;
  int64_t reserved_36;
  uint8_t reserved_44[9];
  uint8_t changed;             // shared flag: the kind changed since the last snapshot
  uint8_t reserved_54[2];
};

struct SystemFileHeader {
  char magic[4];                     // "QKSF"
  int64_t last_change;               // highest change stamp written anywhere
  uint8_t file_number;               // 1
  uint8_t loading;                   // shared flag: the persistence service is loading
  uint8_t reserved_14;
  uint8_t changed;                   // shared flag: the header, a kind or a block changed
  uint16_t database_id;              // non-zero instance id
  int32_t block_count;               // record blocks allocated
  int32_t object_map_count;          // 100
  int32_t kinds_in_use;              // OBJECTMAP entries that carry their kind
  int64_t file_size;
  int32_t header_size;               // 0x4000, also the map block offset
  int32_t map_entry_size;            // 20
  int32_t map_block_size;            // 0x40000
  int32_t map_block_offset;          // 0x4000
  int32_t object_map_offset;         // 1222
  int64_t first_block_offset;        // 0x84000
  int32_t next_block_number;
  int32_t rollback_round;
  int32_t previous_rollback_round;
  int64_t next_block_position;       // file offset of the next new block
  int64_t restart_counter;           // timestamp manager's restart counter; 0 = none
  uint8_t reserved_94[12];
  uint32_t format_version;           // 0x05000000
  int32_t next_object_id;
  uint8_t reserved_two;              // written as 2
  uint8_t reserved_115;
  uint8_t storage_command;           // shared: StorageCommand
  uint8_t redo_group;
  int32_t next_archive_log;
  int64_t persistence_timestamp;     // written by the persistence service only
  int64_t checkpoint_timestamp;      // memory timestamp
  int64_t reusable_chain;            // map-entry offset of the first reusable block
  uint8_t forbid_save;               // shared flag
  uint8_t table_disk_warning;        // shared flag
  uint8_t index_disk_warning;        // shared flag
  uint8_t reserved_149;
  int64_t cache_table_timestamp;
  int64_t cache_index_timestamp;
  char database_name[32];            // UTF-8
  char database_path[260];           // UTF-8 POSIX path ending in '/'
  char archive_path[512];            // text before the first ';' is used
  int32_t parameters[kSystemParameterCount];  // parameter n at 966 + 4n
  uint8_t reserved_1206[16];
  ObjectMapEntry object_map[kObjectMapEntries];
  uint16_t pending_table_count;      // cached-table pending stamps
  uint8_t read_use_buffer;
  uint8_t reserved_6825;
  int64_t pending_table_stamps[kPendingStampCapacity];
  uint16_t pending_index_count;      // cached-index pending stamps
  uint8_t reserved_10924[2];
  int64_t pending_index_stamps[kPendingStampCapacity];
  uint8_t reserved_15022[544];
  int64_t standby_valid_timestamp;
  int32_t standby_log_number;
  int32_t standby_log_offset;
  int32_t mysql_variables[16];       // auto_increment_increment .. updatable_views_with_limit
  int32_t no_name_resolve;
  int32_t negated_lower_case_table_names;
  uint8_t reserved_15654[40];
  int64_t cluster_token;
  uint8_t reserved_15702[682];
};

struct SystemMapBlockHead {
  char magic[4];                     // "QKMB"
  int32_t entry_count;
  int64_t last_change;
  uint8_t reserved_16[8];
  int64_t next_map_block;            // 0: the file has one map block
};

// One record block; chains link these entries, never blocks.
struct SystemMapEntry {
  int32_t block_number;
  int64_t block_offset;              // file offset of the block
  int64_t next_entry;                // file offset of the next entry on the chain, 0 at the end
};

struct SystemBlockHead {
  char magic[4];                     // "QKDB"
  int32_t block_number;
  int64_t last_change;
  uint8_t reserved_16[8];
  int32_t block_size;                // 0x40000
  int32_t first_record;              // 60
  uint8_t reserved_32;
  uint8_t file_number;               // header byte 12
  uint8_t dirty;                     // shared flag: changed since last written to disk
  uint8_t full;                      // a writer closed the block to new records
  int32_t object_id;
  int32_t next_record_number;
  int32_t fixed_end;                 // 60 + count * record_size
  int32_t variable_start;            // lowest used byte of the variable area
  int32_t record_size;               // m_nBlockDataStructSize
  int32_t record_count;
};

// The fixed record of the slot kinds (objects, tables, column statistics).
struct VariableRecordSlot {
  int32_t record_number;
  uint8_t zero_4[4];
  int32_t first_piece;               // block offset of the first piece; 0 = deleted
  int32_t data_length;               // piece heads not counted
  int64_t last_change;
};

// The head of one piece of variable data, followed by its data.
struct RecordPieceHead {
  char magic[4];                     // "QKBV"
  int32_t record_number;
  int32_t allocated;                 // head included
  int32_t data_length;
  int32_t next_piece;                // block offset, 0 ends the chain
};

#pragma pack(pop)

static_assert(sizeof(ObjectMapEntry) == 56);
static_assert(offsetof(ObjectMapEntry, object_id) == 0);
static_assert(offsetof(ObjectMapEntry, full_chain) == 4);
static_assert(offsetof(ObjectMapEntry, free_chain) == 12);
static_assert(offsetof(ObjectMapEntry, last_change) == 20);
static_assert(offsetof(ObjectMapEntry, reserved_28) == 28);
static_assert(offsetof(ObjectMapEntry, reserved_36) == 36);
static_assert(offsetof(ObjectMapEntry, reserved_44) == 44);
static_assert(offsetof(ObjectMapEntry, changed) == 53);
static_assert(offsetof(ObjectMapEntry, reserved_54) == 54);

static_assert(sizeof(SystemFileHeader) == kSystemHeaderSize);
static_assert(offsetof(SystemFileHeader, magic) == 0);
static_assert(offsetof(SystemFileHeader, last_change) == 4);
static_assert(offsetof(SystemFileHeader, file_number) == 12);
static_assert(offsetof(SystemFileHeader, loading) == 13);
static_assert(offsetof(SystemFileHeader, reserved_14) == 14);
static_assert(offsetof(SystemFileHeader, changed) == 15);
static_assert(offsetof(SystemFileHeader, database_id) == 16);
static_assert(offsetof(SystemFileHeader, block_count) == 18);
static_assert(offsetof(SystemFileHeader, object_map_count) == 22);
static_assert(offsetof(SystemFileHeader, kinds_in_use) == 26);
static_assert(offsetof(SystemFileHeader, file_size) == 30);
static_assert(offsetof(SystemFileHeader, header_size) == 38);
static_assert(offsetof(SystemFileHeader, map_entry_size) == 42);
static_assert(offsetof(SystemFileHeader, map_block_size) == 46);
static_assert(offsetof(SystemFileHeader, map_block_offset) == 50);
static_assert(offsetof(SystemFileHeader, object_map_offset) == 54);
static_assert(offsetof(SystemFileHeader, first_block_offset) == 58);
static_assert(offsetof(SystemFileHeader, next_block_number) == 66);
static_assert(offsetof(SystemFileHeader, rollback_round) == 70);
static_assert(offsetof(SystemFileHeader, previous_rollback_round) == 74);
static_assert(offsetof(SystemFileHeader, next_block_position) == 78);
static_assert(offsetof(SystemFileHeader, restart_counter) == 86);
static_assert(offsetof(SystemFileHeader, reserved_94) == 94);
static_assert(offsetof(SystemFileHeader, format_version) == 106);
static_assert(offsetof(SystemFileHeader, next_object_id) == 110);
static_assert(offsetof(SystemFileHeader, reserved_two) == 114);
static_assert(offsetof(SystemFileHeader, reserved_115) == 115);
static_assert(offsetof(SystemFileHeader, storage_command) == 116);
static_assert(offsetof(SystemFileHeader, redo_group) == 117);
static_assert(offsetof(SystemFileHeader, next_archive_log) == 118);
static_assert(offsetof(SystemFileHeader, persistence_timestamp) == 122);
static_assert(offsetof(SystemFileHeader, checkpoint_timestamp) == 130);
static_assert(offsetof(SystemFileHeader, reusable_chain) == 138);
static_assert(offsetof(SystemFileHeader, forbid_save) == 146);
static_assert(offsetof(SystemFileHeader, table_disk_warning) == 147);
static_assert(offsetof(SystemFileHeader, index_disk_warning) == 148);
static_assert(offsetof(SystemFileHeader, reserved_149) == 149);
static_assert(offsetof(SystemFileHeader, cache_table_timestamp) == 150);
static_assert(offsetof(SystemFileHeader, cache_index_timestamp) == 158);
static_assert(offsetof(SystemFileHeader, database_name) == 166);
static_assert(offsetof(SystemFileHeader, database_path) == 198);
static_assert(offsetof(SystemFileHeader, archive_path) == 458);
static_assert(offsetof(SystemFileHeader, parameters) == 970);
static_assert(offsetof(SystemFileHeader, reserved_1206) == 1206);
static_assert(offsetof(SystemFileHeader, object_map) == kObjectMapOffset);
static_assert(offsetof(SystemFileHeader, object_map) + sizeof(ObjectMapEntry) * 1 == 1278);
static_assert(offsetof(SystemFileHeader, object_map) + sizeof(ObjectMapEntry) * 1 + 53 == 1331);
static_assert(offsetof(SystemFileHeader, object_map) + sizeof(ObjectMapEntry) * 99 == 1222 + 56 * 99);
static_assert(offsetof(SystemFileHeader, pending_table_count) == 6822);
static_assert(offsetof(SystemFileHeader, read_use_buffer) == 6824);
static_assert(offsetof(SystemFileHeader, reserved_6825) == 6825);
static_assert(offsetof(SystemFileHeader, pending_table_stamps) == 6826);
static_assert(offsetof(SystemFileHeader, pending_index_count) == 10922);
static_assert(offsetof(SystemFileHeader, reserved_10924) == 10924);
static_assert(offsetof(SystemFileHeader, pending_index_stamps) == 10926);
static_assert(offsetof(SystemFileHeader, reserved_15022) == 15022);
static_assert(offsetof(SystemFileHeader, standby_valid_timestamp) == 15566);
static_assert(offsetof(SystemFileHeader, standby_log_number) == 15574);
static_assert(offsetof(SystemFileHeader, standby_log_offset) == 15578);
static_assert(offsetof(SystemFileHeader, mysql_variables) == 15582);
static_assert(offsetof(SystemFileHeader, mysql_variables) + 4 * 15 == 15642);
static_assert(offsetof(SystemFileHeader, no_name_resolve) == 15646);
static_assert(offsetof(SystemFileHeader, negated_lower_case_table_names) == 15650);
static_assert(offsetof(SystemFileHeader, reserved_15654) == 15654);
static_assert(offsetof(SystemFileHeader, cluster_token) == 15694);
static_assert(offsetof(SystemFileHeader, reserved_15702) == 15702);

static_assert(sizeof(SystemMapBlockHead) == kSystemMapHeadSize);
static_assert(offsetof(SystemMapBlockHead, magic) == 0);
static_assert(offsetof(SystemMapBlockHead, entry_count) == 4);
static_assert(offsetof(SystemMapBlockHead, last_change) == 8);
static_assert(offsetof(SystemMapBlockHead, reserved_16) == 16);
static_assert(offsetof(SystemMapBlockHead, next_map_block) == 24);

static_assert(sizeof(SystemMapEntry) == kSystemMapEntrySize);
static_assert(offsetof(SystemMapEntry, block_number) == 0);
static_assert(offsetof(SystemMapEntry, block_offset) == 4);
static_assert(offsetof(SystemMapEntry, next_entry) == 12);
static_assert(kSystemMaxMapEntries == 13105);
static_assert(kSystemMapHeadSize + kSystemMapEntrySize * kSystemMaxMapEntries <= kSystemMapBlockSize);

static_assert(sizeof(SystemBlockHead) == kBlockRecordsOffset);
static_assert(offsetof(SystemBlockHead, magic) == 0);
static_assert(offsetof(SystemBlockHead, block_number) == 4);
static_assert(offsetof(SystemBlockHead, last_change) == 8);
static_assert(offsetof(SystemBlockHead, reserved_16) == 16);
static_assert(offsetof(SystemBlockHead, block_size) == 24);
static_assert(offsetof(SystemBlockHead, first_record) == 28);
static_assert(offsetof(SystemBlockHead, reserved_32) == 32);
static_assert(offsetof(SystemBlockHead, file_number) == 33);
static_assert(offsetof(SystemBlockHead, dirty) == 34);
static_assert(offsetof(SystemBlockHead, full) == 35);
static_assert(offsetof(SystemBlockHead, object_id) == 36);
static_assert(offsetof(SystemBlockHead, next_record_number) == 40);
static_assert(offsetof(SystemBlockHead, fixed_end) == 44);
static_assert(offsetof(SystemBlockHead, variable_start) == 48);
static_assert(offsetof(SystemBlockHead, record_size) == 52);
static_assert(offsetof(SystemBlockHead, record_count) == 56);

static_assert(sizeof(VariableRecordSlot) == 24);
static_assert(offsetof(VariableRecordSlot, record_number) == 0);
static_assert(offsetof(VariableRecordSlot, zero_4) == 4);
static_assert(offsetof(VariableRecordSlot, first_piece) == 8);
static_assert(offsetof(VariableRecordSlot, data_length) == 12);
static_assert(offsetof(VariableRecordSlot, last_change) == 16);

static_assert(sizeof(RecordPieceHead) == 20);
static_assert(offsetof(RecordPieceHead, magic) == 0);
static_assert(offsetof(RecordPieceHead, record_number) == 4);
static_assert(offsetof(RecordPieceHead, allocated) == 8);
static_assert(offsetof(RecordPieceHead, data_length) == 12);
static_assert(offsetof(RecordPieceHead, next_piece) == 16);

// File offset of the OBJECTMAP entry of a kind.
constexpr int64_t ObjectMapEntryOffset(OBJECTID kind) {
  return kObjectMapOffset + static_cast<int64_t>(sizeof(ObjectMapEntry)) * kind;
}
// File offset of map entry k of the map block.
constexpr int64_t MapEntryOffset(int32_t k) {
  return kSystemMapBlockOffset + kSystemMapHeadSize + static_cast<int64_t>(kSystemMapEntrySize) * k;
}
// Bytes a piece of L data bytes takes: (L + 52) with the low five bits
// cleared, a multiple of 32 that holds the head and the data.
constexpr int32_t PieceAllocation(int32_t data_length) { return (data_length + 52) & ~31; }

// File offset of system parameter n (1 to 59): 966 + 4n.
constexpr int64_t SystemParameterOffset(int32_t n) {
  return static_cast<int64_t>(offsetof(SystemFileHeader, parameters)) + 4 * (n - 1);
}

static_assert(MapEntryOffset(0) == 0x4020);
static_assert(ObjectMapEntryOffset(99) + sizeof(ObjectMapEntry) == 6822);
static_assert(PieceAllocation(0) == 32 && PieceAllocation(12) == 64 && PieceAllocation(13) == 64);

}  // namespace trelun
