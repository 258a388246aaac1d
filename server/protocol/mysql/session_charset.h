#pragma once
// The character sets of a session from the collation number a client sends
// in its handshake response.
#include <cstdint>

namespace trelun {
struct MySqlLoginPart;
}

namespace trelun::mysql {

struct SessionCharsets {
  uint8_t charset;     // client, connection and results
  uint8_t collation;   // the connection collation
};

// The sets of a collation number; false for one this server does not map
// (the session keeps what it has).
bool CharsetsOfCollation(uint8_t collation, SessionCharsets* out);

// Applies the sets of a collation number to the session (a number not
// mapped changes nothing).
void ApplyClientCollation(uint8_t collation, MySqlLoginPart* part);

}  // namespace trelun::mysql
