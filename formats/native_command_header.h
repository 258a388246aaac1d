#pragma once
// The records of the server's own TCP protocol, for the server and the
// client alike. Every request and every reply starts with one 112-byte
// command header; bytes 0-11 are the same for all commands and bytes 12-111
// belong to the command. The per-command forms below are whole 112-byte
// headers, so a received header is copied into the one its command reads.
// Integers are little-endian.
#include <bit>
#include <cstddef>
#include <cstdint>

namespace trelun::formats {

static_assert(std::endian::native == std::endian::little, "the native records are copied as they lie in memory");

inline constexpr size_t kNativeHeaderBytes = 112;
inline constexpr uint8_t kNativeMarker = 3;  // what this system sends in byte 0

// Byte 1 of a reply.
inline constexpr uint8_t kNativeReplyInterim = 0;
inline constexpr uint8_t kNativeReplySuccess = 1;
inline constexpr uint8_t kNativeReplyFailure = 2;

// Byte 3 of a request: forwarded on behalf of another node's session.
inline constexpr uint8_t kNativeOptionForwarded = 8;
// Byte 3 of the reply after a command ended by an exception.
inline constexpr uint8_t kNativeOptionException = 125;

#pragma pack(push, 1)

// Bytes 0-11, the same in every request and reply.
struct NativeHead {
  uint8_t marker;       // 3; a receiver accepts 0 to 3
  uint8_t command;      // request: the command code; reply: its type
  uint8_t serial;       // chosen by the sender, repeated by the reply
  uint8_t option;       // per command
  uint32_t value;       // request: per command; reply: result code or success value
  uint32_t body_length; // bytes that follow the header
};

// A whole header as the loop reads it.
struct NativeCommandHeader : NativeHead {
  uint8_t fields[100];  // per command
};

// Command 20. Kind 4 asks for a challenge; kind 1 answers it: `answer` is
// SHA1(password) XOR SHA1(challenge, SHA1(SHA1(password))), and
// `answer_length` 20, or 0 for an empty password.
struct NativeLoginRequest {
  NativeHead head;  // value: a session to resume, never honoured (no session is kept)
  uint8_t kind;
  uint8_t direct_connect;
  char program[24];        // file name of the client program, zero padded
  uint32_t process_id;
  uint32_t thread_id;
  uint32_t client_ipv4;    // as the client sees itself; never used to match a host
  uint16_t client_port;
  char user[36];           // zero padded
  uint8_t answer[20];
  uint8_t answer_length;
  uint8_t reserved[3];
};

inline constexpr uint8_t kNativeLoginKindLogin = 1;
inline constexpr uint8_t kNativeLoginKindClientValue64 = 2;
inline constexpr uint8_t kNativeLoginKindClientValue32 = 3;
inline constexpr uint8_t kNativeLoginKindChallenge = 4;

// Reply to kind 4: type 1 and the challenge.
struct NativeChallengeReply {
  NativeHead head;
  uint8_t challenge[20];
  uint8_t reserved[80];
};

// Reply to an accepted kind 1: type 1, the database id in `value`.
struct NativeLoginReply {
  NativeHead head;
  uint32_t session_id;
  uint32_t thread_id;
  uint32_t process_id;
  uint8_t reserved[88];
};

// Command 21: the session's own account name; no password.
struct NativeLogoutRequest {
  NativeHead head;
  char user[36];
  uint8_t reserved[64];
};

// Reply to command 16 (BEGIN).
struct NativeBeginReply {
  NativeHead head;
  uint8_t reserved1[6];
  uint16_t started;            // 1
  uint8_t reserved2[4];
  int64_t transaction_stamp;
  int64_t first_bound;
  int64_t newest_stamp;
  int64_t second_bound;
  uint8_t reserved3[56];
};

// Command 25 (USE): the database name from byte 12, ended by a NUL inside
// the header.
struct NativeUseRequest {
  NativeHead head;
  char database[100];
};

// Command 66 with a non-zero option: does a client session still hold this
// stamp? The database id is in `head.value` (16 bits).
struct NativeNodeSessionRequest {
  NativeHead head;
  uint8_t reserved1[6];
  uint8_t kind;
  uint8_t reserved2;
  int64_t stamp;
  uint8_t reserved3[84];
};

// The body of the reply to command 65: a head and one entry per node.
struct NativeClusterStatusHead {
  uint32_t advised_ipv4;
  uint16_t advised_port;
  int32_t entry_count;
  uint32_t answering_ipv4;
};

struct NativeClusterStatusEntry {
  uint32_t ipv4;
  uint16_t port;
  uint8_t node_state;
  uint8_t member_state;  // 2 in the master's own entry
  uint8_t sync_state;
  uint8_t reserved1;
  int64_t cluster_token;
  uint32_t reserved2;
  uint32_t session_count;
  uint32_t memory_figure;
};

// A node outside a cluster answers with itself as master and only member.
struct NativeSingleNodeStatus {
  NativeClusterStatusHead head;
  NativeClusterStatusEntry self;
};

#pragma pack(pop)

// A head with marker 3: a request of command `code`, or a reply of type `code`
// to the request with this serial.
inline NativeHead MakeHead(uint8_t serial, uint8_t code, uint32_t value = 0) {
  NativeHead head{};
  head.marker = kNativeMarker;
  head.command = code;
  head.serial = serial;
  head.value = value;
  return head;
}

inline constexpr uint8_t kNativeMasterMemberState = 2;

static_assert(sizeof(NativeHead) == 12 && offsetof(NativeHead, value) == 4 && offsetof(NativeHead, body_length) == 8);
static_assert(sizeof(NativeCommandHeader) == kNativeHeaderBytes);
static_assert(sizeof(NativeLoginRequest) == kNativeHeaderBytes);
static_assert(offsetof(NativeLoginRequest, kind) == 12 && offsetof(NativeLoginRequest, program) == 14 &&
              offsetof(NativeLoginRequest, process_id) == 38 && offsetof(NativeLoginRequest, thread_id) == 42 &&
              offsetof(NativeLoginRequest, client_ipv4) == 46 && offsetof(NativeLoginRequest, client_port) == 50 &&
              offsetof(NativeLoginRequest, user) == 52 && offsetof(NativeLoginRequest, answer) == 88 &&
              offsetof(NativeLoginRequest, answer_length) == 108);
static_assert(sizeof(NativeChallengeReply) == kNativeHeaderBytes && offsetof(NativeChallengeReply, challenge) == 12);
static_assert(sizeof(NativeLoginReply) == kNativeHeaderBytes && offsetof(NativeLoginReply, session_id) == 12 &&
              offsetof(NativeLoginReply, thread_id) == 16 && offsetof(NativeLoginReply, process_id) == 20);
static_assert(sizeof(NativeLogoutRequest) == kNativeHeaderBytes && offsetof(NativeLogoutRequest, user) == 12);
static_assert(sizeof(NativeBeginReply) == kNativeHeaderBytes && offsetof(NativeBeginReply, started) == 18 &&
              offsetof(NativeBeginReply, transaction_stamp) == 24 && offsetof(NativeBeginReply, first_bound) == 32 &&
              offsetof(NativeBeginReply, newest_stamp) == 40 && offsetof(NativeBeginReply, second_bound) == 48);
static_assert(sizeof(NativeUseRequest) == kNativeHeaderBytes && offsetof(NativeUseRequest, database) == 12);
static_assert(sizeof(NativeNodeSessionRequest) == kNativeHeaderBytes && offsetof(NativeNodeSessionRequest, kind) == 18 &&
              offsetof(NativeNodeSessionRequest, stamp) == 20);
static_assert(sizeof(NativeClusterStatusHead) == 14 && offsetof(NativeClusterStatusHead, entry_count) == 6 &&
              offsetof(NativeClusterStatusHead, answering_ipv4) == 10);
static_assert(sizeof(NativeClusterStatusEntry) == 30 && offsetof(NativeClusterStatusEntry, node_state) == 6 &&
              offsetof(NativeClusterStatusEntry, cluster_token) == 10 &&
              offsetof(NativeClusterStatusEntry, session_count) == 22 &&
              offsetof(NativeClusterStatusEntry, memory_figure) == 26);
static_assert(sizeof(NativeSingleNodeStatus) == 44);

}  // namespace trelun::formats
