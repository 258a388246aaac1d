#pragma once
// The login of a MySQL client: finds the account for the user name and the
// client, checks the password, and binds the session to the account and its
// database.
//
// Of the accounts of the user's name, the one whose host pattern matches the
// client most specifically decides (host_specificity.h); no other is tried.
// Only a client that knows its password learns anything of it: its checks
// run in the order failed-password gate, lock, SSL requirement,
// authentication method, password, and only then enabled (kUserDisabled),
// expiry (kUserPasswordExpired), database and limits. Every failure before
// the password is "Access denied", the same answer as for a name no
// account has. Failed passwords are counted per account and client address
// (FailedPasswordGate).
#include <cstdint>
#include <string_view>

#include "server/protocol/mysql/client_credentials.h"
#include "server/system/accounts/account_store.h"
#include "server/system/accounts/failed_password_gate.h"
#include "server/system/mysql_login_part.h"
#include "server/system/sessions/login_slots.h"

namespace trelun::mysql {

struct LoginEnvironment {
  AccountStore* store = nullptr;
  FailedPasswordGate* gate = nullptr;
  uint32_t server_ipv4 = 0;          // this machine's IPv4 address for loopback clients, or 0
  std::string_view default_database;  // tried when the client names none ("DefaultDB")
  uint64_t now_ms = 0;               // monotonic, for the failed-password gate
  uint64_t now_file_time = 0;        // wall clock, for password expiry and connection limits
  int32_t connection_limit = 0;      // system parameter 1; 0 = none
  // The logged-in sessions' slots under the limit; null: not counted.
  LoginSlots* slots = nullptr;
  bool holds_slot = false;           // the session holds one already (a change of user)
};

// 0 with the session bound (user, account host, database, logged_in), or
// the result code to answer with; part->access_denied_detail and
// part->error_argument hold the texts the error message takes. The caller
// has filled the part's client address, host name, challenge and
// capabilities. An admitted session must be given back with the store's
// ReleaseConnection(part->user_id) when it ends, and the slot it took (one
// unless holds_slot) with the slots' Give.
[[nodiscard]] int32_t Login(const ClientCredentials& request, const LoginEnvironment& environment,
                            MySqlLoginPart* part);

}  // namespace trelun::mysql
