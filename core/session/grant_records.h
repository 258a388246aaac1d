#pragma once
// The records GRANT and REVOKE leave in the statement document (the detail
// of their ALTER head): the object and the privileges named, which the
// binder completes with the object's database and id, the privilege mask
// and each column's or role's number. The first 20 bytes are those the
// account operations read (GrantSpec), the privilege entries begin as
// their column-list entries. Part of the document's wire format: packed,
// every offset fixed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/text/text_field.h"

namespace trelun {

#pragma pack(push, 1)

struct GrantRecord {
  uint32_t grantees;         // GrantUserSpec chain
  uint32_t first_privilege;  // PrivilegeEntry chain
  uint32_t mask;             // the binder's: privilege bits granted or revoked
  uint8_t grant_option;      // WITH GRANT OPTION (REVOKE: GRANT OPTION named)
  uint8_t all;               // ALL [PRIVILEGES]
  uint8_t object_kind;       // GrantObjectKind; the binder makes a column grant 5
  uint8_t database;          // the binder's
  int32_t object_id;         // the binder's: table or routine id, 0 for wider levels
  char first_name[32];       // database, or "*", of up to 31 bytes; empty for a longer one
  char second_name[64];      // table or routine, "*" or empty for a whole database
  // A database name of 32 to 64 bytes (no NUL at 64). It follows the
  // fields documents written before such names had, which stay where
  // they were.
  char long_first_name[64];
};
static_assert(sizeof(GrantRecord) == 180);
static_assert(offsetof(GrantRecord, first_privilege) == 4);
static_assert(offsetof(GrantRecord, mask) == 8);
static_assert(offsetof(GrantRecord, grant_option) == 12);
static_assert(offsetof(GrantRecord, all) == 13);
static_assert(offsetof(GrantRecord, object_kind) == 14);
static_assert(offsetof(GrantRecord, database) == 15);
static_assert(offsetof(GrantRecord, object_id) == 16);
static_assert(offsetof(GrantRecord, first_name) == 20);
static_assert(offsetof(GrantRecord, second_name) == 52);
static_assert(offsetof(GrantRecord, long_first_name) == 116);

// The database (or "*") a grant names, from whichever field holds it.
inline std::string_view GrantFirstName(const GrantRecord& grant) {
  return grant.first_name[0] != '\0' ? ReadTextField(grant.first_name) : ReadTextField(grant.long_first_name);
}
// Puts a name of up to 64 bytes in its field; false for a longer one.
[[nodiscard]] inline bool SetGrantFirstName(GrantRecord& grant, std::string_view name) {
  if (name.size() < sizeof grant.first_name) {
    (void)FillTextField(grant.long_first_name, {});
    return FillTextField(grant.first_name, name);
  }
  (void)FillTextField(grant.first_name, {});
  return FillTextField(grant.long_first_name, name);
}

// One privilege (or, granting roles, one role) as written.
struct PrivilegeEntry {
  uint32_t next;
  uint32_t columns;  // PrivilegeColumnEntry chain; granting roles: the binder writes the role's id
  uint32_t name;     // the word as written, NUL-terminated
};
static_assert(sizeof(PrivilegeEntry) == 12);
static_assert(offsetof(PrivilegeEntry, columns) == 4);
static_assert(offsetof(PrivilegeEntry, name) == 8);

// One column of a column grant; the binder fills all but the name.
struct PrivilegeColumnEntry {
  uint32_t next;
  uint32_t bit;        // the privilege's bit
  int32_t object_id;   // the table's
  uint8_t column;      // 1-based
  uint8_t database;
  char name[32];       // as written; no NUL when it fills the field
};
static_assert(sizeof(PrivilegeColumnEntry) == 46);
static_assert(offsetof(PrivilegeColumnEntry, bit) == 4);
static_assert(offsetof(PrivilegeColumnEntry, object_id) == 8);
static_assert(offsetof(PrivilegeColumnEntry, column) == 12);
static_assert(offsetof(PrivilegeColumnEntry, database) == 13);
static_assert(offsetof(PrivilegeColumnEntry, name) == 14);

// ALTER head actions (byte 1) of GRANT and REVOKE.
inline constexpr uint8_t kUserActionGrant = 8;
inline constexpr uint8_t kUserActionRevoke = 9;

#pragma pack(pop)

}  // namespace trelun
