#pragma once
// The connection attributes of a handshake response (or COM_CHANGE_USER):
// a length-encoded total, then key/value pairs of one-byte lengths. The
// block is read only within its own length and the bytes that arrived; a
// pair that runs past either ends the reading.
#include <cstdint>
#include <span>

namespace trelun {
struct MySqlLoginPart;
}

namespace trelun::mysql {

// Stores "_pid", "_thread", "_platform", "_client_version", "_os" and
// "_client_name" (keys in any case) in the session; a client name of
// MySQL Connector/NET sets its flag.
void ParseConnectAttributes(std::span<const uint8_t> block, MySqlLoginPart* part);

}  // namespace trelun::mysql
