#pragma once
// The login of a MySQL client: finds the account for the user name and the
// client, checks the password, and binds the session to the account and its
// database.
//
// Only a client that knows the password learns anything of an account: the
// checks run in the order lock (the account is skipped), SSL requirement,
// host pattern, authentication method, password, and only then enabled
// (kUserDisabled), expiry (kUserPasswordExpired), database and limits.
// Every failure before the password is "Access denied". Failed passwords
// are counted per user name and address (FailedPasswordGate).
#include <cstdint>
#include <string_view>

#include "server/protocol/mysql/client_credentials.h"
#include "server/system/accounts/account_store.h"
#include "server/system/accounts/failed_password_gate.h"
#include "server/system/mysql_login_part.h"

namespace trelun::mysql {

struct LoginEnvironment {
  AccountStore* store = nullptr;
  FailedPasswordGate* gate = nullptr;
  uint32_t server_ipv4 = 0;          // this machine's IPv4 address for loopback clients, or 0
  std::string_view default_database;  // tried when the client names none ("DefaultDB")
  uint64_t now_ms = 0;               // monotonic, for the failed-password gate
  uint64_t now_file_time = 0;        // wall clock, for password expiry and connection limits
  int32_t connection_limit = 0;      // system parameter 1; 0 = none
  int32_t live_sessions = 0;         // sessions counting towards it, this one included
};

// 0 with the session bound (user, account host, database, logged_in), or
// the result code to answer with; part->access_denied_detail and
// part->error_argument hold the texts the error message takes. The caller
// has filled the part's client address, host name, challenge and
// capabilities. An admitted session must be given back with the store's
// ReleaseConnection(part->user_id) when it ends.
[[nodiscard]] int32_t Login(const ClientCredentials& request, const LoginEnvironment& environment,
                            MySqlLoginPart* part);

}  // namespace trelun::mysql
