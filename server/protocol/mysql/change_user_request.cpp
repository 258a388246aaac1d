/*
 * Reads the fields of a user change in wire order from one reader, where each required field is
 * tried only if the one before it was read, so has_database alone tells whether all three are
 * there.
 */
#include "server/protocol/mysql/change_user_request.h"

#include "server/protocol/mysql/handshake.h"
#include "server/protocol/mysql/protocol_constants.h"
#include "server/protocol/mysql/wire_bytes.h"

namespace trelun::mysql {

bool ParseChangeUser(std::span<const uint8_t> body, uint32_t capabilities, ChangeUserRequest* request) {
  *request = ChangeUserRequest{};
  ClientCredentials& credentials = request->credentials;
  WireReader reader(body);
  // This command never frames the answer with a length-encoded length.
  credentials.has_user = reader.ReadNulTerminated(&credentials.user);
  credentials.has_auth =
      credentials.has_user && ReadAuthResponse(reader, capabilities & ~kClientPluginAuthLenencData, &credentials.auth);
  credentials.has_database = credentials.has_auth && reader.ReadNulTerminated(&credentials.database);
  if (!credentials.has_database) return false;
  // A single leftover byte is not taken as a character set; it stays in the reader for the method.
  if (reader.left() >= 2) {
    std::span<const uint8_t> charset;
    (void)reader.ReadBytes(2, &charset);  // cannot fail: two bytes are left
    request->has_charset = true;
    request->charset = static_cast<uint16_t>(Load16(charset.data()));
  }
  // A method without its NUL is dropped and the request still succeeds, but with empty attributes.
  if ((capabilities & kClientPluginAuth) != 0 && reader.left() > 0 && !reader.ReadNulTerminated(&request->method)) {
    request->method = {};
    return true;
  }
  if ((capabilities & kClientConnectAttrs) != 0) request->attributes = reader.rest();
  return true;
}

}  // namespace trelun::mysql
