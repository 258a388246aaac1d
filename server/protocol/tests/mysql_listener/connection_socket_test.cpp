/*
 * Checks how a ConnectionSocket reads, over real TCP connections on the loopback address.
 * Connect() fills a Pair, the test moves the server end into the ConnectionSocket, and the client
 * end sends raw bytes, closes or stays silent. The cases cover the order of pushed-back and
 * received bytes, the end of the stream, deadlines and the stop flag.
 */
#include "server/protocol/mysql/connection_socket.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"

namespace trelun::mysql {
namespace {

// Both ends of one connection and the socket that accepted it. Each test moves `server` away, so
// only `client` is used after that.
struct Pair {
  platform::Socket listener;
  platform::Socket client;
  platform::Socket server;
};

// Port 0 lets the system choose a free port, which LocalPort() then reports. The client can
// connect before Accept() is called because the listen backlog holds the finished connection.
void Connect(Pair* pair) {
  ASSERT_EQ(platform::Socket::Listen("127.0.0.1", 0, 4, &pair->listener), platform::SocketStatus::kOk);
  ASSERT_EQ(platform::Socket::Connect("127.0.0.1", pair->listener.LocalPort(), 5000, &pair->client),
            platform::SocketStatus::kOk);
  ASSERT_EQ(pair->listener.Accept(&pair->server, 5000), platform::SocketStatus::kOk);
}

// Reads here find their bytes already sent: the deadline is only a safety net.
ReadDeadline Soon() { return ReadDeadline{platform::MonotonicMs() + 5000, 5000, kNoDeadline}; }

// The first read takes 4 of the 6 pushed-back bytes. The second asks for 5 and must join the 2
// left over with the 3 from the socket in a single call.
TEST(ConnectionSocket, PushedBackBytesComeFirstAndNoMoreThanAsked) {
  Pair pair;
  Connect(&pair);
  ConnectionSocket socket(std::move(pair.server), nullptr);
  ASSERT_EQ(pair.client.SendAll("XYZ", 3), platform::SocketStatus::kOk);
  socket.PushBack("abcdef", 6);
  char out[8] = {};
  ASSERT_EQ(socket.Read(out, 4, Soon()), IoStatus::kOk);
  EXPECT_EQ(std::string(out, 4), "abcd");
  // What was not asked for comes next, then the socket's bytes.
  ASSERT_EQ(socket.Read(out, 5, Soon()), IoStatus::kOk);
  EXPECT_EQ(std::string(out, 5), "efXYZ");
}

TEST(ConnectionSocket, LargeAndSmallReadsAndTheEndOfTheStream) {
  Pair pair;
  Connect(&pair);
  ConnectionSocket socket(std::move(pair.server), nullptr);
  std::string data(10000, '\0');
  // The repeating alphabet makes a byte lost or doubled between the 3-byte read and the 9997-byte
  // read show up in the comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  ASSERT_EQ(pair.client.SendAll(data.data(), data.size()), platform::SocketStatus::kOk);
  std::string got(data.size(), '\0');
  ASSERT_EQ(socket.Read(got.data(), 3, Soon()), IoStatus::kOk);
  ASSERT_EQ(socket.Read(got.data() + 3, data.size() - 3, Soon()), IoStatus::kOk);
  EXPECT_EQ(got, data);
  // Closed only after all 10000 bytes were read, so the next read meets the end of the stream and
  // not data.
  pair.client.Close();
  char byte = 0;
  EXPECT_EQ(socket.Read(&byte, 1, Soon()), IoStatus::kClosed);
}

TEST(ConnectionSocket, WaitsAreBoundedAndStop) {
  Pair pair;
  Connect(&pair);
  std::atomic<bool> stop{false};
  ConnectionSocket socket(std::move(pair.server), &stop);
  char byte = 0;
  EXPECT_EQ(socket.Read(&byte, 1, ReadDeadline{platform::MonotonicMs() + 100}), IoStatus::kTimeout);
  EXPECT_EQ(socket.Read(&byte, 1, ReadDeadline{platform::MonotonicMs()}), IoStatus::kTimeout) << "a deadline passed";
  // The flag is set before the read, and the deadline is a minute away, so kStopped can only come
  // from the flag.
  stop.store(true);
  EXPECT_EQ(socket.Read(&byte, 1, ReadDeadline{platform::MonotonicMs() + 60000}), IoStatus::kStopped);
}

}  // namespace
}  // namespace trelun::mysql
