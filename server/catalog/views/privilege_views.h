#pragma once
// The privilege views: V$USER (one row per account), V$DBPRIV (grants on
// a whole database), V$TABLESPRIV (grants on a table), V$PROCSPRIV (grants
// on a stored routine), V$COLUMNSPRIV (grants on a column), in the shape
// of MySQL's privilege tables. A grant whose table or routine is no longer
// in the catalogue shows nowhere.
//
// Rows of other accounts show only to a session holding PROCESS or an
// administration right (SUPER, CREATE USER) on the whole server; V$USER,
// which shows password hashes (the double SHA-1 form only), needs CREATE
// USER or SUPER and is refused (kAccessDenied) without. Scans without a
// session, or of a session without a login, are the server's own.
#include <cstdint>

#include "server/catalog/views/system_view_frame.h"

namespace trelun {

inline constexpr int32_t kUserViewId = 8;
inline constexpr int32_t kDatabasePrivilegeViewId = -59;
inline constexpr int32_t kTablePrivilegeViewId = -60;
inline constexpr int32_t kRoutinePrivilegeViewId = -61;
inline constexpr int32_t kColumnPrivilegeViewId = -62;

// SHOW GRANTS: the GRANT statements of the account it names, or of the
// session's own; another account's need the rights that show accounts.
[[nodiscard]] int32_t FillGrantsView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);
// SHOW CREATE USER, a row of V$CREATESQL: the statement that makes the
// account it names (or the session's own) again, its password as the
// stored hash; another account's needs the rights that show password
// hashes. An account that is not there is refused as MySQL refuses it.
[[nodiscard]] int32_t FillCreateUserRow(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);
[[nodiscard]] int32_t FillUserView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);
[[nodiscard]] int32_t FillDatabasePrivilegeView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);
[[nodiscard]] int32_t FillTablePrivilegeView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);
[[nodiscard]] int32_t FillRoutinePrivilegeView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);
[[nodiscard]] int32_t FillColumnPrivilegeView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);

}  // namespace trelun
