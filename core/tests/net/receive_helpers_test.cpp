/*
 * Runs the receive functions against real descriptors, mostly local socket pairs in which the test
 * plays the sender. A receive gives the byte count when complete, kReceiveEnded when the peer
 * closes or the stop flag is set, and kReceiveFailed with an errno value on a time-out or error.
 * Two times govern a wait: a short one for a single receive and a longer one for the whole
 * message. Threads that send late show which of the two applies.
 */
#include "core/net/receive_helpers.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace trelun {
namespace {

using platform::Socket;

// A connected pair: the test writes to `peer` what `local` receives.
struct Connection {
  Socket local;
  Socket peer;
  Connection() {
    int fds[2];
    // EXPECT and not ASSERT, because the ASSERT macros return and cannot be used in a constructor.
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    local = Socket(fds[0]);
    peer = Socket(fds[1]);
  }
  // Sends n bytes counting up from first and wrapping at 256, so a second call can continue the
  // pattern of an earlier one. A failed ASSERT leaves only this function, not the calling test.
  void Send(size_t n, unsigned char first = 0) {
    std::vector<unsigned char> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(first + i);
    ASSERT_EQ(peer.SendAll(bytes.data(), n), platform::SocketStatus::kOk);
  }
};

constexpr ReceiveLimits kQuick{5, 5000, nullptr};

TEST(ReceiveHeaderTest, WholeHeaderInPiecesArrives) {
  Connection c;
  c.Send(40, 0);
  std::thread late([&] {
    platform::SleepMs(40);  // several single-receive time-outs pass meanwhile
    c.Send(72, 40);
  });
  unsigned char header[kCommandHeaderSize];
  int error = -1;
  EXPECT_EQ(ReceiveCommandHeader(c.local, header, &error, false, kQuick), 112);
  late.join();
  EXPECT_EQ(error, 0);
  for (size_t i = 0; i < kCommandHeaderSize; ++i) ASSERT_EQ(header[i], i);
}

TEST(ReceiveHeaderTest, IdleTimeoutsWithAndWithoutRetry) {
  Connection c;
  unsigned char header[kCommandHeaderSize];
  int error = 0;
  // Nothing has arrived, so one 5 ms time-out is enough to fail. In the test above, 40 bytes were
  // already there and the same limits waited on.
  EXPECT_EQ(ReceiveCommandHeader(c.local, header, &error, false, kQuick), kReceiveFailed);
  EXPECT_EQ(error, ETIMEDOUT);

  // With retry the first three time-outs are waited through: bytes sent
  // during them still make a header. They go out in the second of the four
  // windows; the fourth ends 2.5 s later, far beyond how late a loaded
  // machine wakes the sender.
  const ReceiveLimits patient{1000, 5000, nullptr};
  std::atomic<bool> receiving{false};
  std::thread sender([&] {
    while (!receiving.load()) std::this_thread::yield();
    platform::SleepMs(1500);
    c.Send(112);
  });
  // The sender's 1500 ms count from here and not from the thread's creation, which keeps the send
  // inside the second window.
  receiving = true;
  EXPECT_EQ(ReceiveCommandHeader(c.local, header, &error, true, patient), 112);
  sender.join();

  // ... and the fourth fails.
  const uint64_t start = platform::MonotonicMs();
  EXPECT_EQ(ReceiveCommandHeader(c.local, header, &error, true, kQuick), kReceiveFailed);
  // Four waits take about 20 ms; asking for only 15 leaves room for timer rounding.
  EXPECT_GE(platform::MonotonicMs() - start, 3u * kQuick.wait_ms);
  EXPECT_EQ(error, ETIMEDOUT);
}

TEST(ReceiveHeaderTest, StalledHeaderIsDroppedAtTheMessageDeadline) {
  Connection c;
  c.Send(40);
  unsigned char header[kCommandHeaderSize];
  int error = 0;
  // With 40 of 112 bytes received, the 5 ms time-outs are waited through, and only the 60 ms limit
  // ends the call.
  const ReceiveLimits limits{5, 60, nullptr};
  EXPECT_EQ(ReceiveCommandHeader(c.local, header, &error, false, limits), kReceiveFailed);
  EXPECT_EQ(error, ETIMEDOUT);
}

TEST(ReceiveHeaderTest, ClosedPeerStopFlagAndBrokenConnection) {
  unsigned char header[kCommandHeaderSize];
  int error = -1;
  {
    Connection c;
    c.Send(10);
    // Closing leaves the 10 sent bytes readable, so the receiver stores them before it meets the
    // end of the stream.
    c.peer.Close();
    EXPECT_EQ(ReceiveCommandHeader(c.local, header, &error, true, kQuick), kReceiveEnded);
    EXPECT_EQ(header[0], 0);  // the buffer was zeroed before the receive
    EXPECT_EQ(header[9], 9);
    EXPECT_EQ(header[10], 0);
  }
  {
    Connection c;
    std::atomic<bool> stop{true};
    const ReceiveLimits stopping{5, 5000, &stop};
    EXPECT_EQ(ReceiveCommandHeader(c.local, header, &error, true, stopping), kReceiveEnded);
    EXPECT_EQ(ReceiveFixedData(c.local, header, 10, &error, stopping), kReceiveEnded);
  }
  {
    Socket not_a_socket(open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(ReceiveCommandHeader(not_a_socket, header, &error, true, kQuick), kReceiveFailed);
    EXPECT_EQ(error, ENOTSOCK);
  }
}

TEST(ReceiveFixedDataTest, BodyArrivesThroughTimeoutsUntilTheDeadline) {
  Connection c;
  std::vector<unsigned char> body(5000, 0xEE);
  int error = -1;
  c.Send(3000, 7);
  std::thread late([&] {
    platform::SleepMs(30);
    // Continues the pattern at offset 3000: 7 + 3000 wraps to 191, the value the loop below
    // expects there.
    c.Send(2000, static_cast<unsigned char>(7 + 3000));
  });
  EXPECT_EQ(ReceiveFixedData(c.local, body.data(), body.size(), &error, kQuick), 5000);
  late.join();
  EXPECT_EQ(error, 0);
  for (size_t i = 0; i < body.size(); ++i) ASSERT_EQ(body[i], static_cast<unsigned char>(7 + i));

  c.Send(10);
  EXPECT_EQ(ReceiveFixedData(c.local, body.data(), 20, &error, ReceiveLimits{5, 50, nullptr}), kReceiveFailed);
  EXPECT_EQ(error, ETIMEDOUT);

  // Even if the 10 bytes of the timed-out receive were still queued, 15 would fall short of 20, so
  // the close decides the result.
  c.Send(5);
  c.peer.Close();
  EXPECT_EQ(ReceiveFixedData(c.local, body.data(), 20, &error, kQuick), kReceiveEnded);
}

TEST(DiscardSocketDataTest, DropsExactlyTheLengthAndStopsOnSilence) {
  Connection c;
  c.Send(3010, 0);
  EXPECT_TRUE(DiscardSocketData(c.local, 3000, 5));
  unsigned char rest[10];
  int error = 0;
  ASSERT_EQ(ReceiveFixedData(c.local, rest, sizeof rest, &error, kQuick), 10);
  // Byte 3000 of the pattern is 184; dropping one byte too few or too many would give 183 or 185.
  EXPECT_EQ(rest[0], static_cast<unsigned char>(3000 & 0xFF));

  c.Send(100);
  EXPECT_FALSE(DiscardSocketData(c.local, 200, 5));  // four time-outs in a row
  c.peer.Close();
  // This also needs the call before to have consumed its 100 bytes: one left over would satisfy a
  // length of 1.
  EXPECT_FALSE(DiscardSocketData(c.local, 1, 5));
}

TEST(ReadFileDataTest, ReadsBytesAndReportsFailure) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  ASSERT_EQ(write(fds[1], "abc", 3), 3);
  // With the write end closed, the second read finds end of file and gives 0 instead of blocking.
  close(fds[1]);
  char buffer[8];
  EXPECT_EQ(ReadFileData(fds[0], buffer, sizeof buffer), 3);
  EXPECT_EQ(ReadFileData(fds[0], buffer, sizeof buffer), 0);
  close(fds[0]);
  EXPECT_EQ(ReadFileData(-1, buffer, sizeof buffer), -1);
}

}  // namespace
}  // namespace trelun
