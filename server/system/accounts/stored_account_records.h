#pragma once
// The stored account records of the system file as the system manager
// reads them: the user record (kind 8) in its current 192-byte form and
// the grant record (kind 18). The user record's older 128-byte form is
// widened by the start-up load (WidenUserRecord).
#include <cstddef>
#include <cstdint>

namespace trelun {

#pragma pack(push, 1)

struct StoredUserRecord {
  uint32_t user_number;
  uint32_t password_changed;      // seconds since 2017-03-20 00:00:00 UTC
  int16_t lifetime_days;          // used by expiry policy 3
  uint8_t hash_length;            // 20 when the native hash is set
  uint8_t require_ssl;
  uint8_t enabled;                // 0: ACCOUNT LOCK
  uint8_t deleted;
  uint8_t password_form;          // 0 none, 1 native hash given, 2 text given
  uint8_t expire_policy;          // PasswordState
  char name[36];
  uint8_t scrambled[24];          // all zero: empty password
  uint32_t global_privileges;
  int32_t max_connections_per_hour;
  char host[64];
  uint8_t plugin;                 // 0 native, 1 caching_sha2
  uint8_t account_kind;           // 0 user, 1 role
  int16_t max_user_connections;
  uint8_t native_hash[20];
  uint8_t reserved_172[20];
};

struct StoredGrantRecord {
  uint32_t record_number;
  uint32_t account_id;
  uint32_t bits_or_role;          // privilege bits, or the role's account id
  uint8_t database_or_admin;      // database number, or the role's admin flag
  uint8_t column_flag;
  uint8_t deleted;
  uint8_t role;
  int32_t table_id;
};

#pragma pack(pop)

static_assert(sizeof(StoredUserRecord) == 192);
static_assert(offsetof(StoredUserRecord, password_changed) == 4);
static_assert(offsetof(StoredUserRecord, lifetime_days) == 8);
static_assert(offsetof(StoredUserRecord, hash_length) == 10);
static_assert(offsetof(StoredUserRecord, require_ssl) == 11);
static_assert(offsetof(StoredUserRecord, enabled) == 12);
static_assert(offsetof(StoredUserRecord, deleted) == 13);
static_assert(offsetof(StoredUserRecord, expire_policy) == 15);
static_assert(offsetof(StoredUserRecord, name) == 16);
static_assert(offsetof(StoredUserRecord, scrambled) == 52);
static_assert(offsetof(StoredUserRecord, global_privileges) == 76);
static_assert(offsetof(StoredUserRecord, max_connections_per_hour) == 80);
static_assert(offsetof(StoredUserRecord, host) == 84);
static_assert(offsetof(StoredUserRecord, plugin) == 148);
static_assert(offsetof(StoredUserRecord, account_kind) == 149);
static_assert(offsetof(StoredUserRecord, max_user_connections) == 150);
static_assert(offsetof(StoredUserRecord, native_hash) == 152);
static_assert(sizeof(StoredGrantRecord) == 20);
static_assert(offsetof(StoredGrantRecord, account_id) == 4);
static_assert(offsetof(StoredGrantRecord, bits_or_role) == 8);
static_assert(offsetof(StoredGrantRecord, database_or_admin) == 12);
static_assert(offsetof(StoredGrantRecord, column_flag) == 13);
static_assert(offsetof(StoredGrantRecord, deleted) == 14);
static_assert(offsetof(StoredGrantRecord, role) == 15);
static_assert(offsetof(StoredGrantRecord, table_id) == 16);

inline constexpr int32_t kUserRecordSize = sizeof(StoredUserRecord);
inline constexpr int32_t kGrantRecordSize = sizeof(StoredGrantRecord);

// How the older 128-byte user record's bytes move into the 192-byte one;
// the bytes no range reaches are zero.
struct WideningRange {
  int32_t from;
  int32_t to;
  int32_t length;
};
inline constexpr WideningRange kUserWidening[] = {
    {0, 0, 40}, {40, 52, 24}, {64, 76, 8}, {72, 84, 32}, {104, 148, 4}, {108, 152, 16}, {124, 168, 4},
};

// Writes the widened form of a 128-byte record into `wide` (192 bytes).
void WidenUserRecord(const uint8_t* old_record, uint8_t* wide);

}  // namespace trelun
