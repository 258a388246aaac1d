// Reading what a client sends after its login: command arguments, the
// change of user, connection attributes and the collation it names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/protocol/mysql/change_user_request.h"
#include "server/protocol/mysql/command_arguments.h"
#include "server/protocol/mysql/connect_attributes.h"
#include "server/protocol/mysql/protocol_constants.h"
#include "server/protocol/mysql/session_charset.h"
#include "server/system/mysql_login_part.h"

namespace trelun::mysql {
namespace {

using Bytes = std::vector<uint8_t>;

// Takes its bytes by value, so the caller's block stays as it was and the longer copy is returned.
// The view carries a length: a text built with an explicit count keeps its inner NULs, while a
// plain literal ends at its first one.
Bytes Append(Bytes bytes, std::string_view text) {
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

// Compares only the verdict of the parser; where each field lands is checked further down. A
// payload is the command byte and then its arguments, and a fixed field must be there in full
// before it is read: a kill with three bytes of its four-byte id is refused, with four it passes.
TEST(CommandArguments, FixedFieldsAreCheckedBeforeTheyAreRead) {
  struct Case {
    Bytes payload;
    bool accepted;
  };
  // Most rows sit right at a limit. Long data needs the command, a four-byte id and a two-byte
  // parameter number, seven bytes in all, so six are refused. A refresh needs its one argument
  // byte, while a bare shutdown passes. The empty payload fails because it lacks even a command
  // byte.
  const Case cases[] = {
      {{kComQuery}, true},
      {{kComRefresh}, false},
      {{kComRefresh, 2}, true},
      {{kComShutdown}, true},
      {{kComProcessKill, 1, 2, 3}, false},
      {{kComProcessKill, 1, 2, 3, 4}, true},
      {{kComStmtExecute, 1, 0, 0, 0, 0, 1, 0, 0, 0}, true},
      {{kComStmtSendLongData, 1, 0, 0, 0, 2}, false},
      {{kComStmtSendLongData, 1, 0, 0, 0, 2, 0}, true},
      {{kComSetOption, 1}, false},
      {{kComStmtFetch, 1, 0, 0, 0, 5, 0, 0}, false},
      {{kComSetInsertId, 1, 2, 3, 4, 5, 6, 7}, false},
      {{kComSetNextStatementId, 1, 2, 3}, false},
      {{kComFieldList}, false},
      {{kComFieldList, 't'}, false},     // no NUL
      {{kComFieldList, 0}, true},        // an empty name
      {{kComFieldList, 't', 0}, true},
      {{kComCreateDb}, true},            // unknown commands are the dispatcher's to refuse
      {{}, false},
  };
  for (const Case& c : cases) {
    CommandArguments arguments;
    // The message prints -1 for the empty payload, which has no first byte to read.
    EXPECT_EQ(ParseCommandArguments(c.payload, &arguments), c.accepted)
        << "command " << (c.payload.empty() ? -1 : int(c.payload[0])) << ", " << c.payload.size() << " bytes";
  }
}

// An execute cut inside its id, flags or iteration count is the statement's
// failure (1210), not a broken protocol.
TEST(CommandArguments, ACutExecuteIsAcceptedAsTruncated) {
  // Ten bytes: the command, four of id, one of flags and four of iteration count. Prefixes of 1 to
  // 9 bytes must set the truncated flag and the full 10 must not. The loop starts at 1 because an
  // empty payload is refused outright.
  const Bytes whole{kComStmtExecute, 1, 0, 0, 0, 0, 1, 0, 0, 0};
  for (size_t n = 1; n <= whole.size(); ++n) {
    CommandArguments arguments;
    ASSERT_TRUE(ParseCommandArguments(std::span<const uint8_t>(whole.data(), n), &arguments)) << n;
    EXPECT_EQ(arguments.truncated, n < whole.size()) << n;
  }
}

TEST(CommandArguments, FieldsAreWhereTheCommandPutsThem) {
  CommandArguments a;
  // Numbers come lowest byte first, so 78 56 34 12 is 0x12345678. The flags byte and the four-byte
  // iteration count follow, and the two bytes left over, 9 and 8, are the data.
  ASSERT_TRUE(ParseCommandArguments(Bytes{kComStmtExecute, 0x78, 0x56, 0x34, 0x12, 1, 1, 0, 0, 0, 9, 8}, &a));
  EXPECT_EQ(a.id, 0x12345678u);
  EXPECT_EQ(a.flags, 1);
  EXPECT_EQ(a.data.size(), 2u);
  // The 0x80 in the eighth byte sets the top bit, so the value has to be held as an unsigned
  // 64-bit number.
  ASSERT_TRUE(ParseCommandArguments(Bytes{kComSetInsertId, 1, 0, 0, 0, 0, 0, 0, 0x80}, &a));
  EXPECT_EQ(a.value, 0x8000000000000001ull);
  ASSERT_TRUE(ParseCommandArguments(Bytes{kComStmtFetch, 3, 0, 0, 0, 0x10, 0x27, 0, 0}, &a));
  EXPECT_EQ(a.row_count, 10000u);
  // The count of 7 keeps the NUL between table and wildcard; without it the string would end after
  // "t1".
  const Bytes field_list = Append({kComFieldList}, std::string("t1\0col%", 7));
  ASSERT_TRUE(ParseCommandArguments(field_list, &a));
  EXPECT_EQ(a.table, "t1");
  EXPECT_EQ(a.wildcard, "col%");
  // One command byte, a name of exactly kFieldListTableLimit letters and its NUL: the longest name
  // accepted. The insert below adds one more letter, which must be refused.
  Bytes longest(1 + kFieldListTableLimit + 1, 'n');
  longest[0] = kComFieldList;
  longest.back() = 0;
  EXPECT_TRUE(ParseCommandArguments(longest, &a));
  longest.insert(longest.begin() + 1, 'n');
  EXPECT_FALSE(ParseCommandArguments(longest, &a));
}

// A query's terminating NULs (mysqlslap sends one) end its text; a NUL
// inside the text stays for the parser to refuse.
TEST(CommandArguments, AQueryEndsBeforeItsTerminatingNuls) {
  // Bodies holding a NUL are built with explicit counts. In the third case only the last NUL is
  // dropped: the blank before it ends the trimming, so 11 of the 12 bytes remain, the quoted NUL
  // among them.
  struct Case {
    std::string body;
    std::string text;
  } cases[] = {
      {std::string("SELECT 1\0", 9), "SELECT 1"},
      {std::string("SELECT 1\0\0", 10), "SELECT 1"},
      {std::string("SELECT '\0' \0", 12), std::string("SELECT '\0' ", 11)},
      {std::string("\0", 1), ""},
      {"SELECT 2", "SELECT 2"},
  };
  for (uint8_t command : {kComQuery, kComStmtPrepare}) {
    for (const Case& c : cases) {
      const Bytes payload = Append({command}, c.body);
      CommandArguments a;
      ASSERT_TRUE(ParseCommandArguments(payload, &a));
      EXPECT_EQ(a.text, c.text) << int{command};
    }
  }
}

TEST(ChangeUser, ReadsTheAnswerByTheCapabilities) {
  // The body is put together in wire order: user and NUL, a length byte of 20 with the scramble,
  // schema and NUL, a two-byte collation, plugin name and NUL, then the attributes.
  const Bytes scramble(20, 0xAB);
  Bytes secure = Append({}, std::string("bob\0", 4));
  secure.push_back(20);
  secure.insert(secure.end(), scramble.begin(), scramble.end());
  secure = Append(secure, std::string("testdb\0", 7));
  secure.push_back(45);
  secure.push_back(0);
  secure = Append(secure, std::string("mysql_native_password\0", 22));
  secure.insert(secure.end(), {4, 3, '_', 'o', 's', 0});  // a truncated attribute pair

  const uint32_t caps = kClientProtocol41 | kClientSecureConnection | kClientPluginAuth | kClientConnectAttrs |
                        kClientPluginAuthLenencData;  // never a length-encoded answer here
  ChangeUserRequest request;
  ASSERT_TRUE(ParseChangeUser(secure, caps, &request));
  EXPECT_EQ(request.credentials.user, "bob");
  EXPECT_EQ(Bytes(request.credentials.auth.begin(), request.credentials.auth.end()), scramble);
  EXPECT_EQ(request.credentials.database, "testdb");
  EXPECT_TRUE(request.has_charset);
  EXPECT_EQ(request.charset, 45);
  EXPECT_EQ(request.method, "mysql_native_password");
  // The attributes are handed on raw, their leading length byte included: all six bytes, although
  // that byte says 4. Taking them apart is left to ParseConnectAttributes.
  EXPECT_EQ(request.attributes.size(), 6u);

  // Zero scramble bytes: an empty answer, and the schema after it.
  const Bytes empty_answer = Append({}, std::string("bob\0\0\0", 6));
  // The request is the one filled above, so parsing has to clear what the new body lacks:
  // has_charset goes back to false because the body ends after the schema. An empty answer still
  // counts as given.
  ASSERT_TRUE(ParseChangeUser(empty_answer, caps, &request));
  EXPECT_TRUE(request.credentials.has_auth);
  EXPECT_TRUE(request.credentials.auth.empty());
  EXPECT_EQ(request.credentials.database, "");
  EXPECT_FALSE(request.has_charset);

  // Without CLIENT_SECURE_CONNECTION the answer runs to a NUL.
  const Bytes old_style = Append({}, std::string("bob\0xy\0db\0", 10));
  // Read as a length, the 'x' would announce 120 bytes, far more than the body has.
  ASSERT_TRUE(ParseChangeUser(old_style, kClientProtocol41, &request));
  EXPECT_EQ(request.credentials.auth.size(), 2u);
  EXPECT_EQ(request.credentials.database, "db");

  const Bytes broken[] = {
      {},
      Append({}, "bob"),                          // no NUL after the user
      Append({}, std::string("bob\0", 4)),        // no answer
      Append({}, std::string("bob\0\x05xy", 7)),  // an answer longer than the bytes
      Append({}, std::string("bob\0\0db", 7)),    // no NUL after the schema
  };
  for (const Bytes& body : broken) EXPECT_FALSE(ParseChangeUser(body, caps, &request)) << body.size();
}

TEST(ConnectAttributes, AreReadWithinTheirBlock) {
  // Builds a block as a client sends it: each key and value behind a one-byte length, and the
  // length of the whole in front. The single bytes limit it to short texts.
  const auto block = [](std::initializer_list<std::pair<std::string, std::string>> pairs) {
    Bytes body;
    for (const auto& [key, value] : pairs) {
      body.push_back(static_cast<uint8_t>(key.size()));
      body = Append(body, key);
      body.push_back(static_cast<uint8_t>(value.size()));
      body = Append(body, value);
    }
    body.insert(body.begin(), static_cast<uint8_t>(body.size()));
    return body;
  };
  MySqlLoginPart part;
  // Key names and the connector's name match in any letter case. The unknown "other" is skipped
  // without ending the reading, as "_thread" behind it shows, and the forty letters of "_os" are
  // cut to 23.
  ParseConnectAttributes(block({{"_PID", "1234"},
                                {"_client_name", "MYSQL-CONNECTOR-NET"},
                                {"_os", std::string(40, 'L')},
                                {"other", "x"},
                                {"_thread", "77"}}),
                         &part);
  EXPECT_EQ(part.client_pid, 1234);
  EXPECT_EQ(part.client_thread, 77);
  EXPECT_EQ(part.connector_net, 1);
  EXPECT_EQ(std::string(part.client_os), std::string(23, 'L'));

  struct Case {
    const char* name;
    Bytes block;
  };
  Bytes truncated = block({{"_pid", "99"}, {"_client_name", "mysql-connector-net"}});
  truncated.resize(truncated.size() - 1);  // the value runs past the bytes that came
  Bytes longer_than_said = block({{"_pid", "99"}});
  // The first pair takes 8 bytes, so a length of 11 leaves the second pair only its length byte
  // and two letters of its key, although all its bytes follow.
  longer_than_said[0] = 8 + 3;  // the second pair runs past the block's own length
  longer_than_said = Append(longer_than_said, "\x0c_client_name\x13mysql-connector-net");
  const Case cases[] = {
      {"empty block", {0, 4, '_', 'p', 'i', 'd', 2, '9', '9'}},
      {"NULL length", {0xFB}},
      {"truncated pair", truncated},
      {"pair past the block", longer_than_said},
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    MySqlLoginPart fresh;
    ParseConnectAttributes(c.block, &fresh);
    EXPECT_EQ(fresh.connector_net, 0) << c.name;
    if (std::string(c.name) != "truncated pair" && std::string(c.name) != "pair past the block") {
      EXPECT_EQ(fresh.client_pid, 0) << c.name;
    } else {
      EXPECT_EQ(fresh.client_pid, 99) << c.name << ": the whole pairs before it are kept";
    }
  }
}

TEST(SessionCharset, CollationsGiveTheSessionsSets) {
  struct Case {
    uint8_t collation;
    uint8_t charset;
    uint8_t connection_collation;
  };
  // A collation may be replaced by another of its set: 192 gives 33 for both, while 83 selects set
  // 33 and stays 83 as the connection's collation.
  const Case cases[] = {
      {8, 8, 48},     {48, 8, 48},    {2, 8, 49},     {79, 8, 49},     {24, 24, 24},   {28, 28, 28},
      {33, 33, 33},   {192, 33, 33},  {223, 33, 33},  {83, 33, 83},    {86, 24, 86},   {87, 28, 87},
      {224, 45, 45},  {247, 45, 45},  {248, 248, 248}, {249, 248, 249}, {250, 248, 249},
      {45, 45, 45},   {46, 45, 46},   {255, 45, 45},
      // Not mapped: the session keeps what it had (33 from its start).
      {63, 33, 33},   {0, 33, 33},    {216, 33, 33},  {251, 33, 33},
  };
  for (const Case& c : cases) {
    // Each case needs a new part: an unmapped collation changes nothing, so a shared one would
    // show the previous row's values instead of the starting 33.
    MySqlLoginPart part;
    ApplyClientCollation(c.collation, &part);
    EXPECT_EQ(part.charset, c.charset) << int(c.collation);
    EXPECT_EQ(part.connection_charset, c.charset) << int(c.collation);
    EXPECT_EQ(part.result_charset, c.charset) << int(c.collation);
    EXPECT_EQ(part.connection_collation, c.connection_collation) << int(c.collation);
  }
}

}  // namespace
}  // namespace trelun::mysql
