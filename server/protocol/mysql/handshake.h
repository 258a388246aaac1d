#pragma once
// The connection phase on the wire: the challenge, the protocol-10 greeting,
// the client's HandshakeResponse41, the switch to mysql_native_password and
// the password check itself.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/digest/native_password.h"
#include "core/digest/sha1_digest.h"
#include "server/protocol/mysql/client_credentials.h"
#include "server/protocol/mysql/wire_bytes.h"
#include "server/system/mysql_login_part.h"

namespace trelun::mysql {

// A fresh challenge: 20 random bytes mapped without bias onto the printable
// characters '!' to '~' (clients treat the challenge as a string, so it
// holds no NUL). False when the random source fails.
[[nodiscard]] bool MakeChallenge(char (&challenge)[kChallengeSize]);

struct GreetingFields {
  std::string_view version;  // at most 60 bytes are sent
  uint32_t connection_id = 0;
  const char* challenge = nullptr;  // kChallengeSize bytes
  uint32_t capabilities = 0;
  uint16_t status = 0;
};

// The greeting payload (HandshakeV10), into out (resized).
void BuildGreeting(const GreetingFields& fields, std::vector<uint8_t>* out);

// The client's answer, as views into its payload.
struct HandshakeResponse {
  uint32_t capabilities = 0;
  uint32_t max_packet = 0;
  uint8_t charset = 0;
  ClientCredentials credentials;
  bool has_method = false;
  std::string_view method;
  std::span<const uint8_t> attributes;
};

// The answer to the challenge as the capabilities frame it: a length-encoded
// length with CLIENT_PLUGIN_AUTH_LENENC_CLIENT_DATA, a one-byte length with
// CLIENT_SECURE_CONNECTION, else a NUL-terminated text. False when the
// bytes end first.
bool ReadAuthResponse(WireReader& reader, uint32_t capabilities, std::span<const uint8_t>* auth);

// Reads a HandshakeResponse41 sent to a server announcing
// server_capabilities. kClientProtocolNotSupported without CLIENT_PROTOCOL_41
// (or too short to say); otherwise kOk, with the parts that are missing or
// malformed left absent (the login then refuses).
[[nodiscard]] int32_t ParseHandshakeResponse(std::span<const uint8_t> payload, uint32_t server_capabilities,
                                             HandshakeResponse* response);

// True when the client's method needs the switch to mysql_native_password.
bool NeedsAuthSwitch(const HandshakeResponse& response);

// The AuthSwitchRequest payload: 0xFE, the method name, the challenge.
void BuildAuthSwitchRequest(const char* challenge, std::vector<uint8_t>* out);

}  // namespace trelun::mysql
