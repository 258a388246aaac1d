#pragma once
// A MySQL client at the byte level, for tests that send what stock clients
// never would (wrong sequence numbers, oversized or stalled packets), and
// for the benchmarks.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "platform/clock.h"
#include "platform/socket.h"
#include "server/protocol/mysql/handshake.h"
#include "server/protocol/mysql/protocol_constants.h"
#include "server/protocol/mysql/wire_bytes.h"

namespace trelun::mysql::testing {

using Bytes = std::vector<uint8_t>;

// A compressed frame numbered `sequence` holding `stream` (packets with
// their headers), deflated.
inline Bytes DeflatedFrame(const Bytes& stream, uint8_t sequence = 0) {
  uLongf length = compressBound(stream.size());
  Bytes body(length);
  if (compress(body.data(), &length, stream.data(), stream.size()) != Z_OK) return {};
  body.resize(length);
  Bytes frame(7 + body.size());
  Store24(frame.data(), static_cast<uint32_t>(body.size()));
  frame[3] = sequence;
  Store24(frame.data() + 4, static_cast<uint32_t>(stream.size()));
  std::copy(body.begin(), body.end(), frame.begin() + 7);
  return frame;
}

// A packet with its header.
inline Bytes Packet(const Bytes& payload, uint8_t sequence) {
  Bytes out(4);
  Store24(out.data(), static_cast<uint32_t>(payload.size()));
  out[3] = sequence;
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

struct Greeting {
  uint32_t connection_id = 0;
  uint32_t capabilities = 0;
  char challenge[kChallengeSize] = {};
  Bytes bytes;
};

class RawClient {
 public:
  // Sends wait at most 60 s: a safety net, so that a server that neither
  // reads nor closes fails a test instead of hanging it.
  bool Connect(uint16_t port, const char* host = "127.0.0.1") {
    return platform::Socket::Connect(host, port, 5000, &socket_) == platform::SocketStatus::kOk &&
           socket_.SetSendTimeout(60000) == platform::SocketStatus::kOk;
  }

  // One packet; false on end of stream, failure or time-out.
  bool Read(Bytes* payload, uint8_t* sequence, uint32_t timeout_ms = 5000) {
    uint8_t header[4];
    if (!ReadExact(header, 4, timeout_ms)) return false;
    *sequence = header[3];
    payload->resize(Load24(header));
    return ReadExact(payload->data(), payload->size(), timeout_ms);
  }

  bool Write(const Bytes& payload, uint8_t sequence) { return SendRaw(Packet(payload, sequence)); }

  bool SendRaw(const Bytes& bytes) { return socket_.SendAll(bytes.data(), bytes.size()) == platform::SocketStatus::kOk; }

  // One packet carried in a compressed frame that holds just it, as the
  // server sends them; false on end of stream, failure or time-out.
  bool ReadFramed(Bytes* payload, uint8_t* frame_sequence, uint32_t timeout_ms = 5000) {
    uint8_t header[7];
    if (!ReadExact(header, sizeof header, timeout_ms) || Load24(header + 4) != 0) return false;
    *frame_sequence = header[3];
    uint8_t sequence = 0;
    return Read(payload, &sequence, timeout_ms) && payload->size() + 4 == Load24(header);
  }

  bool ReadGreeting(Greeting* greeting) {
    uint8_t sequence = 0xFF;
    if (!Read(&greeting->bytes, &sequence) || sequence != 0 || greeting->bytes.empty()) return false;
    const Bytes& g = greeting->bytes;
    const size_t version_end = std::find(g.begin() + 1, g.end(), 0) - g.begin();
    const uint8_t* p = g.data() + version_end + 1;
    greeting->connection_id = Load32(p);
    std::memcpy(greeting->challenge, p + 4, 8);
    greeting->capabilities = Load16(p + 13) | Load16(p + 18) << 16;
    std::memcpy(greeting->challenge + 8, p + 31, 12);
    return true;
  }

  static Bytes Response(uint32_t capabilities, const std::string& user, const Bytes& auth, const std::string& method,
                        const std::string& database = "") {
    Bytes out(32, 0);
    Store32(out.data(), capabilities);
    Store32(out.data() + 4, 1 << 24);
    out[8] = 33;
    const auto append = [&out](const auto& bytes) {
      for (auto byte : bytes) out.push_back(static_cast<uint8_t>(byte));
    };
    append(user);
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(auth.size()));
    append(auth);
    if ((capabilities & kClientConnectWithDb) != 0) {
      append(database);
      out.push_back(0);
    }
    append(method);
    out.push_back(0);
    return out;
  }

  static constexpr uint32_t kCapabilities = kClientProtocol41 | kClientSecureConnection | kClientPluginAuth;

  // Greeting, response with the native method, and the server's answer.
  bool Login(const std::string& user, const std::string& password, Bytes* answer, uint32_t extra_capabilities = 0) {
    if (!ReadGreeting(&greeting_)) return false;
    const Bytes auth = ScrambleNativePassword(password, greeting_.challenge);
    uint8_t sequence = 0;
    return Write(Response(kCapabilities | extra_capabilities, user, auth, kNativePasswordMethod), 1) &&
           Read(answer, &sequence) && sequence == 2;
  }

  // True when the server closes the connection within timeout_ms (any
  // bytes it sends first are dropped).
  bool ClosedWithin(uint32_t timeout_ms) {
    const uint64_t end = platform::MonotonicMs() + timeout_ms;
    uint8_t scratch[256];
    while (platform::MonotonicMs() < end) {
      size_t got = 0;
      const platform::SocketStatus status = socket_.Receive(scratch, sizeof scratch, &got, 50);
      if (status == platform::SocketStatus::kClosed || status == platform::SocketStatus::kReset) return true;
    }
    return false;
  }

  const Greeting& greeting() const { return greeting_; }
  platform::Socket& socket() { return socket_; }

 private:
  bool ReadExact(uint8_t* out, size_t size, uint32_t timeout_ms) {
    const uint64_t end = platform::MonotonicMs() + timeout_ms;
    size_t got = 0;
    while (got < size) {
      const uint64_t now = platform::MonotonicMs();
      if (now >= end) return false;
      size_t n = 0;
      const platform::SocketStatus status = socket_.Receive(out + got, size - got, &n, static_cast<uint32_t>(end - now));
      if (status != platform::SocketStatus::kOk) return false;
      got += n;
    }
    return true;
  }

  platform::Socket socket_;
  Greeting greeting_;
};

// The MySQL error number of an ERR payload, or 0 for anything else.
inline uint32_t ErrorNumber(const Bytes& payload) {
  return payload.size() >= 3 && payload[0] == kErrHead ? Load16(payload.data() + 1) : 0;
}

// The SQLSTATE of an ERR payload ("" for anything else).
inline std::string SqlState(const Bytes& payload) {
  return ErrorNumber(payload) != 0 && payload.size() >= 9 ? std::string(payload.begin() + 4, payload.begin() + 9) : "";
}

}  // namespace trelun::mysql::testing
