// The client's HandshakeResponse41 and the login it leads to. Input: the
// server's capability flags (4 bytes, little-endian), then the payload.
//
// Invariants:
//  - without CLIENT_PROTOCOL_41 (or too short to carry it) the answer is
//    "protocol not supported";
//  - every part read lies inside the payload, and the parts follow each
//    other in order;
//  - the login with what was read answers a known code, binds the session
//    only when it succeeds, and its texts stay terminated.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "core/common/result_codes.h"
#include "server/protocol/mysql/handshake.h"
#include "server/protocol/mysql/login.h"
#include "server/protocol/mysql/protocol_constants.h"
#include "server/protocol/mysql/wire_bytes.h"
#include "server/system/accounts/memory_account_store.h"
#include "support/fuzz_check.h"

namespace trelun::mysql {
namespace {

bool Inside(const void* part, size_t length, std::span<const uint8_t> payload) {
  const auto* p = static_cast<const uint8_t*>(part);
  return length == 0 || (p >= payload.data() && p + length <= payload.data() + payload.size());
}

MemoryAccountStore& Store() {
  static MemoryAccountStore* store = [] {
    auto* s = new MemoryAccountStore;
    MemoryAccountStore::AccountSpec root;
    root.name = "root";
    root.password = "pw";
    (void)s->AddAccount(root);
    MemoryAccountStore::AccountSpec open;
    open.name = "guest";
    open.host = "127.0.0.%";
    (void)s->AddAccount(open);
    s->AddDatabase("db");
    return s;
  }();
  return *store;
}

}  // namespace
}  // namespace trelun::mysql

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  using namespace trelun::mysql;
  if (size < 4) return 0;
  const uint32_t server = Load32(data);
  const std::span<const uint8_t> payload(data + 4, size - 4);
  HandshakeResponse response;
  const int32_t result = ParseHandshakeResponse(payload, server, &response);
  const bool protocol41 = payload.size() >= 4 && (Load32(payload.data()) & kClientProtocol41) != 0;
  FUZZ_CHECK((result == kClientProtocolNotSupported) == !protocol41);
  if (result != kOk) return 0;
  const ClientCredentials& credentials = response.credentials;
  FUZZ_CHECK(Inside(credentials.user.data(), credentials.user.size(), payload));
  FUZZ_CHECK(Inside(credentials.auth.data(), credentials.auth.size(), payload));
  FUZZ_CHECK(Inside(credentials.database.data(), credentials.database.size(), payload));
  FUZZ_CHECK(Inside(response.method.data(), response.method.size(), payload));
  FUZZ_CHECK(Inside(response.attributes.data(), response.attributes.size(), payload));
  FUZZ_CHECK(!credentials.has_auth || credentials.has_user);
  FUZZ_CHECK(!credentials.has_database || credentials.has_auth);

  MySqlLoginPart part;
  std::memcpy(part.challenge, "abcdefghijklmnopqrst", kChallengeSize);
  FUZZ_CHECK(ClientAddressFromText("127.0.0.1", &part.client));
  part.capabilities = response.capabilities & server;
  LoginEnvironment environment;
  environment.store = &Store();
  environment.default_database = "db";
  const int32_t login = Login(credentials, environment, &part);
  FUZZ_CHECK(login == kOk || login == kAccessDeniedForUser || login == kAccessDeniedForUserHost ||
             login == kUnknownDatabaseOnUse);
  FUZZ_CHECK((part.logged_in != 0) == (login == kOk));
  FUZZ_CHECK(std::memchr(part.access_denied_detail, 0, sizeof part.access_denied_detail) != nullptr);
  FUZZ_CHECK(std::memchr(part.error_argument, 0, sizeof part.error_argument) != nullptr);
  if (login == kOk) Store().ReleaseConnection(part.user_id);
  return 0;
}
