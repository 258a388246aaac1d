// COM_CHANGE_USER's body and the connection attributes it may carry.
// Input: the connection's capability flags (4 bytes, little-endian), then
// the body after the command byte.
//
// Invariants:
//  - every part read lies inside the body, in order;
//  - accepted means the user, the answer and the schema are all there;
//  - the attributes leave the session's texts terminated.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "server/protocol/mysql/change_user_request.h"
#include "server/protocol/mysql/connect_attributes.h"
#include "server/protocol/mysql/wire_bytes.h"
#include "server/system/mysql_login_part.h"
#include "support/fuzz_check.h"

namespace {

bool Inside(const void* part, size_t length, std::span<const uint8_t> body) {
  const auto* p = static_cast<const uint8_t*>(part);
  return length == 0 || (p >= body.data() && p + length <= body.data() + body.size());
}

template <size_t N>
bool Terminated(const char (&text)[N]) {
  return std::memchr(text, 0, N) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  using namespace trelun::mysql;
  if (size < 4) return 0;
  const uint32_t capabilities = Load32(data);
  const std::span<const uint8_t> body(data + 4, size - 4);
  ChangeUserRequest request;
  const bool accepted = ParseChangeUser(body, capabilities, &request);
  const ClientCredentials& c = request.credentials;
  FUZZ_CHECK(accepted == (c.has_user && c.has_auth && c.has_database));
  FUZZ_CHECK(Inside(c.user.data(), c.user.size(), body));
  FUZZ_CHECK(Inside(c.auth.data(), c.auth.size(), body));
  FUZZ_CHECK(Inside(c.database.data(), c.database.size(), body));
  FUZZ_CHECK(Inside(request.method.data(), request.method.size(), body));
  FUZZ_CHECK(Inside(request.attributes.data(), request.attributes.size(), body));

  // The attributes parser on the whole input as well as on what was found.
  MySqlLoginPart part;
  ParseConnectAttributes(request.attributes, &part);
  ParseConnectAttributes(body, &part);
  FUZZ_CHECK(Terminated(part.client_platform) && Terminated(part.client_version) && Terminated(part.client_os) &&
             Terminated(part.client_name));
  FUZZ_CHECK(part.connector_net <= 1);
  return 0;
}
