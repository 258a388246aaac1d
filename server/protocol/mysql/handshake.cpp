#include "server/protocol/mysql/handshake.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "platform/guid.h"
#include "server/protocol/mysql/protocol_constants.h"
#include "server/protocol/mysql/wire_bytes.h"

namespace trelun::mysql {

static_assert(kChallengeSize == kNativeChallengeBytes, "one challenge size for both logins");
namespace {

constexpr uint8_t kFirstPrintable = '!';
constexpr uint8_t kPrintableCount = '~' - '!' + 1;  // 94
// Bytes below this many are used; taking them modulo 94 then favours no
// character.
constexpr uint8_t kUnbiasedLimit = 2 * kPrintableCount;

constexpr size_t kChallengeHead = 8;  // challenge bytes in the greeting's first part

}  // namespace

bool MakeChallenge(char (&challenge)[kChallengeSize]) {
  size_t filled = 0;
  uint8_t random[64];
  while (filled < kChallengeSize) {
    if (!platform::FillRandomBytes(random, sizeof random)) return false;
    for (uint8_t byte : random) {
      if (byte >= kUnbiasedLimit || filled == kChallengeSize) continue;
      challenge[filled++] = static_cast<char>(kFirstPrintable + byte % kPrintableCount);
    }
  }
  return true;
}

void BuildGreeting(const GreetingFields& fields, std::vector<uint8_t>* out) {
  const std::string_view version = fields.version.substr(0, kGreetingVersionLimit);
  out->assign(1 + version.size() + 1 + 4 + kChallengeHead + 1 + 2 + 1 + 2 + 2 + 1 + 10 +
                  (kChallengeSize - kChallengeHead) + 1 + sizeof kNativePasswordMethod,
              0);
  uint8_t* p = out->data();
  *p++ = kProtocolVersion;
  std::memcpy(p, version.data(), version.size());
  p += version.size() + 1;
  Store32(p, fields.connection_id);
  p += 4;
  std::memcpy(p, fields.challenge, kChallengeHead);
  p += kChallengeHead + 1;
  Store16(p, fields.capabilities & 0xFFFF);
  p[2] = kGreetingCharset;
  Store16(p + 3, fields.status);
  Store16(p + 5, fields.capabilities >> 16);
  p[7] = kChallengeSize + 1;  // the challenge data with its terminator
  p += 8 + 10;
  std::memcpy(p, fields.challenge + kChallengeHead, kChallengeSize - kChallengeHead);
  p += kChallengeSize - kChallengeHead + 1;
  std::memcpy(p, kNativePasswordMethod, sizeof kNativePasswordMethod);
}

bool ReadAuthResponse(WireReader& reader, uint32_t capabilities, std::span<const uint8_t>* auth) {
  if ((capabilities & kClientPluginAuthLenencData) != 0) {
    uint64_t length = 0;
    return reader.ReadLengthEncoded(&length) && length <= reader.left() &&
           reader.ReadBytes(static_cast<size_t>(length), auth);
  }
  if ((capabilities & kClientSecureConnection) != 0) {
    uint8_t length = 0;
    return reader.Read8(&length) && reader.ReadBytes(length, auth);
  }
  std::string_view text;
  if (!reader.ReadNulTerminated(&text)) return false;
  *auth = {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
  return true;
}

int32_t ParseHandshakeResponse(std::span<const uint8_t> payload, uint32_t server_capabilities,
                               HandshakeResponse* response) {
  *response = HandshakeResponse{};
  WireReader reader(payload);
  if (!reader.Read32(&response->capabilities) || (response->capabilities & kClientProtocol41) == 0) {
    return kClientProtocolNotSupported;
  }
  if (!reader.Read32(&response->max_packet) || !reader.Read8(&response->charset) || !reader.Skip(23)) {
    return kOk;
  }
  const uint32_t both = response->capabilities & server_capabilities;
  ClientCredentials& credentials = response->credentials;
  credentials.has_user = reader.ReadNulTerminated(&credentials.user);
  if (!credentials.has_user) return kOk;

  credentials.has_auth = ReadAuthResponse(reader, both, &credentials.auth);
  if (!credentials.has_auth) return kOk;

  if ((both & kClientConnectWithDb) != 0) {
    credentials.has_database = reader.ReadNulTerminated(&credentials.database);
    if (!credentials.has_database) return kOk;
  }
  if ((response->capabilities & kClientPluginAuth) != 0 && reader.left() > 0) {
    response->has_method = reader.ReadNulTerminated(&response->method) && !response->method.empty();
    if (!response->has_method) return kOk;
  }
  if ((both & kClientConnectAttrs) != 0) response->attributes = reader.rest();
  return kOk;
}

bool NeedsAuthSwitch(const HandshakeResponse& response) {
  return response.has_method && response.method != kNativePasswordMethod;
}

void BuildAuthSwitchRequest(const char* challenge, std::vector<uint8_t>* out) {
  out->assign(1 + sizeof kNativePasswordMethod + kChallengeSize + 1, 0);
  uint8_t* p = out->data();
  *p++ = kAuthSwitchHead;
  std::memcpy(p, kNativePasswordMethod, sizeof kNativePasswordMethod);
  p += sizeof kNativePasswordMethod;
  std::memcpy(p, challenge, kChallengeSize);
}

}  // namespace trelun::mysql
