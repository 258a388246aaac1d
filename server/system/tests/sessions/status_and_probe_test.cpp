/*
 * Checks the server's status word and its space warnings, then the messages exchanged with a
 * client while a statement runs. The status tests build a system file header in memory and compare
 * the bits that the header, the stored warnings and the other sources produce together. The probe
 * tests replace the network by a local socket pair: one end belongs to the session, the other
 * plays the client. They look at what is consumed, what is left unread and what is sent, and at
 * the result once the client has gone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "core/common/result_codes.h"
#include "core/log/language.h"
#include "formats/layout_field.h"
#include "formats/system_file.h"
#include "server/system/sessions/client_probe.h"
#include "server/system/sessions/status_flags.h"
#include "server/system/tests/support/trace_capture.h"

namespace trelun {
namespace {

// A zeroed header image with room to spare: 0x1000000 - 0x84000 leaves 0xF7C000 bytes, so the
// system file warning stays off until a test moves the position.
struct Header {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(sizeof(SystemFileHeader), 0);
  Header() {
    LAYOUT_STORE(bytes.data(), SystemFileHeader, file_size, int64_t{0x1000000});
    LAYOUT_STORE(bytes.data(), SystemFileHeader, next_block_position, int64_t{0x84000});
  }
};

TEST(StatusFlagsTest, WordFromHeaderAndWarnings) {
  Header header;
  CServerStatus status;
  // Points into the header's bytes, so later changes to them are seen without building the sources
  // again.
  StatusSources sources{header.bytes.data(), 1, false};
  header.bytes[offsetof(SystemFileHeader, table_disk_warning)] = 1;
  // The index file warning is stored even before the service is ready; it shows in the first word
  // read after SetServiceReady.
  status.OnFileSpaceChange(header.bytes.data(), kSpaceIndexFile, 0, 0);
  EXPECT_EQ(status.GetSystemStatusFlags(sources), 0);  // not ready yet
  status.SetServiceReady(true);
  EXPECT_EQ(status.GetSystemStatusFlags(sources), kStatusRedoGroupBusy | kStatusTableDiskLow | kStatusIndexFileLow);

  header.bytes[offsetof(SystemFileHeader, table_disk_warning)] = 0;
  header.bytes[offsetof(SystemFileHeader, index_disk_warning)] = 1;
  sources.redo_group_busy = 0;
  EXPECT_EQ(status.GetSystemStatusFlags(sources), kStatusIndexDiskLow | kStatusIndexFileLow);

  // Leaves 0x3FFFF bytes in the system file, few enough to set kStatusSystemFileLow.
  LAYOUT_STORE(header.bytes.data(), SystemFileHeader, next_block_position, int64_t{0x1000000 - 0x3FFFF});
  status.SetCacheState(255);
  sources.cache_manager_flag = true;
  EXPECT_EQ(status.GetSystemStatusFlags(sources),
            kStatusIndexDiskLow | kStatusIndexFileLow | kStatusSystemFileLow | kStatusCacheState);
}

TEST(StatusFlagsTest, SpaceWarningLimit) {
  SetLanguageFlag(0);
  Header header;
  struct Case {
    int32_t type;
    int64_t free_bytes;
    uint32_t megabytes;
    uint16_t bit;
  };
  // A warning needs free space strictly below the limit. With 0 megabytes the limit is 0x2000000
  // bytes, with 5 it is 5 * 1024 * 1024; an unknown type such as 7 sets no bit.
  const Case cases[] = {
      {kSpaceDataFile, 0x2000000, 0, 0},
      {kSpaceDataFile, 0x2000000 - 1, 0, kStatusDataFileLow},
      {kSpaceHashFile, 5 * 1024 * 1024 - 1, 5, kStatusHashFileLow},
      {kSpaceHashFile, 5 * 1024 * 1024, 5, 0},
      {7, 0, 0, 0},
  };
  for (const Case& c : cases) {
    testing::TraceCapture capture;
    CServerStatus status;
    status.SetServiceReady(true);
    status.OnFileSpaceChange(header.bytes.data(), c.type, c.free_bytes, c.megabytes);
    EXPECT_EQ(status.GetSystemStatusFlags({}), c.bit) << c.free_bytes;
    // A warning that sets a bit also writes one trace line, and the other cases write none.
    EXPECT_EQ(capture.Lines().size(), c.bit != 0 ? 1u : 0u);
  }
  // Without a system file nothing happens.
  CServerStatus status;
  status.SetServiceReady(true);
  status.OnFileSpaceChange(nullptr, kSpaceDataFile, 0, 0);
  EXPECT_EQ(status.GetSystemStatusFlags({}), 0);
}

class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    server_ = fds[0];
    client_ = fds[1];
    session_.socket_fd = server_;
    session_.kind = kSessionNative;
    // This serial comes back as byte 2 of the headers that the server sends.
    session_.protocol_serial = 9;
  }
  void TearDown() override {
    // A test that closes an end itself sets the field to -1, so that the same descriptor is not
    // closed twice.
    if (server_ >= 0) close(server_);
    if (client_ >= 0) close(client_);
  }
  void ClientSends(uint8_t marker, uint8_t command) {
    uint8_t header[kNativeHeaderBytes] = {};
    header[0] = marker;
    header[1] = command;
    ASSERT_EQ(write(client_, header, sizeof(header)), static_cast<ssize_t>(sizeof(header)));
  }
  // What the server sent, as whole headers.
  std::vector<std::vector<uint8_t>> ClientReceives() {
    std::vector<std::vector<uint8_t>> headers;
    uint8_t buffer[kNativeHeaderBytes * 4];
    // Does not wait, so a test expecting silence gets an empty list instead of hanging. A local
    // socket pair has the bytes ready once the server's write returns.
    ssize_t got = recv(client_, buffer, sizeof(buffer), MSG_DONTWAIT);
    for (ssize_t at = 0; got > 0 && at + static_cast<ssize_t>(kNativeHeaderBytes) <= got;
         at += kNativeHeaderBytes) {
      headers.emplace_back(buffer + at, buffer + at + kNativeHeaderBytes);
    }
    return headers;
  }
  size_t PendingAtServer() {
    uint8_t buffer[4096];
    // Peeks, so the bytes stay in the socket for the code under test.
    ssize_t got = recv(server_, buffer, sizeof(buffer), MSG_PEEK | MSG_DONTWAIT);
    return got > 0 ? static_cast<size_t>(got) : 0;
  }

  int server_ = -1;
  int client_ = -1;
  SessionInfo session_;
};

TEST_F(ProbeTest, ProbeAnswersAreConsumedAndAProbeIsSent) {
  ClientSends(3, 0);
  ClientSends(3, 0);
  // Both waiting answers are read in one call, their arrival is noted as 1234, and one new probe
  // goes out.
  EXPECT_EQ(CheckConnection(session_, 1234), kOk);
  EXPECT_EQ(PendingAtServer(), 0u);
  EXPECT_EQ(session_.last_client_message_at.load(), 1234u);
  auto sent = ClientReceives();
  ASSERT_EQ(sent.size(), 1u);
  // The whole header is compared, so the bytes not set here must be zero.
  std::vector<uint8_t> expected(kNativeHeaderBytes, 0);
  expected[0] = 3;
  expected[2] = 9;
  expected[107] = 250;
  EXPECT_EQ(sent[0], expected);
}

TEST_F(ProbeTest, PipelinedRequestEndsTheStatement) {
  ClientSends(3, 0);
  // A nonzero command makes this a new request and not the answer to a probe.
  ClientSends(3, 5);
  EXPECT_EQ(CheckConnection(session_, 1), kNetworkDown);
  // The answer in front went, the request stays for the session loop.
  EXPECT_EQ(PendingAtServer(), kNativeHeaderBytes);
  EXPECT_TRUE(ClientReceives().empty());
}

TEST_F(ProbeTest, MySqlSessionsAreNeverWrittenTo) {
  session_.kind = kSessionMySql;
  EXPECT_EQ(CheckConnection(session_, 1), kOk);
  EXPECT_TRUE(ClientReceives().empty());
  GetServerProgress().End();
  EXPECT_EQ(SendClientProgress(session_, GetServerProgress(), "copying", 10, 1, 5, 0), kOk);
  EXPECT_TRUE(ClientReceives().empty());
  close(client_);
  client_ = -1;
  // A closed MySQL connection is still noticed, although nothing is written to it.
  EXPECT_EQ(CheckConnection(session_, 1), kSocketInterrupt);
}

TEST_F(ProbeTest, GoneNativeClient) {
  SetLanguageFlag(0);
  testing::TraceCapture capture;
  // The high byte comes first in the text: 0xC0 is 192 and the final 0x05 is 5.
  session_.client_address = 0xC0A80105;
  session_.client_port = 5000;
  close(client_);
  client_ = -1;
  EXPECT_EQ(CheckConnection(session_, 1), kSocketInterrupt);
  EXPECT_EQ(SendClientProgress(session_, GetServerProgress(), "x", 1, 1, 2, 0), kSocketInterrupt);
  // Each of the two failing calls writes one line, the probe's first.
  ASSERT_EQ(capture.Lines().size(), 2u);
  EXPECT_EQ(capture.Lines()[0].code, 100140010);
  EXPECT_NE(capture.Lines()[0].text.find("[192.168.1.5:5000]"), std::string::npos) << capture.Lines()[0].text;
  EXPECT_EQ(capture.Lines()[1].code, 100143001);
}

TEST_F(ProbeTest, ProgressHeaderAndRecord) {
  // 26 three-byte characters: 78 bytes fit, the 27th would pass 79.
  std::string text;
  for (int i = 0; i < 30; ++i) text += "\xE4\xB8\xAD";
  ServerProgress progress;
  EXPECT_EQ(SendClientProgress(session_, progress, text.c_str(), 500, 20, 77, 1), kOk);
  auto sent = ClientReceives();
  ASSERT_EQ(sent.size(), 1u);
  const std::vector<uint8_t>& h = sent[0];
  EXPECT_EQ(h[0], 3);
  EXPECT_EQ(h[2], 9);
  EXPECT_EQ(h[3], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.data() + 12)), text.substr(0, 78));
  // The title starts at byte 12 and has 79 bytes, so byte 91 holds the terminator.
  EXPECT_EQ(h[91], 0);
  // The low byte comes first: 244 + 1 * 256 = 500.
  EXPECT_EQ(h[92] | h[93] << 8, 500);
  EXPECT_EQ(h[96], 20);
  ProgressReading reading = progress.Read();
  // The progress record keeps the same shortened title that went to the client.
  EXPECT_EQ(std::string(reading.title), text.substr(0, 78));
  EXPECT_EQ(reading.total, 500u);
  EXPECT_EQ(reading.position, 20u);
  EXPECT_EQ(reading.reported_at, 77u);
  // A node that is neither stand-alone nor master sends nothing.
  EXPECT_EQ(SendClientProgress(session_, progress, "x", 1, 1, 2, 2), kOk);
  EXPECT_TRUE(ClientReceives().empty());
}

TEST(Utf8PrefixTest, CutsAtCharacterBoundaries) {
  struct Case {
    const char* text;
    size_t limit;
    size_t length;
  };
  const Case cases[] = {
      {"abc", 79, 3}, {"abcd", 3, 3}, {"a\xC3\xA9", 2, 1}, {"a\xC3\xA9", 3, 3}, {"\xF0\x9F\x98\x80z", 3, 0},
  };
  // A character that does not fit whole is dropped: with a limit of 3 the four-byte one gives
  // length 0, and the z behind it is not taken either.
  for (const Case& c : cases) EXPECT_EQ(Utf8PrefixLength(c.text, c.limit), c.length) << c.text;
}

}  // namespace
}  // namespace trelun
