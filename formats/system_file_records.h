#pragma once
// The fixed records of the system file whose layouts belong to the format
// itself: data files, databases (current and old width), and the user and
// privilege records as far as the creator writes them. Texts are
// zero-padded to their field; a text that fills its field has no NUL, so
// readers bound every text by its field width (ReadTextField).
#include <cstddef>
#include <cstdint>

namespace trelun {

#pragma pack(push, 1)

// OBJECTID 1: one per data file of the instance, the system file included.
struct QuoltFileRecord {
  int32_t record_number;
  uint8_t file_number;               // 1 the system file, 2..255 the others
  uint8_t file_type;                 // 1 system, 2 memory, 3 B-tree index, 4 hash index, 10 cached table, 11 cached index
  uint8_t file_command;              // shared: command for the persistence service, then its outcome
  uint8_t deleted;
  char path[256];                    // UTF-8 POSIX path
  char tablespace[64];
  int64_t file_size;
  int64_t loaded_bytes;              // written by the persistence service while loading
  int32_t max_objects;
};

// OBJECTID 11: addressed by slot, as it carries no record number.
struct DatabaseRecord {
  char name[64];
  uint8_t number;
  uint8_t deleted;
  uint8_t charset;
  uint8_t collation;
  uint8_t reserved_68[16];
};

// The database record of older files, widened by the start-up load.
struct OldDatabaseRecord {
  char name[32];
  uint8_t number;
  uint8_t deleted;
  uint8_t charset;
  uint8_t collation;
  uint8_t reserved_36[16];
};

// OBJECTID 8 (older files: 128 bytes). Fields beyond these are the system
// manager's.
struct SystemUserRecord {
  int32_t user_number;
  int32_t created_seconds;           // seconds since 2017-03-20 00:00:00 UTC
  uint16_t reserved_8;
  uint8_t reserved_10;
  uint8_t reserved_11;
  uint8_t enabled;
  uint8_t deleted;
  uint8_t reserved_14;
  uint8_t reserved_15;
  char name[32];
  int32_t reserved_48;
  uint8_t password[24];
  uint32_t global_privileges;
  int32_t reserved_80;
  char host[64];
  uint8_t reserved_148;
  uint8_t reserved_149;
  uint16_t reserved_150;
  int64_t reserved_152;
  int64_t reserved_160;
  int32_t reserved_168;
  uint8_t reserved_172[20];
};

// OBJECTID 9: the privilege list; no record number.
struct SystemPrivilegeRecord {
  uint8_t number;
  uint8_t deleted;
  uint8_t reserved_2[2];
  char name[32];
  char description[128];             // UTF-8, no terminator when full
};

#pragma pack(pop)

static_assert(sizeof(QuoltFileRecord) == 348);
static_assert(offsetof(QuoltFileRecord, record_number) == 0);
static_assert(offsetof(QuoltFileRecord, file_number) == 4);
static_assert(offsetof(QuoltFileRecord, file_type) == 5);
static_assert(offsetof(QuoltFileRecord, file_command) == 6);
static_assert(offsetof(QuoltFileRecord, deleted) == 7);
static_assert(offsetof(QuoltFileRecord, path) == 8);
static_assert(offsetof(QuoltFileRecord, tablespace) == 264);
static_assert(offsetof(QuoltFileRecord, file_size) == 328);
static_assert(offsetof(QuoltFileRecord, loaded_bytes) == 336);
static_assert(offsetof(QuoltFileRecord, max_objects) == 344);

static_assert(sizeof(DatabaseRecord) == 84);
static_assert(offsetof(DatabaseRecord, name) == 0);
static_assert(offsetof(DatabaseRecord, number) == 64);
static_assert(offsetof(DatabaseRecord, deleted) == 65);
static_assert(offsetof(DatabaseRecord, charset) == 66);
static_assert(offsetof(DatabaseRecord, collation) == 67);
static_assert(offsetof(DatabaseRecord, reserved_68) == 68);

static_assert(sizeof(OldDatabaseRecord) == 52);
static_assert(offsetof(OldDatabaseRecord, name) == 0);
static_assert(offsetof(OldDatabaseRecord, number) == 32);
static_assert(offsetof(OldDatabaseRecord, deleted) == 33);
static_assert(offsetof(OldDatabaseRecord, charset) == 34);
static_assert(offsetof(OldDatabaseRecord, collation) == 35);
static_assert(offsetof(OldDatabaseRecord, reserved_36) == 36);

static_assert(sizeof(SystemUserRecord) == 192);
static_assert(offsetof(SystemUserRecord, user_number) == 0);
static_assert(offsetof(SystemUserRecord, created_seconds) == 4);
static_assert(offsetof(SystemUserRecord, reserved_8) == 8);
static_assert(offsetof(SystemUserRecord, reserved_10) == 10);
static_assert(offsetof(SystemUserRecord, reserved_11) == 11);
static_assert(offsetof(SystemUserRecord, enabled) == 12);
static_assert(offsetof(SystemUserRecord, deleted) == 13);
static_assert(offsetof(SystemUserRecord, reserved_14) == 14);
static_assert(offsetof(SystemUserRecord, reserved_15) == 15);
static_assert(offsetof(SystemUserRecord, name) == 16);
static_assert(offsetof(SystemUserRecord, reserved_48) == 48);
static_assert(offsetof(SystemUserRecord, password) == 52);
static_assert(offsetof(SystemUserRecord, global_privileges) == 76);
static_assert(offsetof(SystemUserRecord, reserved_80) == 80);
static_assert(offsetof(SystemUserRecord, host) == 84);
static_assert(offsetof(SystemUserRecord, reserved_148) == 148);
static_assert(offsetof(SystemUserRecord, reserved_149) == 149);
static_assert(offsetof(SystemUserRecord, reserved_150) == 150);
static_assert(offsetof(SystemUserRecord, reserved_152) == 152);
static_assert(offsetof(SystemUserRecord, reserved_160) == 160);
static_assert(offsetof(SystemUserRecord, reserved_168) == 168);
static_assert(offsetof(SystemUserRecord, reserved_172) == 172);

static_assert(sizeof(SystemPrivilegeRecord) == 164);
static_assert(offsetof(SystemPrivilegeRecord, number) == 0);
static_assert(offsetof(SystemPrivilegeRecord, deleted) == 1);
static_assert(offsetof(SystemPrivilegeRecord, reserved_2) == 2);
static_assert(offsetof(SystemPrivilegeRecord, name) == 4);
static_assert(offsetof(SystemPrivilegeRecord, description) == 36);

}  // namespace trelun
