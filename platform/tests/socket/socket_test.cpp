/*
 * Runs the socket layer against real loopback connections, with both ends usually driven from one
 * thread. Connect builds a listener, client and server socket, and the tests then send, wait,
 * close or abort on them and compare the status, often with last_error() beside it. Further tests
 * cover the poller, host resolution, errno mapping and reverse name lookup. Ports are chosen by
 * the kernel, so no fixed port has to be free.
 */
#include "platform/socket.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "platform/host_address.h"
#include "platform/host_name_lookup.h"
#include "platform/socket_poller.h"

namespace trelun::platform {
namespace {

constexpr uint32_t kConnectTimeoutMs = 5000;

// A connected pair of loopback sockets.
struct Connection {
  Socket listener;
  Socket client;
  Socket server;
};

// Port 0 lets the kernel pick a free port, which LocalPort() then reports. One thread is enough,
// since the kernel completes the handshake into the listen queue before Accept is called. ASSERT
// macros need a function returning void, hence the out parameter.
void Connect(Connection* c, const std::string& listen_host = "127.0.0.1") {
  ASSERT_EQ(Socket::Listen(listen_host, 0, 8, &c->listener), SocketStatus::kOk);
  ASSERT_NE(c->listener.LocalPort(), 0);
  ASSERT_EQ(Socket::Connect("127.0.0.1", c->listener.LocalPort(), kConnectTimeoutMs, &c->client),
            SocketStatus::kOk);
  ASSERT_EQ(c->listener.Accept(&c->server, kConnectTimeoutMs), SocketStatus::kOk);
}

// The count includes the descriptor the directory iterator itself holds open. That adds the same
// amount each time, so only differences between two counts mean anything.
size_t OpenDescriptorCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

bool IsCloseOnExec(const Socket& s) { return (fcntl(s.fd(), F_GETFD) & FD_CLOEXEC) != 0; }

TEST(Socket, ConnectedPairExchangesBytesBothWays) {
  Connection c;
  Connect(&c);
  EXPECT_TRUE(IsCloseOnExec(c.listener));
  EXPECT_TRUE(IsCloseOnExec(c.client));
  EXPECT_TRUE(IsCloseOnExec(c.server));
  EXPECT_EQ(c.server.PeerHost(), "127.0.0.1");
  EXPECT_EQ(c.client.SetNoDelay(true), SocketStatus::kOk);
  EXPECT_EQ(c.client.SetKeepAlive(true), SocketStatus::kOk);

  ASSERT_EQ(c.client.SendAll("hello", 5), SocketStatus::kOk);
  char buffer[5];
  ASSERT_EQ(c.server.ReceiveAll(buffer, 5), SocketStatus::kOk);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  ASSERT_EQ(c.server.SendAll("ok", 2), SocketStatus::kOk);
  size_t received = 0;
  ASSERT_EQ(c.client.Receive(buffer, sizeof buffer, &received, 1000), SocketStatus::kOk);
  EXPECT_EQ(std::string(buffer, received), "ok");
}

TEST(Socket, SendAllDeliversMoreThanTheKernelBuffersHold) {
  Connection c;
  Connect(&c);
  std::vector<unsigned char> data(8 << 20);
  // The byte value wraps from 255 to 0, giving a pattern that repeats every 256 bytes, so lost or
  // swapped stretches of most lengths show up in the comparison.
  std::iota(data.begin(), data.end(), 0);
  std::vector<unsigned char> copy(data.size());
  // Reading needs its own thread: 8 MiB do not fit in the socket buffers, and SendAll on this
  // thread would wait for space that nobody frees.
  std::thread reader([&] {
    // Small reads, so that the sender meets full buffers and partial sends.
    size_t at = 0;
    size_t got = 0;
    while (at < copy.size() &&
           c.server.Receive(copy.data() + at, std::min<size_t>(65536, copy.size() - at), &got, 5000) ==
               SocketStatus::kOk) {
      at += got;
    }
  });
  EXPECT_EQ(c.client.SendAll(data.data(), data.size()), SocketStatus::kOk);
  // The reader writes into copy, so it must have ended before the comparison.
  reader.join();
  EXPECT_TRUE(copy == data);
}

TEST(Socket, WaitsEndWithTimeoutOrWouldBlock) {
  Connection c;
  Connect(&c);
  char byte;
  size_t received = 0;
  // A timeout of 0 looks once and answers kWouldBlock; a positive one that runs out answers
  // kTimeout.
  EXPECT_EQ(c.server.Receive(&byte, 1, &received, 0), SocketStatus::kWouldBlock);
  EXPECT_EQ(c.server.Receive(&byte, 1, &received, 30), SocketStatus::kTimeout);
  EXPECT_EQ(c.server.last_error(), ETIMEDOUT);
  // ReceiveAll takes no timeout of its own here, so this setting is what ends its wait below.
  ASSERT_EQ(c.server.SetReceiveTimeout(30), SocketStatus::kOk);
  ASSERT_EQ(c.client.SendAll("ab", 2), SocketStatus::kOk);
  char four[4];
  EXPECT_EQ(c.server.ReceiveAll(four, 4), SocketStatus::kTimeout);  // two bytes arrive, two never do
  // The ReceiveAll that timed out had already taken both bytes off the socket, so nothing is left
  // to read.
  EXPECT_EQ(c.server.WaitReadable(0), SocketStatus::kWouldBlock);
  EXPECT_EQ(c.server.WaitReadable(20), SocketStatus::kTimeout);
  EXPECT_EQ(c.server.WaitWritable(20), SocketStatus::kOk);

  Socket none;
  EXPECT_EQ(c.listener.Accept(&none, 0), SocketStatus::kWouldBlock);
  EXPECT_EQ(c.listener.Accept(&none, 30), SocketStatus::kTimeout);
  EXPECT_FALSE(none.valid());
}

TEST(Socket, OrderlyCloseIsEndOfStream) {
  Connection c;
  Connect(&c);
  ASSERT_EQ(c.client.SendAll("xy", 2), SocketStatus::kOk);
  // This ends the client's sending direction only; the server still receives "xy" before it meets
  // the end of the stream.
  ASSERT_EQ(c.client.ShutdownSend(), SocketStatus::kOk);
  char buffer[8];
  // Three bytes are wanted but two come before the end, which is reported as kClosed and not as a
  // short success.
  EXPECT_EQ(c.server.ReceiveAll(buffer, 3), SocketStatus::kClosed);
  size_t received = 0;
  EXPECT_EQ(c.server.Receive(buffer, sizeof buffer, &received, 1000), SocketStatus::kClosed);
  EXPECT_EQ(received, 0u);
}

TEST(Socket, AbortedPeerIsResetForReceiverAndSenderWithoutSigpipe) {
  Connection c;
  Connect(&c);
  // Lingering switched on with a time of zero makes close() send a reset instead of an orderly
  // end.
  linger abort_on_close{1, 0};
  ASSERT_EQ(setsockopt(c.client.fd(), SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close), 0);
  c.client.Close();
  char buffer[8];
  size_t received = 0;
  EXPECT_EQ(c.server.Receive(buffer, sizeof buffer, &received, 1000), SocketStatus::kReset);
  EXPECT_EQ(c.server.last_error(), ECONNRESET);
  // Sending to a dead connection fails with a status; the process gets no SIGPIPE.
  EXPECT_EQ(c.server.SendAll("z", 1), SocketStatus::kReset);
}

TEST(Socket, ConnectFailuresAreReported) {
  uint16_t free_port = 0;
  {
    // The probe closes at the end of this block, which leaves a port number that was free a moment
    // ago and has no listener.
    Socket probe;
    ASSERT_EQ(Socket::Listen("127.0.0.1", 0, 1, &probe), SocketStatus::kOk);
    free_port = probe.LocalPort();
  }
  // Taken after the probe has closed, so the later count differs only if a failed connect leaves a
  // descriptor behind.
  const size_t descriptors = OpenDescriptorCount();
  Socket s;
  // A refused connection has no status of its own; kOther is returned and last_error() tells the
  // reason.
  EXPECT_EQ(Socket::Connect("127.0.0.1", free_port, 1000, &s), SocketStatus::kOther);
  EXPECT_EQ(s.last_error(), ECONNREFUSED);
  EXPECT_FALSE(s.valid());
  EXPECT_EQ(Socket::Connect("no-such-host.invalid", 80, 1000, &s), SocketStatus::kNameNotFound);
  EXPECT_EQ(OpenDescriptorCount(), descriptors);  // failed attempts leave nothing open
}

TEST(Socket, ConnectTimesOutWhenTheListenerQueueIsFull) {
  Socket listener;
  ASSERT_EQ(Socket::Listen("127.0.0.1", 0, 0, &listener), SocketStatus::kOk);
  // The kernel drops handshakes beyond the full accept queue, so one of the
  // first few connections waits in vain.
  std::vector<Socket> queued(4);
  SocketStatus last = SocketStatus::kOk;
  // Nobody accepts, and the vector keeps the earlier connections open, so the queue stays full.
  // The loop stops at the first failure, which leaves that status in last.
  for (Socket& s : queued) {
    last = Socket::Connect("127.0.0.1", listener.LocalPort(), 50, &s);
    if (last != SocketStatus::kOk) {
      EXPECT_EQ(s.last_error(), ETIMEDOUT);
      break;
    }
  }
  EXPECT_EQ(last, SocketStatus::kTimeout);
}

TEST(Socket, ListenOnEveryAddressReusesAPortInTimeWaitButNotInUse) {
  uint16_t port = 0;
  {
    Connection c;
    Connect(&c, "");
    port = c.listener.LocalPort();
    Socket second;
    EXPECT_EQ(Socket::Listen("127.0.0.1", port, 8, &second), SocketStatus::kOther);
    EXPECT_EQ(second.last_error(), EADDRINUSE);
    c.server.Close();  // the side that closes first keeps the port in TIME_WAIT
  }
  Socket again;
  // Leaving the block closed the listener and the client, so only the connection in TIME_WAIT
  // still refers to the port.
  EXPECT_EQ(Socket::Listen("", port, 8, &again), SocketStatus::kOk);
}

TEST(Socket, PollerReportsOnlyTheReadySockets) {
  Connection a;
  Connection b;
  Connect(&a);
  Connect(&b);
  SocketPoller poller;
  // Add returns an index, and the questions after Wait are asked by that index, not by descriptor.
  size_t ia = poller.Add(a.server.fd(), true, false);
  size_t ib = poller.Add(b.server.fd(), true, false);
  size_t ready = 0;
  EXPECT_EQ(poller.Wait(20, &ready), SocketStatus::kTimeout);
  EXPECT_EQ(poller.Wait(0, &ready), SocketStatus::kWouldBlock);
  ASSERT_EQ(b.client.SendAll("!", 1), SocketStatus::kOk);
  ASSERT_EQ(poller.Wait(1000, &ready), SocketStatus::kOk);
  EXPECT_EQ(ready, 1u);
  EXPECT_FALSE(poller.Readable(ia));
  EXPECT_TRUE(poller.Readable(ib));
  EXPECT_FALSE(poller.Failed(ib));
}

TEST(Socket, ResolveHostGivesNumericAddresses) {
  std::vector<HostAddress> addresses;
  ASSERT_EQ(ResolveHost("127.0.0.1", 3306, false, &addresses), SocketStatus::kOk);
  ASSERT_EQ(addresses.size(), 1u);
  EXPECT_EQ(addresses[0].NumericHost(), "127.0.0.1");
  EXPECT_EQ(addresses[0].port(), 3306);
  // Depending on the machine's setup, localhost gives the IPv4 address, the IPv6 address or both,
  // so either is accepted.
  ASSERT_EQ(ResolveHost("localhost", 1, false, &addresses), SocketStatus::kOk);
  for (const HostAddress& a : addresses) {
    EXPECT_TRUE(a.NumericHost() == "127.0.0.1" || a.NumericHost() == "::1") << a.NumericHost();
  }
  EXPECT_EQ(ResolveHost("no-such-host.invalid", 1, false, &addresses), SocketStatus::kNameNotFound);
  // The vector still held the localhost results, so this shows that a failed lookup empties it.
  EXPECT_TRUE(addresses.empty());
  EXPECT_FALSE(LocalHostName().empty());
}

TEST(Socket, ErrnoValuesMapToTheirKinds) {
  struct Case { int error; SocketStatus status; };
  // A sender on a dead connection can meet EPIPE where a receiver meets ECONNRESET; both map to
  // kReset, so callers need just one check.
  const Case cases[] = {
      {0, SocketStatus::kOk},           {EAGAIN, SocketStatus::kWouldBlock},
      {EINPROGRESS, SocketStatus::kWouldBlock}, {ETIMEDOUT, SocketStatus::kTimeout},
      {ECONNRESET, SocketStatus::kReset}, {EPIPE, SocketStatus::kReset},
      {ECONNABORTED, SocketStatus::kReset}, {ECONNREFUSED, SocketStatus::kOther},
      {EBADF, SocketStatus::kOther},
  };
  for (const Case& c : cases) EXPECT_EQ(SocketStatusOfErrno(c.error), c.status) << c.error;
}

TEST(HostAddress, PeerAddressAndLocalAddresses) {
  Connection c;
  Connect(&c);
  HostAddress peer;
  ASSERT_TRUE(PeerAddressOf(c.server.fd(), &peer));
  EXPECT_EQ(peer.NumericHost(), "127.0.0.1");
  HostAddress none;
  // A listening socket has no peer, so the call fails and the address keeps length 0.
  EXPECT_FALSE(PeerAddressOf(c.listener.fd(), &none));
  EXPECT_EQ(none.length, 0u);
  const std::vector<uint32_t> local = LocalIpv4Addresses();
  EXPECT_NE(std::find(local.begin(), local.end(), 0x7F000001u), local.end());
}

TEST(HostNameLookup, ANameIsGivenOnlyWhenItLeadsBackToTheAddress) {
  std::vector<HostAddress> loopback;
  ASSERT_EQ(ResolveHost("127.0.0.1", 0, false, &loopback), SocketStatus::kOk);
  std::string name;
  // Whether loopback has a confirmed name depends on the machine, so both outcomes pass. A name
  // that is given must resolve back to the address, and without one the string must be empty.
  if (ConfirmedHostName(loopback[0], 5000, &name)) {
    std::vector<HostAddress> back;
    ASSERT_EQ(ResolveHost(name, 0, false, &back), SocketStatus::kOk) << name;
    EXPECT_TRUE(std::any_of(back.begin(), back.end(), [](const HostAddress& a) { return a.NumericHost() == "127.0.0.1"; }))
        << name;
  } else {
    EXPECT_TRUE(name.empty());
  }
  // An address no name server answers for quickly: the wait ends at the bound.
  std::vector<HostAddress> documentation;
  ASSERT_EQ(ResolveHost("192.0.2.1", 0, false, &documentation), SocketStatus::kOk);
  const auto start = std::chrono::steady_clock::now();
  (void)ConfirmedHostName(documentation[0], 200, &name);
  // Only the elapsed time counts here, not the result. The bound is 200 ms, and the 2 seconds
  // leave room for a slow or busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
}  // namespace trelun::platform
