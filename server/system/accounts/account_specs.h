#pragma once
// The input records of the account and grant statements, as the parser and
// the binder write them into the statement's arena. Records name each other
// by 32-bit arena handles (0 = none); the account operations resolve them
// through the arena (account_arena.h). Passwords arrive whole through a
// handle; the 24-byte text fields are never read by the operations.
#include <cstddef>
#include <cstdint>

namespace trelun {

#pragma pack(push, 1)

// One account of CREATE USER, CREATE ROLE or ALTER USER (a chain of them).
struct AccountSpec {
  char name[36];
  char password_prefix[24];       // the text's first 24 bytes (not read here)
  uint32_t next;                  // handle of the next AccountSpec
  int16_t lifetime_days;          // PASSWORD EXPIRE INTERVAL n DAY
  uint8_t password_form;          // 0 none, 1 native hash (AS '*...'), 2 text (BY)
  uint8_t zero_67;
  uint32_t global_privileges;     // stored as given (the parsers leave 0)
  uint8_t hash_length;            // 20 with form 1
  uint8_t account_option;         // AccountOption
  uint8_t if_exists;              // IF NOT EXISTS (CREATE) or IF EXISTS (ALTER)
  uint8_t require_ssl;            // 0 NONE, 1 SSL or X509, 255 unchanged
  char host[64];                  // empty: the statement named none ('%')
  uint32_t password_text;         // handle of the whole text, NUL-terminated; 0 none
  uint8_t native_hash[20];
  uint8_t plugin;                 // 0 mysql_native_password, 1 caching_sha2_password
  uint8_t account_kind;           // 0 user, 1 role
  int32_t max_user_connections;   // -1 unchanged
  int32_t max_connections_per_hour;  // -1 unchanged
  int32_t max_updates_per_hour;   // read by nobody here
  int32_t max_queries_per_hour;   // read by nobody here
  uint16_t block_number;          // written by PreAddUser
  uint16_t user_number;           // written by PreAddUser
  uint8_t zero_186[24];
};

// One account named in GRANT (a chain of them).
struct GrantUserSpec {
  char name[36];
  char host[64];                  // empty: '%'
  char password_prefix[24];       // not read here
  uint32_t password_text;         // handle of the whole text; 0: none given
  uint8_t native_hash[20];
  uint8_t hash_length;            // 20 when a hash was given
  uint8_t plugin;
  uint32_t next;                  // handle of the next GrantUserSpec
};

// GRANT and REVOKE alike.
struct GrantSpec {
  uint32_t accounts;              // handle of the first GrantUserSpec
  uint32_t objects;               // column list or role list (kinds 5 and 6)
  uint32_t bits;
  uint8_t grant_option;           // WITH GRANT OPTION, or WITH ADMIN OPTION for roles
  uint8_t zero_13;
  uint8_t object_kind;            // GrantObjectKind
  uint8_t database;
  uint32_t object_id;
};

// A column list entry: one chain of ColumnGrantSpec per privilege.
struct ColumnListEntry {
  uint32_t next;
  uint32_t columns;               // handle of the first ColumnGrantSpec
};

struct ColumnGrantSpec {
  uint32_t next;
  uint32_t bit;                   // one privilege bit
  uint32_t table_id;
  uint8_t column;                 // 1-based column number
  uint8_t database;
  uint8_t zero_14[2];
};

// A role list entry.
struct RoleListEntry {
  uint32_t next;
  uint32_t role_id;               // the role's account id
};

#pragma pack(pop)

static_assert(sizeof(AccountSpec) == 210);
static_assert(offsetof(AccountSpec, next) == 60);
static_assert(offsetof(AccountSpec, lifetime_days) == 64);
static_assert(offsetof(AccountSpec, password_form) == 66);
static_assert(offsetof(AccountSpec, global_privileges) == 68);
static_assert(offsetof(AccountSpec, hash_length) == 72);
static_assert(offsetof(AccountSpec, account_option) == 73);
static_assert(offsetof(AccountSpec, if_exists) == 74);
static_assert(offsetof(AccountSpec, require_ssl) == 75);
static_assert(offsetof(AccountSpec, host) == 76);
static_assert(offsetof(AccountSpec, password_text) == 140);
static_assert(offsetof(AccountSpec, native_hash) == 144);
static_assert(offsetof(AccountSpec, plugin) == 164);
static_assert(offsetof(AccountSpec, account_kind) == 165);
static_assert(offsetof(AccountSpec, max_user_connections) == 166);
static_assert(offsetof(AccountSpec, max_connections_per_hour) == 170);
static_assert(offsetof(AccountSpec, max_updates_per_hour) == 174);
static_assert(offsetof(AccountSpec, max_queries_per_hour) == 178);
static_assert(offsetof(AccountSpec, block_number) == 182);
static_assert(offsetof(AccountSpec, user_number) == 184);
static_assert(sizeof(GrantUserSpec) == 154);
static_assert(offsetof(GrantUserSpec, host) == 36);
static_assert(offsetof(GrantUserSpec, password_prefix) == 100);
static_assert(offsetof(GrantUserSpec, password_text) == 124);
static_assert(offsetof(GrantUserSpec, native_hash) == 128);
static_assert(offsetof(GrantUserSpec, hash_length) == 148);
static_assert(offsetof(GrantUserSpec, plugin) == 149);
static_assert(offsetof(GrantUserSpec, next) == 150);
static_assert(sizeof(GrantSpec) == 20);
static_assert(offsetof(GrantSpec, bits) == 8);
static_assert(offsetof(GrantSpec, grant_option) == 12);
static_assert(offsetof(GrantSpec, object_kind) == 14);
static_assert(offsetof(GrantSpec, database) == 15);
static_assert(offsetof(GrantSpec, object_id) == 16);
static_assert(sizeof(ColumnListEntry) == 8);
static_assert(sizeof(ColumnGrantSpec) == 16);
static_assert(offsetof(ColumnGrantSpec, column) == 12);
static_assert(offsetof(ColumnGrantSpec, database) == 13);
static_assert(sizeof(RoleListEntry) == 8);

// AccountSpec::account_option.
enum class AccountOption : uint8_t {
  kNone = 0,
  kPasswordExpire = 1,
  kExpireNever = 2,
  kExpireDefault = 3,
  kExpireInterval = 4,
  kAccountLock = 10,
  kAccountUnlock = 11,
};

// GrantSpec::object_kind.
enum class GrantObjectKind : uint8_t {
  kGlobal = 1,
  kTable = 2,
  kProcedure = 3,
  kFunction = 4,
  kColumns = 5,
  kRoles = 6,
  kDatabase = 255,
};

inline constexpr uint8_t kRequireUnchanged = 255;
inline constexpr int32_t kLimitUnchanged = -1;
inline constexpr uint8_t kAccountKindUser = 0;
inline constexpr uint8_t kAccountKindRole = 1;
inline constexpr uint8_t kPasswordFormNone = 0;
inline constexpr uint8_t kPasswordFormHash = 1;
inline constexpr uint8_t kPasswordFormText = 2;

// ALTER USER and SET PASSWORD leave what they do not name as it is.
inline void MarkOptionsUnchanged(AccountSpec& spec) {
  spec.require_ssl = kRequireUnchanged;
  spec.max_user_connections = kLimitUnchanged;
  spec.max_connections_per_hour = kLimitUnchanged;
  spec.max_updates_per_hour = kLimitUnchanged;
  spec.max_queries_per_hour = kLimitUnchanged;
}

}  // namespace trelun
