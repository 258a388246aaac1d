/*
 * Speaks the native protocol one request at a time over a single blocking socket. Connect comes
 * first; Login, Use, Logout and Ask then each build a zeroed header-sized request, stamp it with
 * the next serial, send it and read one reply. Replies are taken in arrival order and their
 * serials are not compared, so a caller that uses Send directly must Read the answer before asking
 * again. A true result means a reply arrived, not that the server agreed: success or refusal is in
 * the reply's command.
 */
#pragma once
// A client of the native protocol over TCP, as small as the tests need:
// whole headers out, whole replies in, and the challenge login.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/digest/native_password.h"
#include "formats/native_command_header.h"
#include "platform/socket.h"

namespace trelun::native::testing {

inline constexpr uint32_t kClientWaitMs = 60000;  // a safety net, not a timing

struct NativeReply {
  formats::NativeCommandHeader header{};
  std::vector<uint8_t> body;
};

class NativeClient {
 public:
  bool Connect(uint16_t port, const std::string& host = "127.0.0.1") {
    if (platform::Socket::Connect(host, port, kClientWaitMs, &socket_) != platform::SocketStatus::kOk) return false;
    return socket_.SetReceiveTimeout(kClientWaitMs) == platform::SocketStatus::kOk;
  }

  // Every byte sent and received from now on is appended to capture.
  void CaptureInto(std::vector<uint8_t>* capture) { capture_ = capture; }

  template <typename Record>
  bool Send(const Record& record) {
    // A request is exactly one header with no body, so a record of another size does not compile.
    static_assert(sizeof record == formats::kNativeHeaderBytes);
    Capture(&record, sizeof record);
    return socket_.SendAll(&record, sizeof record) == platform::SocketStatus::kOk;
  }

  // The next reply, skipping interim ones; false when the connection ended.
  bool Read(NativeReply* reply) {
    // Interim replies are taken as a header alone, with no body read for them. Their headers still
    // reach the capture, though the caller never sees them.
    do {
      if (socket_.ReceiveAll(&reply->header, sizeof reply->header) != platform::SocketStatus::kOk) return false;
      Capture(&reply->header, sizeof reply->header);
    } while (reply->header.command == formats::kNativeReplyInterim);
    // Resizing also drops the body of an earlier reply when the caller reuses the same object.
    reply->body.resize(reply->header.body_length);
    if (reply->body.empty()) return true;
    if (socket_.ReceiveAll(reply->body.data(), reply->body.size()) != platform::SocketStatus::kOk) return false;
    Capture(reply->body.data(), reply->body.size());
    return true;
  }

  bool Ask(uint8_t command, NativeReply* reply, uint32_t value = 0) {
    formats::NativeCommandHeader request{};
    // Only the head part is assigned; the rest of the header stays zero.
    static_cast<formats::NativeHead&>(request) = formats::MakeHead(NextSerial(), command, value);
    return Send(request) && Read(reply);
  }

  // Asks for a challenge and answers it: the login reply, or false when
  // the connection ended.
  bool Login(const std::string& user, const std::string& password, NativeReply* reply) {
    formats::NativeLoginRequest request{};
    request.head = formats::MakeHead(NextSerial(), kLoginCommand);
    request.kind = formats::kNativeLoginKindChallenge;
    if (!Send(request) || !Read(reply)) return false;
    // A refused challenge still returns true, with the refusal left in the reply.
    if (reply->header.command != formats::kNativeReplySuccess) return true;
    formats::NativeChallengeReply challenge;
    std::memcpy(&challenge, &reply->header, sizeof challenge);
    // The same record is sent again under a new serial, so a login on a fresh client uses serials
    // 1 and 2. The user name goes out only in this second request.
    request.head = formats::MakeHead(NextSerial(), kLoginCommand);
    request.kind = formats::kNativeLoginKindLogin;
    std::memcpy(request.user, user.data(), std::min(user.size(), sizeof request.user));
    const std::vector<uint8_t> answer =
        ScrambleNativePassword(password, reinterpret_cast<const char*>(challenge.challenge));
    if (!answer.empty()) std::memcpy(request.answer, answer.data(), answer.size());
    request.answer_length = static_cast<uint8_t>(answer.size());
    return Send(request) && Read(reply);
  }

  bool Use(const std::string& database, NativeReply* reply) {
    formats::NativeUseRequest request{};
    request.head = formats::MakeHead(NextSerial(), kUseCommand);
    // One byte is held back so the zeroed field keeps its NUL; a longer name is cut. The user
    // fields may be filled to the last byte.
    std::memcpy(request.database, database.data(), std::min(database.size(), sizeof request.database - 1));
    return Send(request) && Read(reply);
  }

  bool Logout(const std::string& user, NativeReply* reply) {
    formats::NativeLogoutRequest request{};
    request.head = formats::MakeHead(NextSerial(), kLogoutCommand);
    std::memcpy(request.user, user.data(), std::min(user.size(), sizeof request.user));
    return Send(request) && Read(reply);
  }

  // True once the server has closed the connection (end of stream).
  bool ClosedByServer() {
    uint8_t byte = 0;
    size_t received = 0;
    // Waits for up to a minute. A byte that does arrive is consumed without being captured, so
    // pending replies should be read first.
    return socket_.Receive(&byte, 1, &received, kClientWaitMs) == platform::SocketStatus::kClosed ||
           socket_.last_error() == ECONNRESET;
  }

  platform::Socket& socket() { return socket_; }

 private:
  static constexpr uint8_t kLoginCommand = 20;
  static constexpr uint8_t kLogoutCommand = 21;
  static constexpr uint8_t kUseCommand = 25;

  void Capture(const void* data, size_t size) {
    if (capture_ == nullptr) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    capture_->insert(capture_->end(), bytes, bytes + size);
  }

  uint8_t NextSerial() {
    // Runs 1 to 255 and then back to 1, so 0 is never sent.
    serial_ = static_cast<uint8_t>(serial_ == 255 ? 1 : serial_ + 1);
    return serial_;
  }

  platform::Socket socket_;
  uint8_t serial_ = 0;
  // Not owned: the vector must outlive its use here, and null turns capturing off.
  std::vector<uint8_t>* capture_ = nullptr;
};

}  // namespace trelun::native::testing
