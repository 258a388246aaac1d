#pragma once
// The body of COM_CHANGE_USER (the bytes after the command byte), read by
// the connection's capabilities: the user, the answer to the connection's
// challenge (a one-byte length with CLIENT_SECURE_CONNECTION, else up to a
// NUL), the schema, then when they are there the character set, the
// method and the connection attributes.
#include <cstdint>
#include <span>
#include <string_view>

#include "server/protocol/mysql/client_credentials.h"

namespace trelun::mysql {

struct ChangeUserRequest {
  ClientCredentials credentials;
  bool has_charset = false;
  uint16_t charset = 0;
  std::string_view method;  // empty: the connection's method
  std::span<const uint8_t> attributes;
};

// True when the user, the answer and the schema are all there; views into
// body.
[[nodiscard]] bool ParseChangeUser(std::span<const uint8_t> body, uint32_t capabilities, ChangeUserRequest* request);

}  // namespace trelun::mysql
