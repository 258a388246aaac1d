/*
 * Checks the packets of the MySQL login and the password check that follows from them. The
 * server's greeting and auth switch request are built by the code under test and compared with
 * bytes written out here. Client responses go the other way: Build turns a ResponseSpec into a
 * packet, which ParseHandshakeResponse takes apart. A fixed challenge keeps the expected bytes and
 * scrambles repeatable.
 */
#include "server/protocol/mysql/handshake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "server/protocol/mysql/protocol_constants.h"
#include "server/protocol/mysql/wire_bytes.h"

namespace trelun::mysql {
namespace {

using Bytes = std::vector<uint8_t>;

// Twenty letters and the literal's own NUL, so the array serves both as raw challenge bytes and as
// a C string.
constexpr char kChallenge[kChallengeSize + 1] = "ABCDEFGHIJKLMNOPQRST";

TEST(Greeting, ByteForByte) {
  GreetingFields fields;
  fields.version = "5.7.30-Trelun";
  fields.connection_id = 0x0A0B0C0D;
  fields.challenge = kChallenge;
  fields.capabilities = kServerCapabilities | kClientCompress;
  fields.status = kStatusAutocommit;
  Bytes greeting;
  BuildGreeting(fields, &greeting);
  // The explicit lengths keep the zero bytes, since a string made from a bare literal would stop
  // at the first NUL. "\x0A" stands apart from "5.7.30" because the hex escape would otherwise
  // swallow the 5. The 0x15 is 21, the 20 challenge bytes and their NUL.
  const std::string expected = std::string("\x0A" "5.7.30-Trelun\0", 15) +
                               std::string("\x0D\x0C\x0B\x0A", 4) + "ABCDEFGH" + std::string(1, '\0') +
                               std::string("\xFF\xF7\x21\x02\x00\xFF\x81\x15", 8) + std::string(10, '\0') +
                               "IJKLMNOPQRST" + std::string(1, '\0') + std::string("mysql_native_password\0", 22);
  // The parts add up as 15 + 4 + 8 + 1 + 8 + 10 + 12 + 1 + 22.
  EXPECT_EQ(greeting.size(), 81u);
  EXPECT_EQ(std::string(greeting.begin(), greeting.end()), expected);

  // A long version text is cut to 60 bytes.
  const std::string long_version(80, '9');
  fields.version = long_version;
  // The vector still holds the first greeting, so the exact size below also shows that it is
  // replaced and not appended to. The 13 version bytes become 60: 81 - 13 + 60 = 128.
  BuildGreeting(fields, &greeting);
  EXPECT_EQ(greeting.size(), 81u - 13 + 60);
}

TEST(Challenge, IsPrintableAndFresh) {
  char a[kChallengeSize];
  char b[kChallengeSize];
  ASSERT_TRUE(MakeChallenge(a));
  ASSERT_TRUE(MakeChallenge(b));
  for (char c : a) {
    // The range from '!' to '~' leaves out the space and the NUL, so the NUL that ends the
    // challenge in the greeting cannot be mistaken for a part of it.
    EXPECT_GE(c, '!');
    EXPECT_LE(c, '~');
  }
  // The arrays have no terminating NUL, so the strings need the explicit length.
  EXPECT_NE(std::string(a, kChallengeSize), std::string(b, kChallengeSize));
}

// A HandshakeResponse41 as a client builds it.
struct ResponseSpec {
  // Build reads these flags to decide which optional parts to write: a database set without
  // kClientConnectWithDb is left out of the packet.
  uint32_t capabilities = kClientProtocol41 | kClientSecureConnection | kClientPluginAuth;
  std::string user = "root";
  Bytes auth = Bytes(20, 0x55);
  // Not tied to kClientPluginAuthLenencData, so a test that wants a consistent packet sets both.
  bool lenenc_auth = false;
  std::string database;
  std::string method = "mysql_native_password";
  Bytes attributes;
};

// The first 32 bytes are fixed: flags at 0, packet limit at 4, charset at 8, zeros after that. The
// order of the appended parts is the order of the protocol, as none of them carries a tag.
Bytes Build(const ResponseSpec& spec) {
  Bytes out(32, 0);
  Store32(out.data(), spec.capabilities);
  Store32(out.data() + 4, 1 << 24);
  out[8] = 45;
  out.insert(out.end(), spec.user.begin(), spec.user.end());
  out.push_back(0);
  if (spec.lenenc_auth) {
    // Nine bytes hold the longest form, a prefix and eight value bytes. The writer returns the end
    // of what it wrote, which bounds the insert.
    uint8_t length[9];
    out.insert(out.end(), length, WriteLengthEncodedInteger(length, spec.auth.size()));
  } else {
    // One byte states lengths up to 255, so a longer auth needs lenenc_auth.
    out.push_back(static_cast<uint8_t>(spec.auth.size()));
  }
  out.insert(out.end(), spec.auth.begin(), spec.auth.end());
  if ((spec.capabilities & kClientConnectWithDb) != 0) {
    out.insert(out.end(), spec.database.begin(), spec.database.end());
    out.push_back(0);
  }
  if ((spec.capabilities & kClientPluginAuth) != 0) {
    out.insert(out.end(), spec.method.begin(), spec.method.end());
    out.push_back(0);
  }
  out.insert(out.end(), spec.attributes.begin(), spec.attributes.end());
  return out;
}

TEST(HandshakeResponse, ReadsEachPartAndLeavesMalformedOnesAbsent) {
  HandshakeResponse response;
  ResponseSpec full;
  full.capabilities |= kClientConnectWithDb | kClientPluginAuthLenencData | kClientConnectAttrs;
  full.lenenc_auth = true;
  full.database = "testdb";
  // The 3 is the length of the bytes after it. The size of 4 expected below shows that the parsed
  // attributes keep this prefix.
  full.attributes = {3, 'a', 'b', 'c'};
  Bytes bytes = Build(full);
  ASSERT_EQ(ParseHandshakeResponse(bytes, kServerCapabilities, &response), kOk);
  EXPECT_EQ(response.charset, 45);
  EXPECT_EQ(response.max_packet, 1u << 24);
  EXPECT_EQ(response.credentials.user, "root");
  EXPECT_EQ(Bytes(response.credentials.auth.begin(), response.credentials.auth.end()), full.auth);
  EXPECT_EQ(response.credentials.database, "testdb");
  EXPECT_EQ(response.method, "mysql_native_password");
  EXPECT_EQ(response.attributes.size(), 4u);
  EXPECT_FALSE(NeedsAuthSwitch(response));

  // Without CLIENT_PROTOCOL_41, or too short to tell: refused.
  ResponseSpec old = full;
  old.capabilities &= ~kClientProtocol41;
  bytes = Build(old);
  EXPECT_EQ(ParseHandshakeResponse(bytes, kServerCapabilities, &response), kClientProtocolNotSupported);
  // These two bytes already hold the 0x0200 protocol bit, but not the whole four-byte flag word.
  EXPECT_EQ(ParseHandshakeResponse(Bytes{0x00, 0x02}, kServerCapabilities, &response), kClientProtocolNotSupported);

  // An auth length equal to the bytes left is valid; one more is not.
  ResponseSpec last;
  // With neither database nor method, the auth ends the packet. Dropping one byte then leaves 19
  // where the length byte says 20.
  last.capabilities = kClientProtocol41 | kClientSecureConnection;
  bytes = Build(last);
  ASSERT_EQ(ParseHandshakeResponse(bytes, kServerCapabilities, &response), kOk);
  EXPECT_TRUE(response.credentials.has_auth);
  EXPECT_EQ(response.credentials.auth.size(), 20u);
  bytes.pop_back();
  ASSERT_EQ(ParseHandshakeResponse(bytes, kServerCapabilities, &response), kOk);
  // The damage costs just the broken part: the parse still returns kOk and keeps the user it read
  // before.
  EXPECT_TRUE(response.credentials.has_user);
  EXPECT_FALSE(response.credentials.has_auth);

  // A length-encoded auth only when both sides have the flag.
  ResponseSpec lenenc = last;
  lenenc.capabilities |= kClientPluginAuthLenencData;
  lenenc.lenenc_auth = true;
  // 300 is written as FC 2C 01. Read without the flag, FC is a plain length of 252, so the second
  // parse gives another size.
  lenenc.auth = Bytes(300, 1);
  bytes = Build(lenenc);
  ASSERT_EQ(ParseHandshakeResponse(bytes, kServerCapabilities, &response), kOk);
  EXPECT_EQ(response.credentials.auth.size(), 300u);
  ASSERT_EQ(ParseHandshakeResponse(bytes, kServerCapabilities & ~kClientPluginAuthLenencData, &response), kOk);
  EXPECT_NE(response.credentials.auth.size(), 300u);

  // A user name without its NUL: no user.
  Bytes cut = Build(last);
  // What is left is the 32-byte head and "ro".
  cut.resize(34);
  ASSERT_EQ(ParseHandshakeResponse(cut, kServerCapabilities, &response), kOk);
  EXPECT_FALSE(response.credentials.has_user);
}

TEST(HandshakeResponse, AnyMethodButNativeNeedsTheSwitch) {
  for (const char* method : {"caching_sha2_password", "sha256_password", "client_ed25519"}) {
    ResponseSpec spec;
    spec.method = method;
    const Bytes bytes = Build(spec);
    HandshakeResponse response;
    ASSERT_EQ(ParseHandshakeResponse(bytes, kServerCapabilities, &response), kOk);
    EXPECT_TRUE(NeedsAuthSwitch(response)) << method;
  }
  // Build writes no method name without kClientPluginAuth, and a missing name does not call for a
  // switch.
  ResponseSpec without;
  without.capabilities &= ~kClientPluginAuth;
  const Bytes bytes = Build(without);
  HandshakeResponse response;
  ASSERT_EQ(ParseHandshakeResponse(bytes, kServerCapabilities, &response), kOk);
  EXPECT_FALSE(NeedsAuthSwitch(response));
}

TEST(AuthSwitchRequest, NamesTheMethodAndCarriesTheChallenge) {
  Bytes request;
  BuildAuthSwitchRequest(kChallenge, &request);
  const std::string expected =
      std::string("\xFE" "mysql_native_password\0", 23) + "ABCDEFGHIJKLMNOPQRST" + std::string(1, '\0');
  EXPECT_EQ(request.size(), 44u);
  EXPECT_EQ(std::string(request.begin(), request.end()), expected);
}

TEST(NativePassword, AcceptsOnlyTheRightScramble) {
  unsigned char stored[kSha1DigestSize];
  // The account side is the SHA-1 of the password's SHA-1, and 6 is the length of "s3cret".
  DoubleSha1("s3cret", 6, stored);
  const Bytes right = ScrambleNativePassword("s3cret", kChallenge);
  EXPECT_TRUE(CheckNativePassword(right, kChallenge, stored));
  // The refusals differ from the right response in one respect at a time: the case of a letter,
  // the last letter of the challenge, a response of 19 bytes, and none at all.
  EXPECT_FALSE(CheckNativePassword(ScrambleNativePassword("s3creT", kChallenge), kChallenge, stored));
  EXPECT_FALSE(CheckNativePassword(ScrambleNativePassword("s3cret", "ABCDEFGHIJKLMNOPQRSU"), kChallenge, stored));
  EXPECT_FALSE(CheckNativePassword(Bytes(right.begin(), right.end() - 1), kChallenge, stored));
  EXPECT_FALSE(CheckNativePassword({}, kChallenge, stored));
  // An empty password gives an empty response and not a hash.
  EXPECT_TRUE(ScrambleNativePassword("", kChallenge).empty());
}

}  // namespace
}  // namespace trelun::mysql
