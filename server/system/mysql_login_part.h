#pragma once
// The part of a session record that the MySQL connection phase fills: who
// the client is, what it negotiated and which account it logged in as. A
// plain record of fixed size, so that the session record can embed it
// without reaching up into the protocol layer.
#include <cstddef>
#include <cstdint>

#include "server/system/accounts/client_address.h"

namespace trelun {

inline constexpr size_t kChallengeSize = 20;
inline constexpr size_t kLoginUserNameBytes = 36;     // an account name and its NUL
inline constexpr size_t kLoginHostBytes = 64;         // a host name or pattern and its NUL
inline constexpr size_t kLoginDatabaseBytes = 65;     // a database name and its NUL
inline constexpr size_t kAccessDeniedDetailBytes = 160;
inline constexpr size_t kAttributeTextBytes = 24;    // a connection attribute's text and its NUL

struct MySqlLoginPart {
  uint32_t connection_id = 0;
  // The nonce of the greeting: printable bytes, no NUL.
  char challenge[kChallengeSize] = {};

  // Negotiated in the handshake response: the client's capabilities ANDed
  // with the server's, its largest packet and its character set.
  uint32_t capabilities = 0;
  uint32_t client_max_packet = 0;
  uint8_t charset = 33;
  // From the collation of the handshake response: the character set of the
  // connection and of results (the client's is `charset`), and the
  // connection collation.
  uint8_t connection_charset = 33;
  uint8_t result_charset = 33;
  uint8_t connection_collation = 33;
  // 0 = several statements per query allowed (the option byte that
  // COM_SET_OPTION also sets), 1 = not.
  uint8_t multi_statement_option = 1;
  uint8_t autocommit = 1;
  // Set when the login succeeded; until then the session is not bound.
  uint8_t logged_in = 0;

  // The peer.
  ClientAddress client;
  uint16_t client_port = 0;
  char host_name[kLoginHostBytes] = {};  // "localhost" for a local peer, else a name or ""

  // The account the login matched.
  uint32_t user_id = 0;
  char user_name[kLoginUserNameBytes] = {};
  char account_host[kLoginHostBytes] = {};

  // The current database and its number; empty and 0 when none is selected.
  char database[kLoginDatabaseBytes] = {};
  uint8_t database_number = 0;
  // 1 once the client chose the database (at login, by USE); 0 while the
  // login's default stands in, which DATABASE() does not name.
  uint8_t database_chosen = 0;

  // A session a cluster peer forwards (internal commands are served only
  // on those).
  uint8_t forwarded = 0;
  // The connection attributes of the handshake response.
  int32_t client_pid = 0;
  int32_t client_thread = 0;
  char client_platform[kAttributeTextBytes] = {};
  char client_version[kAttributeTextBytes] = {};
  char client_os[kAttributeTextBytes] = {};
  char client_name[kAttributeTextBytes] = {};
  // The client named itself MySQL Connector/NET (its column definitions
  // carry the result character set).
  uint8_t connector_net = 0;

  // Per-statement state the replies carry.
  uint64_t last_insert_id = 0;
  uint64_t forced_insert_id = 0;  // 0: none; set by the internal command for the next row
  uint16_t warning_count = 0;
  int32_t last_error = 0;
  uint8_t more_results = 0;
  int32_t requested_statement_id = 0;  // the next prepared statement's id; 0: none

  // Counters of the connection.
  uint64_t bytes_received = 0;
  uint64_t bytes_sent = 0;
  uint64_t query_count = 0;
  uint64_t slow_statement_count = 0;

  // The text behind "Access denied for user %s": who tried, from where, and
  // whether a password was given; never the password.
  char access_denied_detail[kAccessDeniedDetailBytes] = {};
  // The argument of an error text such as "Unknown database '%s'".
  char error_argument[kLoginDatabaseBytes] = {};
};

}  // namespace trelun
