#pragma once
// Who a client says it is: the user name, the answer to the challenge and
// the database it asks for, each with whether it was sent at all. Views into
// the bytes they were read from.
#include <cstdint>
#include <span>
#include <string_view>

namespace trelun::mysql {

struct ClientCredentials {
  bool has_user = false;
  std::string_view user;
  bool has_auth = false;
  std::span<const uint8_t> auth;
  bool has_database = false;
  std::string_view database;
};

}  // namespace trelun::mysql
